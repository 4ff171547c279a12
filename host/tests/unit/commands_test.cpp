/*
 * Checks the rules that decide what a page may name, open or overwrite. The name, filter, link and
 * origin checks are tables of inputs and expected results run through one function each. The write
 * tests work on real files in a temporary directory that their fixture makes and removes, since
 * file modes and leftovers can only be seen on disk.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "shell/origin.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tb::app::fileNameFromHeader;
using tb::app::fileTypeFilter;
using tb::app::isOpenableUrl;
using tb::testing::readFile;

TEST(FileNameHeader, DecodesUsableHeadersAndFallsBackOtherwise) {
  struct Case {
    std::optional<std::string> header;
    std::string expected;
  };
  // Raw bytes outside the allowed range discard the whole header, while the same kind of byte
  // written as an escape is decoded and then cleaned: "a%00b.md" becomes "a_b.md". The path case
  // decodes to "../../etc/passwd" before its slashes turn into underscores. The control-byte
  // literal is split in two because "\x01b" would read the b as a third hex digit.
  const Case cases[] = {
      {"%E6%88%91%E7%9A%84%E7%AC%94%E8%AE%B0.zip", "我的笔记.zip"},
      {"plain.md", "plain.md"},
      {std::nullopt, "笔记.md"},
      {"", "笔记.md"},
      {"%20%20%20", "笔记.md"},       // only spaces
      {"%E3%80%80%20", "笔记.md"},    // ideographic space counts as white space
      {"caf\xC3\xA9.md", "笔记.md"},  // raw non-ASCII byte: header ignored
      {"a\x01"
       "b.md",
       "笔记.md"},                                     // raw control byte
      {"\tname.md\t", "name.md"},                      // tab is allowed and trimmed
      {"%FF.md", "\xEF\xBF\xBD.md"},                   // invalid UTF-8 replaced
      {"..%2F..%2Fetc%2Fpasswd", ".._.._etc_passwd"},  // never a path
      {"a%00b.md", "a_b.md"},
      {"%2E%2E", "笔记.md"},
      {"%20%E5%AF%BC%E5%87%BA.md%20", "导出.md"},
  };
  for (const auto& c : cases) {
    const auto view = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
    EXPECT_EQ(fileNameFromHeader(view), c.expected) << c.header.value_or("(absent)");
  }
}

// A dot with nothing after it gives no filter, while a leading dot counts like any other, so
// ".hidden" gives "hidden".
TEST(FileTypeFilter, IsTheTextAfterTheLastDot) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"导出.zip", "zip"},      {"a.tar.gz", "gz"},          {"笔记.md", "md"},
      {"README", std::nullopt}, {"trailing.", std::nullopt}, {".hidden", "hidden"},
  };
  for (const auto& [name, filter] : cases) EXPECT_EQ(fileTypeFilter(name), filter) << name;
}

// The address is matched from its first character without trimming, and web schemes need both
// slashes.
TEST(OpenExternal, AcceptsWebAndMailAddressesInAnyCase) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.org/a?b", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"Http://example.org", true},
      {"mailto:someone@example.org", true},
      {"MAILTO:x@y", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://leading-space", false},
      {"https:/one-slash", false},
      {"tb://note/123", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(isOpenableUrl(url), ok) << url;
}

// The host must end where "localhost" ends. A bare prefix test would accept "localhost.evil", and
// a port makes it a different origin.
TEST(AppOrigin, MatchesSchemeAndHostExactly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"tamblor://localhost/index.html", true},
      {"tamblor://localhost", true},
      {"tamblor://localhost.evil/", false},
      {"tamblor://localhost:8080/", false},
      {"https://localhost/", false},
      {"ipc://localhost/save_file", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(tb::shell::isAppUrl(url), ok) << url;
}

class WriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tb-write-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(WriteFile, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "导出.zip";
  // The function returns an error text or nothing, so a false result means success. The longer
  // first content would leave a tail behind if the second write did not replace it.
  ASSERT_FALSE(tb::app::writeFileReplacing(target, std::string("old and longer")));
  ::chmod(target.c_str(), 0600);
  // The explicit length, 3 + 1 + 5 = 9, carries the zero byte into the string; without it the
  // literal would end at "new".
  ASSERT_FALSE(tb::app::writeFileReplacing(target, std::string("new\0bytes", 9)));
  EXPECT_EQ(readFile(target), std::string("new\0bytes", 9));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A single directory entry means only the target is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WriteFile, FailuresCarryTheSaveFailedPrefix) {
  const auto missing = tb::app::writeFileReplacing(dir_ / "no" / "such" / "dir.md", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->rfind("保存失败：", 0), 0u) << *missing;
  // Here the target is an existing directory, which must be reported as a failure and left in
  // place.
  const auto folder = tb::app::writeFileReplacing(dir_, "x");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->rfind("保存失败：", 0), 0u) << *folder;
  EXPECT_TRUE(fs::is_directory(dir_));
}

}  // namespace
