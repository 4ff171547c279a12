// Internal to the handlers: pull pages and the application of pushed changes, each inside the
// caller's transaction.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace tb::api::detail {

// The answer text of a pull.
std::string pull_page(store::Tx& tx, const store::User& user, std::int64_t cursor,
                      std::int64_t limit);

// Checks the field types of every change; a wrong one ends the request with 400.
void check_changes(const boost::json::array& changes);

// Applies every change of a push in order; returns the answer text and the head seq. A change
// marked in `tainted` held a lone surrogate and is refused with "invalid_content".
struct PushOutcome {
  std::string body;
  std::int64_t head_seq = 0;
  bool changed = false;
};
PushOutcome apply_push(store::Tx& tx, const store::User& user, const boost::json::array& changes,
                       const std::vector<bool>& tainted, std::int64_t now_ms);

}  // namespace tb::api::detail
