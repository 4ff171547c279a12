// The answers of the HTTP side, built without a connection: HEAD keeps the length of the body
// it leaves out, a page's own security policy survives the headers every answer gets, and the
// API's answers carry CORS, no-store and Retry-After.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/responses.hpp"
#include "util/crypto.hpp"

namespace {

namespace http = boost::beast::http;
using namespace tb::http_server;

// Beast writes the HTTP version as major times ten plus minor, so 11 is HTTP/1.1.
Request request(http::verb method, std::string_view target) {
  return Request{method, target, 11};
}

TEST(Responses, HeadKeepsTheLengthOfTheBodyItLeavesOut) {
  // The random suffix keeps runs that overlap from sharing a directory, which the removal at the
  // end would delete under the other run.
  auto dir = std::filesystem::temp_directory_path() / ("tb-web-" + tb::crypto::random_hex(8));
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so all 31 bytes are on disk before
  // StaticFiles is given the directory.
  std::ofstream(dir / "index.html") << "<!doctype html><title>t</title>";
  StaticFiles web(dir);
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the web root is passed in
    // as an argument.
    Response (*make)(const Request&, const StaticFiles&);
    std::size_t length;
  };
  const Case cases[] = {
      {"plain",
       [](const Request& r, const StaticFiles&) {
         return plain_response(r, http::status::ok, "ok\n");
       },
       3},
      {"page", [](const Request& r, const StaticFiles& w) { return static_file_response(r, &w); },
       31},
      {"not found",
       [](const Request& r, const StaticFiles&) {
         // The request is rebuilt with another target but keeps the caller's method, so the HEAD
         // pass still asks with HEAD; the null pointer covers serving with no web root.
         return static_file_response(Request{r.method(), "/missing.js", 11}, nullptr);
       },
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto get = c.make(request(http::verb::get, "/"), web);
    auto head = c.make(request(http::verb::head, "/"), web);
    // Checking the GET body against the literal first ties the HEAD header below to a real body
    // size.
    EXPECT_EQ(get.body().size(), c.length);
    EXPECT_TRUE(head.body().empty());
    EXPECT_EQ(head[http::field::content_length], std::to_string(c.length));
    EXPECT_EQ(head.result(), get.result());
  }
  // EXPECT failures don't leave the test, so this cleanup still runs after one.
  std::filesystem::remove_all(dir);
}

TEST(Responses, SecurityHeadersKeepAPagesOwnPolicy) {
  Response page{http::status::ok, 11};
  page.set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  add_security_headers(page);
  EXPECT_EQ(page["Content-Security-Policy"], "default-src 'self'; frame-ancestors 'none'");
  auto error = unauthorized_response(11);
  add_security_headers(error);
  // With no page policy to keep, the answer ends up with the framing rule alone.
  EXPECT_EQ(error["Content-Security-Policy"], "frame-ancestors 'none'");
  for (const auto* res : {&page, &error}) {
    EXPECT_EQ((*res)["X-Frame-Options"], "DENY");
    EXPECT_EQ((*res)["Referrer-Policy"], "no-referrer");
  }
}

TEST(Responses, ApiAnswersCarryCorsAndRetryAfter) {
  auto busy = busy_response(11);
  EXPECT_EQ(busy.result(), http::status::service_unavailable);
  EXPECT_EQ(busy[http::field::retry_after], "5");
  EXPECT_NE(busy.body().find("\"code\":\"busy\""), std::string::npos);
  // The fourth value is the wait: 30 becomes the header text "30", while 0 below yields no header.
  auto limited = api_response(11, tb::api::Response{429, "{}", "application/json", 30, "u"});
  EXPECT_EQ(limited[http::field::retry_after], "30");
  auto ok = api_response(11, tb::api::Response{200, "{}", "application/json", 0, "u"});
  // Looked up with find because operator[] gives an empty string for an absent field, which would
  // hide an empty header.
  EXPECT_EQ(ok.find(http::field::retry_after), ok.end());
  for (const auto* res : {&busy, &limited, &ok}) {
    EXPECT_EQ((*res)[http::field::access_control_allow_origin], "*");
    EXPECT_EQ((*res)[http::field::cache_control], "no-store");
    // Browsers hide Retry-After from cross-origin scripts unless it is exposed; the list is
    // expected even on the answer without a wait.
    EXPECT_EQ((*res)[http::field::access_control_expose_headers], "Retry-After");
  }
}

}  // namespace
