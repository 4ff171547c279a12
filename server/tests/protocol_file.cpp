/*
 * Reads core/sync/protocol.json under TB_SOURCE_DIR and parses it anew on each protocol_file()
 * call, throwing when the file cannot be opened or parsed. shared_error_codes() builds its set
 * from that once and hands out the same set afterwards.
 */
#include "protocol_file.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tb::testing {

boost::json::object protocol_file() {
  const std::string path = std::string(TB_SOURCE_DIR) + "/core/sync/protocol.json";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return boost::json::parse(text.str()).as_object();
}

const std::set<std::string>& shared_error_codes() {
  // Initialised on the first call, once even with concurrent callers; when reading throws, the
  // next call tries again.
  static const std::set<std::string> codes = [] {
    std::set<std::string> out;
    const auto file = protocol_file();
    for (const auto& c : file.at("error_codes").as_array()) {
      out.emplace(c.as_string());
    }
    return out;
  }();
  return codes;
}

}  // namespace tb::testing
