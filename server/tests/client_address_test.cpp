// The client's address behind trusted proxies, address blocks, and the keys failures count by.
#include <gtest/gtest.h>

#include "util/client_address.hpp"

namespace {

using namespace tb::addresses;

TEST(ClientAddress, ForwardedForIsReadFromTheRightOnlyFromTrustedPeers) {
  auto trusted = *parse_cidrs("127.0.0.1/32,10.0.0.0/8 fd00::/8");
  ASSERT_EQ(trusted.size(), 3u);
  struct {
    const char* peer;
    const char* forwarded;
    const char* client;
  } cases[] = {
      {"203.0.113.9", "198.51.100.1", "203.0.113.9"},  // not a proxy: its header is ignored
      {"127.0.0.1", "198.51.100.1", "198.51.100.1"},
      {"127.0.0.1", "6.6.6.6, 198.51.100.1",
       "198.51.100.1"},  // the left part is the client's own say
      {"127.0.0.1", "198.51.100.1, 10.1.2.3", "198.51.100.1"},  // a chain of trusted proxies
      {"127.0.0.1", "10.9.9.9, 10.1.2.3", "10.9.9.9"},          // all trusted: the left-most
      {"127.0.0.1", "198.51.100.1, garbage", "127.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", " [2001:db8::1] ", "2001:db8::1"},
      {"::ffff:127.0.0.1", "198.51.100.7", "198.51.100.7"},  // IPv4 seen by a dual-stack listener
      {"fd00::5", "2001:db8::2", "2001:db8::2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client_address(c.peer, c.forwarded, trusted), c.client)
        << c.peer << " / " << c.forwarded;
  EXPECT_EQ(client_address("127.0.0.1", "198.51.100.1", {}), "127.0.0.1");
}

TEST(ClientAddress, BlocksAndKeys) {
  for (const char* bad :
       {"", "10.0.0.0/33", "10.0.0.0/", "nonsense", "fd00::/129", "10.0.0.0/8x"}) {
    EXPECT_FALSE(parse_cidr(bad).has_value()) << bad;
  }
  EXPECT_FALSE(parse_cidrs("10.0.0.0/8,bad").has_value());
  auto net = *parse_cidr("192.168.4.0/22");
  EXPECT_TRUE(net.contains(boost::asio::ip::make_address("192.168.7.255")));
  EXPECT_FALSE(net.contains(boost::asio::ip::make_address("192.168.8.0")));
  EXPECT_FALSE(net.contains(boost::asio::ip::make_address("::1")));
  EXPECT_TRUE(parse_cidr("0.0.0.0/0")->contains(boost::asio::ip::make_address("8.8.8.8")));
  // One IPv6 subscriber holds a whole /64.
  EXPECT_EQ(address_key("2001:db8:1:2:aaaa::1"), address_key("2001:db8:1:2:bbbb::9"));
  EXPECT_NE(address_key("2001:db8:1:2::1"), address_key("2001:db8:1:3::1"));
  EXPECT_EQ(address_key("198.51.100.1"), "198.51.100.1");
}

}  // namespace
