#include "api/sync_ops.hpp"

#include <cmath>

#include "api/bodies.hpp"
#include "api/request_fields.hpp"
#include "api/stored_numbers.hpp"
#include "limits.hpp"
#include "merge/object_merge.hpp"
#include "store/change_log.hpp"

namespace tb::api::detail {
namespace {

// One change of a push after its envelope was read.
struct Change {
  std::string op_id;
  std::string type;
  std::string id;
  std::int64_t base_rev = 0;
  bool deleted = false;
  const json::value* body = nullptr;
  std::int64_t mtime = 0;
};

Change read_change(const json::value& v, std::int64_t now_ms) {
  if (!v.is_object()) bad_request(std::string(malformed_message));
  const auto& o = v.get_object();
  Change c;
  c.op_id = req_string(o, "op_id");
  if (c.op_id.empty() || c.op_id.size() > limits::op_id_max) wrong_field("op_id");
  c.type = req_string(o, "type");
  c.id = req_string(o, "id");
  c.base_rev = opt_int(o, "base_rev").value_or(0);
  if (c.base_rev < 0) wrong_field("base_rev");
  c.deleted = opt_bool(o, "deleted", false);
  if (auto it = o.find("body"); it != o.end() && !it->value().is_null()) c.body = &it->value();
  auto mtime = opt_number(o, "mtime");
  c.mtime = mtime && std::isfinite(*mtime) && std::fabs(*mtime) < 9.0e15
                ? static_cast<std::int64_t>(*mtime)
                : now_ms;
  return c;
}

std::string object_text(const store::Object& o) {
  std::string out = "{\"type\":" + json_quote(o.type) + ",\"id\":" + json_quote(o.id) +
                    ",\"rev\":" + std::to_string(o.rev) + ",\"seq\":" + std::to_string(o.seq) +
                    ",\"deleted\":" + (o.deleted ? "true" : "false") + ",\"body\":";
  if (o.deleted || !o.body) {
    out += "null";
  } else if (auto repaired = without_non_finite(*o.body)) {
    out += *repaired;
  } else {
    out += *o.body;
  }
  out += "}";
  return out;
}

std::string head(const Change& c, std::string_view status) {
  return "{\"op_id\":" + json_quote(c.op_id) + ",\"status\":\"" + std::string(status) + "\"";
}

std::string rejected_text(const Change& c, std::string_view reason) {
  return head(c, "rejected") + ",\"type\":" + json_quote(c.type) + ",\"id\":" + json_quote(c.id) +
         ",\"reason\":" + json_quote(reason) + "}";
}

std::string ok(const Change& c, const store::Object& o) {
  return head(c, "ok") + ",\"type\":" + json_quote(o.type) + ",\"id\":" + json_quote(o.id) +
         ",\"rev\":" + std::to_string(o.rev) + ",\"seq\":" + std::to_string(o.seq) +
         ",\"deleted\":" + (o.deleted ? "true" : "false") + "}";
}

std::string merged(const Change& c, const store::Object& o) {
  // The incoming-change fields follow op_id and status.
  return head(c, "merged") + "," + object_text(o).substr(1);
}

std::optional<json::object> parse_body(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto repaired = without_non_finite(*text);
  boost::system::error_code ec;
  auto v = json::parse(repaired ? *repaired : *text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

// The body stored at the pushed base revision, when the server still keeps it.
std::optional<json::object> base_body(store::Tx& tx, std::int64_t user, const Change& c) {
  if (c.base_rev <= 0) return std::nullopt;
  auto rev = store::revision(tx, user, c.type, c.id, c.base_rev);
  if (!rev) return std::nullopt;
  return parse_body(*rev);
}

struct Applied {
  std::string result;
  bool stored = false;
  bool rejected = false;
};

Applied reject(const Change& c, std::string_view reason) {
  return {rejected_text(c, reason), false, true};
}

store::Object stored_state(const Change& c, std::int64_t rev, bool deleted,
                           std::optional<std::string> body) {
  return store::Object{c.type, c.id, rev, 0, deleted, std::move(body), c.mtime};
}

// Keeps the server's text of a conflicting note as a note of its own.
void store_conflict_copy(store::Tx& tx, std::int64_t user, std::string_view epoch, const Change& c,
                         const store::Object& server_obj, const json::object& server,
                         const json::object& merged_body, std::int64_t now_ms) {
  std::string copy_id = merge::conflict_copy_id(c.id, server_obj.rev, epoch);
  if (tx.object(user, c.type, copy_id)) return;  // made by an earlier push of the same state
  auto copy = merge::conflict_copy(server, merged_body, now_ms);
  store::put_object(tx, user,
                    store::Object{c.type, copy_id, 1, 0, false, json::serialize(copy), now_ms});
}

Applied merge_into(store::Tx& tx, std::int64_t user, std::string_view epoch, const Change& c,
                   ObjectType type, const json::object& pushed, const store::Object& current,
                   std::int64_t now_ms) {
  auto server = parse_body(current.body);
  if (!server) {
    // An unreadable stored body cannot be merged; the pushed state replaces it.
    auto o = store::put_object(tx, user,
                               stored_state(c, current.rev + 1, false, json::serialize(pushed)));
    return {merged(c, o), true};
  }
  auto base = base_body(tx, user, c);
  const json::object* base_ptr = base ? &*base : nullptr;
  json::object result;
  bool needs_copy = false;
  switch (type) {
    case ObjectType::note: {
      auto m = merge::merge_note(base_ptr, pushed, *server);
      result = std::move(m.body);
      needs_copy = m.needs_copy;
      break;
    }
    case ObjectType::folder:
      result = merge::merge_folder(base_ptr, pushed, *server);
      break;
    case ObjectType::profile:
      result = merge::merge_profile(base_ptr, pushed, *server);
      break;
  }
  if (result == *server && !needs_copy) return {merged(c, current), false};
  if (needs_copy) store_conflict_copy(tx, user, epoch, c, current, *server, result, now_ms);
  auto o =
      store::put_object(tx, user, stored_state(c, current.rev + 1, false, json::serialize(result)));
  return {merged(c, o), true};
}

Applied apply_change(store::Tx& tx, std::int64_t user, std::string_view epoch, const Change& c,
                     std::int64_t now_ms) {
  auto type = parse_type(c.type);
  if (!type) return reject(c, "bad_type");
  if (!valid_id(*type, c.id)) return reject(c, "invalid_id");
  json::object pushed;
  if (!c.deleted) {
    if (c.body == nullptr) return reject(c, "bad_body");
    auto checked = check_body(*type, *c.body);
    if (auto* r = std::get_if<Rejection>(&checked)) return reject(c, r->reason);
    pushed = std::move(std::get<json::object>(checked));
  }
  auto current = tx.object(user, c.type, c.id);
  const std::int64_t rev = current ? current->rev : 0;
  auto body_text = c.deleted ? std::optional<std::string>() : json::serialize(pushed);

  // Based on the newest state, or nothing is stored yet: stored as sent.
  if (c.base_rev == rev || !current) {
    auto o = store::put_object(tx, user, stored_state(c, rev + 1, c.deleted, std::move(body_text)));
    return {ok(c, o), true};
  }
  if (c.deleted) {
    // Deleting a tombstone changes nothing; a deletion of an object changed since its base
    // loses, so that no edit is lost. Either way the answer is the server's state.
    return {merged(c, *current), false};
  }
  if (current->deleted) {
    // An edit of a deleted object brings it back with the pushed body.
    auto o = store::put_object(tx, user, stored_state(c, rev + 1, false, std::move(body_text)));
    return {merged(c, o), true};
  }
  return merge_into(tx, user, epoch, c, *type, pushed, *current, now_ms);
}

// The answer to a change seen before: as it was then, unless the object has moved on since (its
// first answer may have been lost and another device edited it meanwhile). Then the object as it
// is now, so that the resending device takes the latest revision instead of acknowledging its
// own old one.
std::string replay_answer(store::Tx& tx, std::int64_t user, const Change& c,
                          const std::string& seen) {
  auto current = tx.object(user, c.type, c.id);
  if (!current) return seen;
  boost::system::error_code ec;
  auto then = json::parse(seen, ec);
  const json::value* rev = ec || !then.is_object() ? nullptr : then.get_object().if_contains("rev");
  if (rev != nullptr && rev->is_int64() && rev->get_int64() == current->rev) return seen;
  return merged(c, *current);
}

}  // namespace

std::string pull_page(store::Tx& tx, const store::User& user, std::int64_t cursor,
                      std::int64_t limit) {
  // One more than asked tells whether more follow. A page cut by its size says so too (at
  // worst the next page is empty).
  auto objects = store::changes_since(tx, user.key, cursor, limit + 1, limits::pull_page_bytes);
  std::size_t bytes = 0;
  for (const auto& o : objects) bytes += o.body ? o.body->size() : 0;
  const bool has_more =
      static_cast<std::int64_t>(objects.size()) > limit || bytes >= limits::pull_page_bytes;
  if (static_cast<std::int64_t>(objects.size()) > limit) objects.pop_back();
  std::string out = "{\"epoch\":" + json_quote(user.epoch) + ",\"changes\":[";
  std::int64_t last = cursor;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (i > 0) out += ",";
    out += object_text(objects[i]);
    last = objects[i].seq;
  }
  out += "],\"cursor\":" + std::to_string(last) + ",\"has_more\":" + (has_more ? "true" : "false") +
         "}";
  return out;
}

void check_changes(const json::array& changes) {
  for (const auto& c : changes) (void)read_change(c, 0);
}

PushOutcome apply_push(store::Tx& tx, const store::User& user, const json::array& changes,
                       const std::vector<bool>& tainted, std::int64_t now_ms) {
  PushOutcome out;
  std::string results;
  const std::int64_t remembered_since = now_ms - limits::op_memory_ms;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Change c = read_change(changes[i], now_ms);
    if (i > 0) results += ",";
    if (i < tainted.size() && tainted[i]) {
      results += rejected_text(c, "invalid_content");
      continue;
    }
    // A change seen before stores nothing.
    if (auto seen = tx.op_result(user.key, c.op_id, remembered_since)) {
      results += replay_answer(tx, user.key, c, *seen);
      continue;
    }
    Applied a = apply_change(tx, user.key, user.epoch, c, now_ms);
    out.changed = out.changed || a.stored;
    // Only applied changes are remembered: a rejected one is checked again when resent.
    if (!a.rejected) {
      tx.remember_op(user.key, c.op_id, a.result, now_ms);
    }
    results += a.result;
  }
  auto fresh = tx.user_by_key(user.key);
  out.head_seq = fresh ? fresh->seq : user.seq;
  out.body = "{\"epoch\":" + json_quote(user.epoch) + ",\"results\":[" + results +
             "],\"head_seq\":" + std::to_string(out.head_seq) + "}";
  return out;
}

}  // namespace tb::api::detail
