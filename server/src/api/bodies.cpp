/*
 * Turns untrusted JSON into freshly built objects. check_body picks the builder for the type; the
 * builder reads the fields it knows through a Reader and copies them into a new object, so unknown
 * keys drop out. The Reader does not stop at a bad field: it sets a flag, hands back a
 * placeholder, and refusal later turns the flags into a Rejection. That check must come before the
 * result is returned, or placeholders would pass as data. Length and count rules run after it, on
 * values whose types are then certain.
 */
#include "api/bodies.hpp"

#include <cmath>
#include <limits>

#include "limits.hpp"
#include "util/text.hpp"

namespace tb::api {
namespace detail {

// Lengths for note and folder ids, both ends allowed. They count bytes, which equal characters
// here because id_char accepts ASCII only.
constexpr std::size_t id_min = 6;
constexpr std::size_t id_max = 64;

// Lower-case letters and digits fit anywhere, '_' and '-' only after the first character: "a_b-12"
// passes, "_ab123" and "Abc123" do not.
bool id_char(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return !first && (c == '_' || c == '-');
}

// The range a numeric field must lie in; a number outside it (or not finite) refuses the body.
struct Range {
  // Both ends belong to the range.
  double lo, hi;
};
constexpr Range time_range{-limits::time_ms_max, limits::time_ms_max};
constexpr Range size_range{0, limits::json_integer_max};
constexpr Range integer_range{-limits::json_integer_max, limits::json_integer_max};
// Clamped afterwards: only a number that is no number at all is refused.
constexpr Range any_finite{-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};

// Field readers: a field of the wrong type clears `ok`, a number out of its range clears
// `in_range`; a missing field takes its default.
struct Reader {
  // A reference, not a copy: the object must outlive the reader.
  const json::object& in;
  bool ok = true;
  bool in_range = true;

  const json::value* get(std::string_view key) const {
    auto it = in.find(key);
    return it == in.end() ? nullptr : &it->value();
  }
  json::value string(std::string_view key) {
    const auto* v = get(key);
    if (v == nullptr) return json::string();
    if (!v->is_string()) ok = false;
    // The placeholder has the expected type, so a builder can go on reading; refusal discards the
    // result later.
    return v->is_string() ? *v : json::value(json::string());
  }
  json::value string_or_null(std::string_view key) {
    const auto* v = get(key);
    // Missing and null both come out as null here, while string() treats an explicit null as a
    // wrong type.
    if (v == nullptr || v->is_null()) return nullptr;
    if (!v->is_string()) ok = false;
    return v->is_string() ? *v : json::value(nullptr);
  }
  json::value boolean(std::string_view key) {
    const auto* v = get(key);
    if (v == nullptr) return false;
    if (!v->is_bool()) ok = false;
    return v->is_bool() ? *v : json::value(false);
  }
  json::value number(std::string_view key, Range range) {
    const auto* v = get(key);
    if (v == nullptr) return 0;
    return checked_number(*v, range);
  }
  json::value number_or_null(std::string_view key, Range range) {
    const auto* v = get(key);
    if (v == nullptr || v->is_null()) return nullptr;
    return checked_number(*v, range);
  }

 private:
  json::value checked_number(const json::value& v, Range range) {
    if (!v.is_number()) {
      ok = false;
      return 0;
    }
    double d = number_of(v);
    // NaN compares false with both bounds, so the finite test is what catches it.
    if (!std::isfinite(d) || d < range.lo || d > range.hi) {
      in_range = false;
      return 0;
    }
    return canonical_number(v);
  }
  // Integral values are kept as integers so that equal times compare equal.
  static json::value canonical_number(const json::value& v) {
    if (v.is_int64()) return v;
    double d = number_of(v);
    // 5.0 becomes the integer 5, while 1.5 stays a double. The limit lies below 2^53, where a
    // double holds whole numbers exactly, so the cast loses nothing.
    if (std::trunc(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
    return d;
  }
};

// The reason a reader's fields refuse the body, when they do.
std::optional<Rejection> refusal(const Reader& r) {
  // A wrong type wins over a bad range: a body with both faults is answered bad_body.
  if (!r.ok) return Rejection{reason::bad_body};
  if (!r.in_range) return Rejection{reason::invalid_content};
  return std::nullopt;
}

// Drops the fraction first, then limits. The negated comparison would also send NaN to the
// minimum, so the final cast only sees a value within bounds.
std::int64_t clamp_mood(const json::value& v) {
  double d = std::trunc(number_of(v));
  if (!(d >= limits::mood_min)) return limits::mood_min;
  if (d > limits::mood_max) return limits::mood_max;
  return static_cast<std::int64_t>(d);
}

// Uses a reader of its own, so a faulty image gives its own refusal: a width out of range is
// invalid_content, not invalid_images.
std::variant<json::object, Rejection> image_ref(const json::value& v) {
  if (!v.is_object()) return Rejection{reason::bad_body};
  Reader r{v.get_object()};
  json::object out;
  out["id"] = r.string("id");
  out["hash"] = r.string("hash");
  out["w"] = r.number("w", size_range);
  out["h"] = r.number("h", size_range);
  out["sort"] = r.number("sort", integer_range);
  out["created_at"] = r.number("created_at", time_range);
  if (auto refused = refusal(r)) return *refused;
  return out;
}

std::variant<json::object, Rejection> note_body(const json::object& in) {
  Reader r{in};
  json::object out;
  out["folder_id"] = r.string_or_null("folder_id");
  out["title"] = r.string("title");
  out["content"] = r.string("content");
  out["pinned"] = r.boolean("pinned");
  out["diary_date"] = r.string_or_null("diary_date");
  // Runs before the refusal check. That is harmless, since a mood of the wrong type arrives as 0
  // with `ok` already cleared.
  out["mood"] = clamp_mood(r.number("mood", any_finite));
  out["created_at"] = r.number("created_at", time_range);
  out["updated_at"] = r.number("updated_at", time_range);
  out["deleted_at"] = r.number_or_null("deleted_at", time_range);
  out["remind_at"] = r.number_or_null("remind_at", time_range);
  json::array images;
  if (const auto* v = r.get("images")) {
    // Images are checked before the note's own flags, so a faulty image decides the reason even
    // when another field is wrong too. A missing list counts as empty.
    if (!v->is_array()) return Rejection{reason::bad_body};
    for (const auto& item : v->get_array()) {
      auto ref = image_ref(item);
      if (auto* refused = std::get_if<Rejection>(&ref)) return *refused;
      images.push_back(std::move(std::get<json::object>(ref)));
    }
  }
  if (auto refused = refusal(r)) return *refused;
  // Counted in UTF-16 units, as JavaScript counts string length: a character outside the BMP, such
  // as most emoji, counts as two.
  if (text::utf16_length(out["content"].get_string()) > limits::note_content_max) {
    return Rejection{reason::invalid_content};
  }
  if (text::utf16_length(out["title"].get_string()) > limits::note_title_max) {
    return Rejection{reason::invalid_title};
  }
  if (images.size() > limits::note_images_max) return Rejection{reason::invalid_images};
  // A diary entry lives in no folder.
  if (!out["diary_date"].is_null()) out["folder_id"] = nullptr;
  // Added last because a JSON object keeps insertion order. Setting folder_id again above does not
  // move that key.
  out["images"] = std::move(images);
  return out;
}

std::variant<json::object, Rejection> folder_body(const json::object& in) {
  Reader r{in};
  json::object out;
  out["parent_id"] = r.string_or_null("parent_id");
  out["name"] = r.string("name");
  out["created_at"] = r.number("created_at", time_range);
  out["updated_at"] = r.number("updated_at", time_range);
  out["deleted_at"] = r.number_or_null("deleted_at", time_range);
  if (auto refused = refusal(r)) return *refused;
  std::string_view name = out["name"].get_string();
  // Trimming serves only this test: a name of blanks is refused, but " a " is stored with its
  // spaces.
  if (text::trim(name).empty() || text::utf16_length(name) > limits::folder_name_max) {
    return Rejection{reason::invalid_name};
  }
  return out;
}

std::variant<json::object, Rejection> profile_body(const json::object& in) {
  Reader r{in};
  json::array phrases;
  // Lists are checked as they are read, so a bad phrase or template refuses the body before
  // daily_goal is looked at.
  if (const auto* v = r.get("phrases")) {
    if (!v->is_array()) return Rejection{reason::bad_body};
    for (const auto& p : v->get_array()) {
      if (!p.is_string()) return Rejection{reason::bad_body};
      phrases.push_back(p);
    }
  }
  json::array templates;
  if (const auto* v = r.get("templates")) {
    if (!v->is_array()) return Rejection{reason::bad_body};
    for (const auto& t : v->get_array()) {
      if (!t.is_object()) return Rejection{reason::bad_body};
      Reader tr{t.get_object()};
      json::object tpl;
      tpl["id"] = tr.string("id");
      tpl["name"] = tr.string("name");
      tpl["content"] = tr.string("content");
      tpl["diary"] = tr.boolean("diary");
      // Only `ok` matters here, because a template has no numeric field that could clear
      // `in_range`.
      if (!tr.ok) return Rejection{reason::bad_body};
      templates.push_back(std::move(tpl));
    }
  }
  json::value goal = r.number("daily_goal", any_finite);
  if (auto refused = refusal(r)) return *refused;
  json::object out;
  out["phrases"] = std::move(phrases);
  out["templates"] = std::move(templates);
  // Truncated and clamped as the client normalises it.
  double g = std::trunc(number_of(goal));
  // Compared as a double before the cast, since converting something like 1e300 to an integer is
  // undefined. A goal of -3 gives 0, and 2.7 was already cut to 2.
  out["daily_goal"] = g <= 0 ? 0
                      : g >= static_cast<double>(limits::daily_goal_max)
                          ? limits::daily_goal_max
                          : static_cast<std::int64_t>(g);
  return out;
}

}  // namespace detail

std::optional<ObjectType> parse_type(std::string_view name) {
  if (name == "note") return ObjectType::note;
  if (name == "folder") return ObjectType::folder;
  if (name == "profile") return ObjectType::profile;
  return std::nullopt;
}

std::string_view type_name(ObjectType type) {
  switch (type) {
    case ObjectType::note:
      return "note";
    case ObjectType::folder:
      return "folder";
    case ObjectType::profile:
      return "profile";
  }
  // Reached only by a value outside the enum.
  return "note";
}

// Returns true when the id is acceptable. A profile has one fixed id, which skips the length and
// character rules.
bool valid_id(ObjectType type, std::string_view id) {
  if (type == ObjectType::profile) return id == profile_id;
  if (id.size() < detail::id_min || id.size() > detail::id_max) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (!detail::id_char(id[i], i == 0)) return false;
  }
  return true;
}

// The body must be an object before its type matters; the builders rely on that and call
// get_object without asking again.
std::variant<json::object, Rejection> check_body(ObjectType type, const json::value& body) {
  if (!body.is_object()) return Rejection{reason::bad_body};
  switch (type) {
    case ObjectType::note:
      return detail::note_body(body.get_object());
    case ObjectType::folder:
      return detail::folder_body(body.get_object());
    case ObjectType::profile:
      return detail::profile_body(body.get_object());
  }
  return Rejection{reason::bad_type};
}

// Checks the name exactly as given, so a surrounding space fails. Bytes outside ASCII are refused
// too, which makes the byte length the character count.
bool valid_username(std::string_view name) {
  if (name.size() < limits::username_min || name.size() > limits::username_max) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (i == 0 && !alnum) return false;
    if (!alnum && c != '_' && c != '.' && c != '@' && c != '-') return false;
  }
  return true;
}

// Changes only the bytes A to Z, whatever the locale. UTF-8 sequences pass through intact, as
// their bytes all lie above ASCII.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A value that is not a number gives 0, so callers that care must check the type first. Integers
// beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
double number_of(const json::value& v) {
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  if (v.is_double()) return v.get_double();
  return 0;
}

}  // namespace tb::api
