#include "merge/object_merge.hpp"

#include <functional>
#include <unordered_set>
#include <vector>

#include "merge/text_merge.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace tb::merge {
namespace detail {

const json::value null_value;

double num(const json::value& v) {
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  if (v.is_double()) return v.get_double();
  return 0;
}

const json::value& field(const json::object* o, std::string_view key) {
  if (o == nullptr) return null_value;
  auto it = o->find(key);
  return it == o->end() ? null_value : it->value();
}

bool has(const json::object* o, std::string_view key) {
  return o != nullptr && o->contains(key);
}

// Three-way choice of one value: the side that changed it wins; when both changed it
// differently, `local_wins` decides.
json::value pick(const json::value* base, const json::value& local, const json::value& server,
                 bool local_wins) {
  if (local == server) return local;
  if (base != nullptr && *base == local) return server;
  if (base != nullptr && *base == server) return local;
  return local_wins ? local : server;
}

json::value pick_field(const json::object* base, const json::object& local,
                       const json::object& server, std::string_view key, bool local_wins) {
  const json::value* b = has(base, key) ? &field(base, key) : nullptr;
  return pick(b, field(&local, key), field(&server, key), local_wins);
}

// Where both sides changed a field, the greater updated_at wins; a tie goes to the pushed side.
bool local_newer(const json::object& local, const json::object& server) {
  return num(field(&local, "updated_at")) >= num(field(&server, "updated_at"));
}

json::value min_number(const json::value& a, const json::value& b) {
  return num(a) <= num(b) ? a : b;
}
json::value max_number(const json::value& a, const json::value& b) {
  return num(a) >= num(b) ? a : b;
}

std::string str(const json::value& v) {
  return v.is_string() ? std::string(v.get_string()) : std::string();
}

// Three-way merge of keyed lists: the server's order, then entries new on the pushed side.
// An entry removed on one side goes unless the other side changed it.
json::array merge_keyed(const json::array* base, const json::array& local,
                        const json::array& server,
                        const std::function<std::string(const json::value&)>& key_of,
                        const std::function<json::value(const json::value*, const json::value&,
                                                        const json::value&)>& merge_entry) {
  auto find = [&](const json::array* list, const std::string& key) -> const json::value* {
    if (list == nullptr) return nullptr;
    for (const auto& v : *list) {
      if (key_of(v) == key) return &v;
    }
    return nullptr;
  };
  json::array out;
  std::unordered_set<std::string> seen;
  for (const auto& s : server) {
    std::string key = key_of(s);
    if (!seen.insert(key).second) continue;
    const json::value* b = find(base, key);
    const json::value* l = find(&local, key);
    if (l != nullptr) {
      out.push_back(merge_entry(b, *l, s));
    } else if (b == nullptr || *b != s) {
      // New on the server, or removed by the pusher but changed on the server since: keep.
      out.push_back(s);
    }
  }
  for (const auto& l : local) {
    std::string key = key_of(l);
    if (!seen.insert(key).second) continue;
    const json::value* b = find(base, key);
    // New on the pushed side, or removed on the server but changed by the pusher: keep.
    if (b == nullptr || *b != l) out.push_back(l);
  }
  return out;
}

const json::array* array_field(const json::object* o, std::string_view key) {
  const auto& v = field(o, key);
  return v.is_array() ? &v.get_array() : nullptr;
}

const json::array empty_array;

const json::array& array_or_empty(const json::object& o, std::string_view key) {
  const auto* a = array_field(&o, key);
  return a != nullptr ? *a : empty_array;
}

}  // namespace detail

NoteMerge merge_note(const json::object* base, const json::object& local,
                     const json::object& server) {
  using detail::field;
  using detail::str;
  NoteMerge out;
  const bool newer = detail::local_newer(local, server);
  out.body["folder_id"] = detail::pick_field(base, local, server, "folder_id", newer);
  for (std::string_view key : {"title", "content"}) {
    std::string b = str(field(base, key));
    std::string l = str(field(&local, key));
    std::string s = str(field(&server, key));
    if (base == nullptr) {
      // With no common ancestor every word would count as inserted on both sides and the two
      // texts would be joined: the pushed text wins and the server's, when it holds anything,
      // goes to the conflict copy.
      out.body[key] = l;
      out.needs_copy = out.needs_copy || (l != s && !s.empty());
      continue;
    }
    auto merged = merge_text(b, l, s, true);
    if (!merged) {
      // The merge gave up: keep the pushed text; the server's goes to the conflict copy.
      out.body[key] = l;
      out.needs_copy = out.needs_copy || l != s;
    } else {
      out.body[key] = merged->text;
      out.needs_copy = out.needs_copy || merged->conflicted;
    }
  }
  for (std::string_view key : {"pinned", "diary_date", "mood"}) {
    out.body[key] = detail::pick_field(base, local, server, key, newer);
  }
  out.body["created_at"] =
      detail::min_number(field(&local, "created_at"), field(&server, "created_at"));
  out.body["updated_at"] =
      detail::max_number(field(&local, "updated_at"), field(&server, "updated_at"));
  for (std::string_view key : {"deleted_at", "remind_at"}) {
    out.body[key] = detail::pick_field(base, local, server, key, newer);
  }
  auto image_key = [](const json::value& v) {
    return v.is_object() ? detail::str(detail::field(&v.get_object(), "id")) : std::string();
  };
  auto image_merge = [newer](const json::value* b, const json::value& l, const json::value& s) {
    return detail::pick(b, l, s, newer);
  };
  out.body["images"] = detail::merge_keyed(
      detail::array_field(base, "images"), detail::array_or_empty(local, "images"),
      detail::array_or_empty(server, "images"), image_key, image_merge);
  if (!out.body["diary_date"].is_null()) out.body["folder_id"] = nullptr;
  return out;
}

json::object merge_folder(const json::object* base, const json::object& local,
                          const json::object& server) {
  using detail::field;
  const bool newer = detail::local_newer(local, server);
  json::object out;
  out["parent_id"] = detail::pick_field(base, local, server, "parent_id", newer);
  out["name"] = detail::pick_field(base, local, server, "name", newer);
  out["created_at"] = detail::min_number(field(&local, "created_at"), field(&server, "created_at"));
  out["updated_at"] = detail::max_number(field(&local, "updated_at"), field(&server, "updated_at"));
  out["deleted_at"] = detail::pick_field(base, local, server, "deleted_at", newer);
  return out;
}

json::object merge_profile(const json::object* base, const json::object& local,
                           const json::object& server) {
  auto whole = [](const json::value& v) { return json::serialize(v); };
  auto template_key = [](const json::value& v) {
    return v.is_object() ? detail::str(detail::field(&v.get_object(), "id")) : std::string();
  };
  // The pushed side wins where both changed the same entry or the goal.
  auto pushed_wins = [](const json::value* b, const json::value& l, const json::value& s) {
    return detail::pick(b, l, s, true);
  };
  json::object out;
  out["phrases"] = detail::merge_keyed(
      detail::array_field(base, "phrases"), detail::array_or_empty(local, "phrases"),
      detail::array_or_empty(server, "phrases"), whole, pushed_wins);
  out["templates"] = detail::merge_keyed(
      detail::array_field(base, "templates"), detail::array_or_empty(local, "templates"),
      detail::array_or_empty(server, "templates"), template_key, pushed_wins);
  out["daily_goal"] = detail::pick_field(base, local, server, "daily_goal", true);
  return out;
}

std::string conflict_copy_id(std::string_view note_id, std::int64_t server_rev,
                             std::string_view epoch) {
  return crypto::name_uuid(std::string(note_id) + "|conflict|" + std::to_string(server_rev) + "|" +
                           std::string(epoch));
}

json::object conflict_copy(const json::object& server, const json::object& merged,
                           std::int64_t now) {
  using detail::field;
  using detail::str;
  json::object out;
  out["folder_id"] = field(&merged, "folder_id");
  out["title"] = text::display_title(str(field(&server, "title")), str(field(&server, "content"))) +
                 std::string(conflict_suffix);
  out["content"] = field(&server, "content");
  out["pinned"] = false;
  out["diary_date"] = nullptr;
  out["mood"] = 0;
  out["created_at"] = now;
  out["updated_at"] = now;
  out["deleted_at"] = nullptr;
  out["remind_at"] = nullptr;
  // The copy shows the same images as the text it keeps.
  out["images"] = detail::array_or_empty(server, "images");
  return out;
}

}  // namespace tb::merge
