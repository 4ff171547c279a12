// Keys and signatures here are made by the minisign program itself, so the verifier is checked
// against the real format rather than against our own idea of it.
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tb::updater;

using tb::testing::readFile;

using tb::testing::writeFile;

// The encoded length from libsodium includes the ending zero byte, which the final resize drops: 3
// input bytes need a buffer of 5 and leave 4 characters.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// The span only points into the string, so the string must outlive it; the tests keep their data
// in a named variable for that reason.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A failed ASSERT returns from this helper only, not from its caller. The message names the
// command, because the command's own output is discarded.
void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Shares one folder of files among the tests of the suite: key pairs a and b, one data file, two
// signatures by a (prehashed and legacy) and one by b. The files are made once by the minisign
// program, which must be on the PATH, so tests must not change them.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("tb-minisign-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const std::string d = dir_.string();
    // The -W option makes secret keys without a password, so neither this step nor the signing
    // below stops at a prompt.
    for (const char* name : {"a", "b"}) {
      run("minisign -G -W -p " + d + "/" + name + ".pub -s " + d + "/" + name +
          ".sec >/dev/null 2>&1");
    }
    writeFile(dir_ / "data", kData);
    run("minisign -S -s " + d + "/a.sec -m " + d + "/data -x " + d +
        "/hashed.sig -t 'tamblor 0.2.0' >/dev/null 2>&1");
    run("minisign -S -l -s " + d + "/a.sec -m " + d + "/data -x " + d +
        "/legacy.sig -t 'tamblor 0.2.0' >/dev/null 2>&1");
    run("minisign -S -s " + d + "/b.sec -m " + d + "/data -x " + d + "/other.sig >/dev/null 2>&1");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // The parse result is dereferenced unchecked, so the name must be a well-formed file written by
  // the set-up.
  static PublicKey key(const char* name) { return *parsePublicKey(readFile(dir_ / name)); }
  static Signature sig(const char* name) { return *parseSignature(readFile(dir_ / name)); }

  static inline fs::path dir_;
  static constexpr std::string_view kData = "#!/bin/sh\necho 新版本\n";
};

TEST_F(Minisign, ParsesTheProgramsOwnFiles) {
  ASSERT_TRUE(parsePublicKey(readFile(dir_ / "a.pub")));
  const auto hashed = parseSignature(readFile(dir_ / "hashed.sig"));
  const auto legacy = parseSignature(readFile(dir_ / "legacy.sig"));
  ASSERT_TRUE(hashed && legacy);
  EXPECT_TRUE(hashed->prehashed);
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_EQ(hashed->trustedComment, "tamblor 0.2.0");
  // The key line alone is a key too; the settings form is 152 Base64 characters.
  const std::string keyFile = readFile(dir_ / "a.pub");
  EXPECT_TRUE(parsePublicKey(keyFile.substr(keyFile.find('\n') + 1)));
  // 152 characters are 38 groups of four, which stand for a key file of 112 to 114 bytes.
  EXPECT_EQ(base64(keyFile).size(), 152u);
}

TEST_F(Minisign, AcceptsBothFormsSignedByTheKey) {
  const std::string data(kData);
  for (const char* name : {"hashed.sig", "legacy.sig"}) {
    const auto r = verify(key("a.pub"), sig(name), bytesOf(data));
    EXPECT_TRUE(r) << name << ": " << r.error();
  }
}

TEST_F(Minisign, RefusesChangedDataWrongKeysAndForgedComments) {
  std::string changed(kData);
  // Swaps the final newline for a space, so the length stays the same and only one byte differs.
  changed.back() = ' ';
  for (const char* name : {"hashed.sig", "legacy.sig"}) {
    const auto r = verify(key("a.pub"), sig(name), bytesOf(changed));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "更新包的签名无效，已拒绝安装");
  }
  const std::string data(kData);
  // The key ids differ here, which gives a message of its own rather than the one for a bad
  // signature.
  const auto wrong = verify(key("a.pub"), sig("other.sig"), bytesOf(data));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "更新包不是用本程序的密钥签名的，已拒绝安装");
  // Same key id, different key: the signature itself must fail.
  PublicKey impostor = key("b.pub");
  impostor.keyId = key("a.pub").keyId;
  EXPECT_FALSE(verify(impostor, sig("hashed.sig"), bytesOf(data)));
  Signature forged = sig("hashed.sig");
  // The data and its signature still match; the refusal must come from the second signature in the
  // file, which covers the trusted comment.
  forged.trustedComment = "tamblor 9.9.9";
  EXPECT_FALSE(verify(key("a.pub"), forged, bytesOf(data)));
}

TEST_F(Minisign, EncodedSettingsVerifyAndBadEncodingsSayWhy) {
  const std::string data(kData);
  const std::string pub = base64(readFile(dir_ / "a.pub"));
  const std::string signature = base64(readFile(dir_ / "hashed.sig"));
  EXPECT_TRUE(verifyEncoded(pub, signature, bytesOf(data)));
  // Each case breaks one of the two inputs and leaves the other valid, so the message shows which
  // was at fault. The last passes a well-formed public key file where a signature belongs.
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"!!!", signature}, "更新签名公钥无效"},
      {{base64("untrusted comment: x\nRWQ\n"), signature}, "更新签名公钥无效"},
      {{pub, "!!!"}, "更新包的签名无法读取"},
      {{pub, base64("untrusted comment: x\n")}, "更新包的签名无法读取"},
      {{pub, base64(readFile(dir_ / "a.pub"))}, "更新包的签名无法读取"},
  };
  for (const auto& [inputs, reason] : cases) {
    const auto r = verifyEncoded(inputs.first, inputs.second, bytesOf(data));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), reason);
  }
}

TEST(MinisignParse, GarbageIsNoKeyAndNoSignature) {
  // The last text has four lines like a real signature file, so counting lines is not enough to
  // accept it.
  const char* texts[] = {"", "\n\n", "untrusted comment: only\n", "RWQ=\n", "a\nb\nc\nd\n"};
  for (const char* t : texts) {
    EXPECT_FALSE(parsePublicKey(t)) << t;
    EXPECT_FALSE(parseSignature(t)) << t;
  }
}

}  // namespace
