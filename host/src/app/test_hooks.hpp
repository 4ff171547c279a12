// Controls for the window tests. They exist only in the tamblor-test binary (TB_TEST_HOOKS); the
// released program compiles none of this, so no environment variable can steer it.
#pragma once

#ifdef TB_TEST_HOOKS

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tb::app::testhooks {

// One line on standard output for the test driver to wait for.
inline void report(std::string_view line) {
  std::fprintf(stdout, "[tb-test] %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

inline std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace tb::app::testhooks

#define TB_TEST_REPORT(line) ::tb::app::testhooks::report(line)
#else
#define TB_TEST_REPORT(line) ((void)0)
#endif
