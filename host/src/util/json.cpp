/*
 * Turns a parse error, a missing key or a non-string member into nullopt, using the error-code
 * parse and a pointer lookup in place of exceptions.
 */
#include "util/json.hpp"

#include <boost/json/src.hpp>

namespace tb::util {

std::optional<json::value> parseJson(std::string_view text) {
  boost::system::error_code error;
  json::value value = json::parse(text, error);
  if (error) return std::nullopt;
  return value;
}

std::optional<std::string> stringField(const json::object& object, std::string_view key) {
  const json::value* v = object.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

}  // namespace tb::util
