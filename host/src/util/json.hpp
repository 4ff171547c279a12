// The host reads and writes JSON with Boost.JSON (header-only; compiled once in json.cpp).
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tb::util {

namespace json = boost::json;

// nullopt for text that is not JSON; never throws.
std::optional<json::value> parseJson(std::string_view text);

// The string member `key` of an object, when it is there and is a string.
std::optional<std::string> stringField(const json::object& object, std::string_view key);

}  // namespace tb::util
