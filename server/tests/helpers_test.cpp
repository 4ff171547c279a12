// Identifiers, Base64, display titles, static file paths and flags.
#include <gtest/gtest.h>

#include <future>

#include "config.hpp"
#include "http/static_files.hpp"
#include "store/pg_store.hpp"
#include "util/bounded_pool.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace {

TEST(Crypto, NameUuidAndBase64) {
  ASSERT_TRUE(tb::crypto::init());
  EXPECT_EQ(tb::crypto::name_uuid("abc"), "ba7816bf-8f01-5fea-8141-40de5dae2223");
  auto v4 = tb::crypto::new_uuid();
  EXPECT_EQ(v4[14], '4');
  auto ok = tb::crypto::base64_decode("aGk=");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(std::string(ok->begin(), ok->end()), "hi");
  for (const char* bad : {"aGk", "a$k=", "aGk=aGk", "===="}) {
    EXPECT_FALSE(tb::crypto::base64_decode(bad).has_value()) << bad;
  }
  EXPECT_TRUE(tb::crypto::is_hex64(std::string(64, 'a')));
  EXPECT_FALSE(tb::crypto::is_hex64(std::string(64, 'A')));
}

TEST(Text, Utf16LengthAndDisplayTitle) {
  EXPECT_EQ(tb::text::utf16_length("a中😀"), 4u);
  struct {
    const char* title;
    const char* content;
    const char* expected;
  } cases[] = {
      {"  Mine  ", "x", "Mine"},
      {"", "\n```\n## Plan #work\nrest", "Plan"},
      {"", "- [x] done thing", "☑ done thing"},
      {"", "> **bold** [link](tb://note/abc) ![pic](x.png)", "bold link pic"},
      {"", "| a | b |\n", "a · b"},
      {"", "|---|:---:|\n1. first item", "first item"},
      {"", "   \n* star ~~gone~~", "• star gone"},
      {"", "#2024 #标签\n2) 第二", "第二"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tb::text::display_title(c.title, c.content), c.expected) << c.content;
  }
}

TEST(StaticFiles, PathsStayInsideTheFolder) {
  using tb::http_server::safe_relative_path;
  EXPECT_EQ(safe_relative_path("/").value_or("-"), "index.html");
  EXPECT_EQ(safe_relative_path("/assets/app-AbCdEf12.js?v=1").value_or("-"),
            "assets/app-AbCdEf12.js");
  for (const char* bad :
       {"/../etc/passwd", "/a/../../x", "/%2e%2e/x", "/.env", "/a\\..\\b", "x", "/%00", "/%zz"}) {
    EXPECT_FALSE(safe_relative_path(bad).has_value()) << bad;
  }
  EXPECT_TRUE(tb::http_server::is_hashed_asset("assets/index-BkQ3x9aZ.js"));
  EXPECT_FALSE(tb::http_server::is_hashed_asset("sw.js"));
  EXPECT_EQ(tb::http_server::mime_type("a.webmanifest"), "application/manifest+json");
  auto csp = tb::http_server::page_csp("<script>boot()</script><script src=\"/a.js\"></script>");
  EXPECT_NE(csp.find("'sha256-"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
}

TEST(Config, FlagsAndErrors) {
  tb::Config c;
  std::vector<std::string> rest;
  std::vector<std::string> args = {"serve",
                                   "--listen",
                                   "127.0.0.1:9000",
                                   "--registration=open",
                                   "--blob-quota-mib",
                                   "5",
                                   "--trusted-proxy",
                                   "10.0.0.0/8,::1",
                                   "--sign-ins-per-address",
                                   "7",
                                   "--max-connections-per-address",
                                   "7",
                                   "--max-body-mib-in-flight",
                                   "64"};
  EXPECT_FALSE(tb::parse_config(args, c, rest).has_value());
  EXPECT_EQ(c.trusted_proxies.size(), 2u);
  EXPECT_EQ(c.sign_ins_per_address, 7);
  EXPECT_EQ(c.registrations_per_address, tb::limits::registrations_per_address);
  EXPECT_EQ(c.max_connections_per_address, 7u);
  EXPECT_EQ(c.max_body_bytes_in_flight, std::size_t{64} << 20);
  EXPECT_EQ(c.listen_port, 9000);
  EXPECT_EQ(c.registration, tb::Registration::open);
  EXPECT_EQ(c.blob_quota_bytes, 5 << 20);
  EXPECT_EQ(rest, std::vector<std::string>{"serve"});
  for (std::vector<std::string> bad : {std::vector<std::string>{"--listen", "nope"},
                                       {"--registration", "maybe"},
                                       {"--max-blob-mib", "0"},
                                       {"--trusted-proxy", "10.0.0.0/40"},
                                       {"--trusted-proxy", ""},
                                       {"--registrations-per-address", "0"},
                                       {"--max-connections", "0"},
                                       // Less than one request of the largest size.
                                       {"--max-body-mib-in-flight", "16"}}) {
    tb::Config c2;
    std::vector<std::string> r2;
    EXPECT_TRUE(tb::parse_config(bad, c2, r2).has_value()) << bad[0];
  }
}

// The database flag takes PostgreSQL connection strings only, and an error never repeats the
// value: it may hold a password.
TEST(Config, DatabaseUrl) {
  struct {
    const char* value;
    bool ok;
  } cases[] = {
      {"postgresql://tb:s3cret-pw@db.example/tamblor", true},
      {"postgres://tb@/tamblor?host=/run/postgresql", true},
      {"mysql://tb:s3cret-pw@db.example/tamblor", false},
      {"tb:s3cret-pw@db.example", false},
  };
  for (const auto& k : cases) {
    tb::Config c;
    std::vector<std::string> rest;
    std::vector<std::string> args = {"serve", "--db", k.value};
    auto err = tb::parse_config(args, c, rest);
    EXPECT_EQ(!err.has_value(), k.ok) << k.value;
    EXPECT_EQ(c.uses_postgres(), k.ok) << k.value;
    if (err) {
      EXPECT_EQ(err->find("s3cret"), std::string::npos) << *err;
    }
    if (k.ok) {
      EXPECT_EQ(c.database_url, k.value);
    }
  }
  tb::Config plain;
  std::vector<std::string> rest;
  std::vector<std::string> serve = {"serve"};
  EXPECT_FALSE(tb::parse_config(serve, plain, rest).has_value());
  EXPECT_FALSE(plain.uses_postgres());
}

// Logs name the database by host, port and name only.
TEST(Config, DatabaseTargetHidesThePassword) {
  auto shown = tb::store::describe_target("postgresql://tb:s3cret-pw@db.example:6543/notes");
  EXPECT_EQ(shown, "host db.example port 6543 database notes");
  EXPECT_EQ(tb::store::describe_target("postgresql://%zz").find("%zz"), std::string::npos);
}

// The pool takes no more jobs than its bound, running or waiting; a refused job never runs.
TEST(BoundedPool, RefusesBeyondItsBoundUntilJobsFinish) {
  tb::util::BoundedPool pool(1, 2);
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::promise<void> first_done, second_done;
  EXPECT_TRUE(pool.try_post([opened, &first_done] {
    opened.wait();
    first_done.set_value();
  }));
  EXPECT_TRUE(pool.try_post([&second_done] { second_done.set_value(); }));  // waits behind it
  EXPECT_FALSE(pool.try_post([] { ADD_FAILURE() << "a refused job ran"; }));
  gate.set_value();
  first_done.get_future().wait();
  second_done.get_future().wait();
  pool.join();
}

}  // namespace
