// Internal to the handlers: the error that ends a request, and typed readers of request fields
// that turn a wrong type into a 400 instead of an exception escaping.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb::api::detail {

namespace json = boost::json;

struct ApiError {
  int status;
  std::string code;
  std::string message;
  std::int64_t retry_after = 0;
};

inline constexpr std::string_view malformed_message = "请求格式不对";

[[noreturn]] inline void bad_request(std::string message) {
  throw ApiError{400, "bad_request", std::move(message)};
}
[[noreturn]] inline void wrong_field(std::string_view key) {
  bad_request("请求字段 " + std::string(key) + " 的类型不对");
}

// The request body as a JSON object. Lone-surrogate escapes do not refuse it: they come back
// as `marker` (see lone_surrogates.hpp), for the handler to find and refuse precisely.
struct RequestBody {
  json::object object;
  std::optional<char32_t> marker;
};
RequestBody parse_object(std::string_view body);

std::optional<std::string> opt_string(const json::object& o, std::string_view key);
std::string req_string(const json::object& o, std::string_view key);
std::optional<std::int64_t> opt_int(const json::object& o, std::string_view key);
std::optional<double> opt_number(const json::object& o, std::string_view key);
bool opt_bool(const json::object& o, std::string_view key, bool fallback);

// JSON text of a string (quoted and escaped).
std::string json_quote(std::string_view s);

}  // namespace tb::api::detail
