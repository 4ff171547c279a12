// The constants shared with the sync client, read from their one file in the source tree.
#pragma once

#include <boost/json.hpp>

#include <set>
#include <string>

namespace tb::testing {

boost::json::object protocol_file();

// The error codes the server may send, as the file lists them.
const std::set<std::string>& shared_error_codes();

}  // namespace tb::testing
