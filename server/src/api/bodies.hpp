// Checks of pushed objects: the object types, the id rule, and the canonical body of each type
// (keys in wire order, mood clamped). A failed check names the rejection reason of the wire.
#pragma once

#include <boost/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tb::api {

namespace json = boost::json;

enum class ObjectType { note, folder, profile };

std::optional<ObjectType> parse_type(std::string_view name);
std::string_view type_name(ObjectType type);

inline constexpr std::string_view profile_id = "profile";

// Empty when the id is acceptable for the type, else the reason "invalid_id".
bool valid_id(ObjectType type, std::string_view id);

// The reasons a pushed change is refused with, one per broken rule; the client keeps them as
// they are and shows them per failed entry.
namespace reason {
inline constexpr std::string_view bad_type = "bad_type";
inline constexpr std::string_view invalid_id = "invalid_id";
inline constexpr std::string_view bad_body = "bad_body";
inline constexpr std::string_view invalid_content = "invalid_content";
inline constexpr std::string_view invalid_title = "invalid_title";
inline constexpr std::string_view invalid_images = "invalid_images";
inline constexpr std::string_view invalid_name = "invalid_name";
inline constexpr std::array all = {bad_type,      invalid_id,     bad_body,    invalid_content,
                                   invalid_title, invalid_images, invalid_name};
}  // namespace reason

struct Rejection {
  std::string_view reason;
};

// The canonical body, or the reason the body is refused.
std::variant<json::object, Rejection> check_body(ObjectType type, const json::value& body);

// Account rules of the sign-in form.
bool valid_username(std::string_view trimmed);
std::string lower_ascii(std::string_view s);
inline constexpr std::string_view username_message =
    "账号名 3–64 位，用字母、数字、下划线、点、@ 或连字符，以字母或数字开头";
inline constexpr std::string_view password_message = "密码至少 8 位";

// A finite JSON number as a double (times compare this way).
double number_of(const json::value& v);

}  // namespace tb::api
