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
  if (o.rev > 1) tx.archive_current(user, o.type, o.id);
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
  PageBudget budget(max_bytes);
  return tx.changes_after(user, cursor, limit, budget);
}

}  // namespace tb::store
