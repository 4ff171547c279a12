/*
 * Turns outcomes into complete HTTP responses that the session only has to send. Each builder sets
 * its headers and body first and calls prepare_payload() after them, since that derives the length
 * from the body as it stands. The fixed API errors all go through error_response(), while plain
 * texts and files share the step that empties the body for HEAD. The framing and referrer headers
 * are not set by the builders: the session adds them through add_security_headers() just before it
 * writes.
 */
#include "http/responses.hpp"

#include <string>

#include "http/listener.hpp"
#include "limits.hpp"

namespace tb::http_server {
namespace detail {

namespace http = boost::beast::http;

constexpr std::string_view server_name = "tamblor-server";

void api_headers(Response& res) {
  res.set(http::field::server, server_name);
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::access_control_expose_headers, "Retry-After");
}

// HEAD keeps the length of the body it does not send.
void drop_body_for_head(const Request& req, Response& res) {
  if (req.method() != http::verb::head) return;
  // The size is taken before the body is cleared, and this runs after prepare_payload(), which
  // would otherwise count the empty body. For "ok\n" a HEAD request gets Content-Length 3 and no
  // bytes.
  auto length = res.body().size();
  res.body().clear();
  res.content_length(length);
}

}  // namespace detail

namespace http = boost::beast::http;

void add_security_headers(Response& res) {
  // set() replaces a field of the same name, so without this check a file's own policy would be
  // lost.
  if (res.find("Content-Security-Policy") == res.end()) {
    res.set("Content-Security-Policy", "frame-ancestors 'none'");
  }
  res.set("X-Frame-Options", "DENY");
  res.set("Referrer-Policy", "no-referrer");
}

Response error_response(unsigned version, http::status status, std::string_view code,
                        std::string_view message, std::int64_t retry_after) {
  Response res{status, version};
  detail::api_headers(res);
  res.set(http::field::content_type, "application/json");
  // The default of 0 sends no Retry-After header; the same number also goes into the JSON body.
  if (retry_after > 0) res.set(http::field::retry_after, std::to_string(retry_after));
  res.body() = api::error_body(code, message, retry_after);
  res.prepare_payload();
  return res;
}

// Uses the same code, message and delay as the raw busy_answer(), so a client sees one kind of
// busy whether its connection or its request was turned away.
Response busy_response(unsigned version) {
  return error_response(version, http::status::service_unavailable, busy_code, busy_message,
                        limits::busy_retry_after_s);
}

Response unauthorized_response(unsigned version) {
  return error_response(version, http::status::unauthorized, "unauthorized",
                        "登录已失效，请重新登录");
}

Response too_large_response(unsigned version) {
  return error_response(version, http::status::payload_too_large, "too_large",
                        "内容太大，服务器不接受");
}

Response headers_too_large_response(unsigned version) {
  return error_response(version, http::status::request_header_fields_too_large, "bad_request",
                        "请求头太大");
}

Response internal_error_response(unsigned version) {
  return error_response(version, http::status::internal_server_error, "internal",
                        "服务器出了点问题，稍后会自动重试");
}

Response post_only_response(unsigned version) {
  return error_response(version, http::status::method_not_allowed, "bad_request",
                        "只接受 POST 请求");
}

Response subprotocol_missing_response(unsigned version) {
  return error_response(version, http::status::bad_request, "bad_request",
                        "实时通道需要 tb1 子协议");
}

// Takes the answer by value so that its body can be moved out; the caller takes the user id from
// it beforehand, for the log.
Response api_response(unsigned version, api::Response answer) {
  Response res{static_cast<http::status>(answer.status), version};
  detail::api_headers(res);
  res.set(http::field::content_type, answer.content_type);
  if (answer.retry_after > 0) res.set(http::field::retry_after, std::to_string(answer.retry_after));
  res.body() = std::move(answer.body);
  res.prepare_payload();
  return res;
}

Response plain_response(const Request& req, http::status status, std::string_view text) {
  Response res{status, req.version()};
  res.set(http::field::server, detail::server_name);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = std::string(text);
  res.prepare_payload();
  detail::drop_body_for_head(req, res);
  return res;
}

Response preflight_response(const Request& req) {
  Response res{http::status::no_content, req.version()};
  res.set(http::field::server, detail::server_name);
  res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::access_control_allow_methods, "POST");
  // Authorization has to be named here: browsers do not let a wildcard cover it.
  res.set(http::field::access_control_allow_headers, "Authorization, Content-Type, X-TB-Client");
  res.set(http::field::access_control_max_age, "86400");
  res.prepare_payload();
  return res;
}

Response static_file_response(const Request& req, const StaticFiles* web) {
  std::optional<StaticFile> file;
  if (web != nullptr) file = web->find(req.target());
  // A null `web` and a file that is not found both end here, and plain_response() already handles
  // HEAD.
  if (!file) return plain_response(req, http::status::not_found, "not found\n");
  Response res{http::status::ok, req.version()};
  res.set(http::field::server, detail::server_name);
  res.set(http::field::content_type, file->content_type);
  res.set(http::field::cache_control, file->cache_control);
  res.set("X-Content-Type-Options", "nosniff");
  // An empty policy must not be set as a header: add_security_headers() would find the field and
  // leave out its own frame-ancestors rule.
  if (!file->csp.empty()) res.set("Content-Security-Policy", file->csp);
  res.body() = std::move(file->body);
  res.prepare_payload();
  detail::drop_body_for_head(req, res);
  return res;
}

}  // namespace tb::http_server
