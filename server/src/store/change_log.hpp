// The rules of the per-user change log, the same on every database: a new state takes the
// user's next seq and archives the state it replaces, the newest revisions are kept as merge
// bases, and a page of changes stops once its bodies reach a size (PageBudget, in store.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.hpp"

namespace tb::store {

// The stored body of a revision, the current one or an archived one: nothing when that revision
// is no longer kept, an empty optional inside when the revision was a deletion.
std::optional<std::optional<std::string>> revision(Tx& tx, std::int64_t user, std::string_view type,
                                                   std::string_view id, std::int64_t rev);

// Stores a new state: takes the next seq of the user, writes the object and archives the state
// it replaces. Returns the object as stored (with seq filled in).
Object put_object(Tx& tx, std::int64_t user, Object object);

// Objects after `cursor` in seq order: at most `limit`, and none after the one whose body
// brings the page to `max_bytes` (so the first is always there, however large).
std::vector<Object> changes_since(Tx& tx, std::int64_t user, std::int64_t cursor,
                                  std::int64_t limit, std::size_t max_bytes);

}  // namespace tb::store
