// Dropping blobs no note lists any more, the same on every database: a blob is first marked
// unreferenced, and dropped by a later run once the mark is old enough, so that an image whose
// note is still on its way from another device is not lost.
#pragma once

#include <cstdint>

#include "store/store.hpp"

namespace tb::store {

// Marks unreferenced blobs, clears the mark of referenced ones and drops those marked before
// `drop_before`. Returns how many were dropped.
std::int64_t collect_blobs(Tx& tx, std::int64_t now, std::int64_t drop_before);

}  // namespace tb::store
