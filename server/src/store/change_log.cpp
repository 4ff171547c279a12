#include "store/change_log.hpp"

#include "limits.hpp"

namespace tb::store {

std::optional<std::optional<std::string>> revision(Tx& tx, std::int64_t user, std::string_view type,
                                                   std::string_view id, std::int64_t rev) {
  // The newest revision lives in the object's own row only.
  if (auto current = tx.object(user, type, id); current && current->rev == rev) {
    return std::optional<std::string>(std::move(current->body));
  }
  return tx.archived_revision(user, type, id, rev);
}

Object put_object(Tx& tx, std::int64_t user, Object o) {
  // A first version (rev 1) replaces nothing, so it is written once, in the object's row.
  if (o.rev > 1) {
    if (auto current = tx.object(user, o.type, o.id)) {
      tx.archive_revision(user, o.type, o.id, current->rev, current->body);
    }
  }
  if (o.rev > limits::revisions_kept) {
    tx.drop_revisions_through(user, o.type, o.id, o.rev - limits::revisions_kept);
  }
  auto seq = tx.next_seq(user);
  if (!seq) throw StoreError("no such user");
  o.seq = *seq;
  tx.put_object_row(user, o);
  return o;
}

std::vector<Object> changes_since(Tx& tx, std::int64_t user, std::int64_t cursor,
                                  std::int64_t limit, std::size_t max_bytes) {
  // The sizes first, so that only the bodies of the page itself are read.
  std::size_t bytes = 0;
  std::int64_t last = cursor;
  for (const auto& change : tx.change_sizes(user, cursor, limit)) {
    if (bytes >= max_bytes) break;
    last = change.seq;
    bytes += change.body_bytes;
  }
  if (last == cursor) return {};
  return tx.objects_in_seq(user, cursor, last);
}

}  // namespace tb::store
