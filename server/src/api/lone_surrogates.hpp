// A JSON reader refuses a string escape of half a surrogate pair ("\ud800"), which a browser
// makes easily by cutting text. Such a request still parses here: each lone escape is replaced
// by a marker, a noncharacter the request does not otherwise hold, so that afterwards the
// strings that held one can be told apart (and mended to U+FFFD) without refusing the rest.
#pragma once

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tb::api {

struct MarkedText {
  std::string text;  // the request with every lone escape replaced by the marker's escape
  char32_t marker;
};

enum class Marking { none, marked, unmarkable };

struct MarkResult {
  Marking kind = Marking::none;
  MarkedText marked;  // for Marking::marked
};

// Finds lone-surrogate escapes; `unmarkable` when every candidate marker is already in use.
MarkResult mark_lone_surrogates(std::string_view json_text);

// Replaces the marker by U+FFFD in every string below v; true when any string or key held it.
bool mend_marked(boost::json::value& v, char32_t marker);

}  // namespace tb::api
