#include "api/request_fields.hpp"

#include <cmath>

#include "api/lone_surrogates.hpp"

namespace tb::api::detail {

RequestBody parse_object(std::string_view body) {
  auto marks = mark_lone_surrogates(body);
  if (marks.kind == Marking::unmarkable) bad_request(std::string(malformed_message));
  const bool marked = marks.kind == Marking::marked;
  boost::system::error_code ec;
  json::value v = json::parse(marked ? std::string_view(marks.marked.text) : body, ec);
  if (ec || !v.is_object()) bad_request(std::string(malformed_message));
  RequestBody out{std::move(v.get_object()), std::nullopt};
  if (marked) out.marker = marks.marked.marker;
  return out;
}

std::optional<std::string> opt_string(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::nullopt;
  if (!it->value().is_string()) wrong_field(key);
  return std::string(it->value().get_string());
}

std::string req_string(const json::object& o, std::string_view key) {
  auto v = opt_string(o, key);
  if (!v) wrong_field(key);
  return *v;
}

std::optional<std::int64_t> opt_int(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::nullopt;
  const auto& v = it->value();
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) wrong_field(key);
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    if (std::trunc(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  }
  wrong_field(key);
}

std::optional<double> opt_number(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::nullopt;
  const auto& v = it->value();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  if (v.is_double()) return v.get_double();
  wrong_field(key);
}

bool opt_bool(const json::object& o, std::string_view key, bool fallback) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return fallback;
  if (!it->value().is_bool()) wrong_field(key);
  return it->value().get_bool();
}

std::string json_quote(std::string_view s) { return json::serialize(json::string(s)); }

}  // namespace tb::api::detail
