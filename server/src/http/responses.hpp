// The answers of the HTTP side, built apart from the connection that sends them: the API's
// JSON errors and results, the plain-text answers, the CORS preflight and the web edition's
// files, each with the headers every answer of its kind carries.
#pragma once

#include <boost/beast/http.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/api.hpp"
#include "http/static_files.hpp"

namespace tb::http_server {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// Neither the pages nor the API may be framed by another site, and no address leaks onwards.
// Added last to every answer; a page's own policy is kept.
void add_security_headers(Response& res);

// A JSON error of the API, with Retry-After when `retry_after` is above 0.
Response error_response(unsigned version, boost::beast::http::status status, std::string_view code,
                        std::string_view message, std::int64_t retry_after = 0);
// Out of room for this request now (the body budget, the password queue): come back soon.
Response busy_response(unsigned version);
Response unauthorized_response(unsigned version);
Response too_large_response(unsigned version);
Response headers_too_large_response(unsigned version);
Response internal_error_response(unsigned version);
Response post_only_response(unsigned version);
Response subprotocol_missing_response(unsigned version);

// A handler's answer as it goes out.
Response api_response(unsigned version, api::Response answer);

// A short text (health, not found); a HEAD request gets the headers only.
Response plain_response(const Request& req, boost::beast::http::status status,
                        std::string_view text);
Response preflight_response(const Request& req);
// A file of the web edition, or 404 when there is none (or no web edition is served).
Response static_file_response(const Request& req, const StaticFiles* web);

}  // namespace tb::http_server
