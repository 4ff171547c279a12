// Which address a request comes from: the peer's, or behind a trusted reverse proxy the one the
// proxy saw, read from X-Forwarded-For. Pure functions of their inputs.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tb::addresses {

// A block of addresses such as 10.0.0.0/8 or fd00::/8; a bare address is a block of one.
struct Cidr {
  boost::asio::ip::address base;
  unsigned prefix = 0;
  bool contains(const boost::asio::ip::address& a) const;
};
std::optional<Cidr> parse_cidr(std::string_view text);
// A list separated by commas or spaces; nothing when any entry is not a block.
std::optional<std::vector<Cidr>> parse_cidrs(std::string_view text);

// Whether the peer is one of the trusted proxies.
bool trusted_proxy(std::string_view peer, std::span<const Cidr> trusted);

// The client's address. When the peer is one of the trusted proxies, X-Forwarded-For is read
// from the right (each proxy appends the address it saw, so only the right end can be trusted)
// and the first entry that is not itself a trusted proxy is the client (the left-most one when
// all are; the last readable one when an entry is not an address).
std::string client_address(std::string_view peer, std::string_view forwarded_for,
                           std::span<const Cidr> trusted);

// The key a client's failures are counted under: the address itself, or for IPv6 its /64
// network, which one subscriber usually holds whole.
std::string address_key(std::string_view address);

}  // namespace tb::addresses
