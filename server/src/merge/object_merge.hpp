// Merges of a pushed object with the server's newer state, per type, on canonical bodies.
// Nothing the user typed is dropped: a text merge that conflicts or gives up asks for a
// conflict copy that keeps the server's text as its own note.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb::merge {

namespace json = boost::json;

inline constexpr std::string_view conflict_suffix = "（冲突副本）";

struct NoteMerge {
  json::object body;
  bool needs_copy = false;  // the text merge conflicted or gave up
};

// base is the body at the pushed base revision, when known; local the pushed body; server the
// stored body. The pushed side is "local" and wins where both changed the same text.
NoteMerge merge_note(const json::object* base, const json::object& local,
                     const json::object& server);
json::object merge_folder(const json::object* base, const json::object& local,
                          const json::object& server);
json::object merge_profile(const json::object* base, const json::object& local,
                           const json::object& server);

// The id of the conflict copy made from `note_id` at the server's revision `server_rev`. A
// restore from backup numbers revisions again from the backup's, under a new epoch: the epoch
// keeps a copy of a later state from taking the id of one made before the restore.
std::string conflict_copy_id(std::string_view note_id, std::int64_t server_rev,
                             std::string_view epoch);
// A new note holding the server's text, in the merged note's folder.
json::object conflict_copy(const json::object& server, const json::object& merged,
                           std::int64_t now);

}  // namespace tb::merge
