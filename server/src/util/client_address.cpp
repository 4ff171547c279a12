/*
 * Turns address texts into Boost.Asio addresses and works out from them which address a request
 * counts under. The texts of peers, header entries and blocks all pass through one parser, so an
 * IPv4 client written in mapped IPv6 form matches IPv4 blocks. A configured list becomes blocks
 * first; client_address then tests the peer and the forwarded entries against them, and
 * address_key widens an IPv6 result to its network. Nothing here throws on malformed text: it
 * gives no value, no trust, or the text itself.
 */
#include "util/client_address.hpp"

#include <array>
#include <charconv>

namespace tb::addresses {
namespace detail {

namespace ip = boost::asio::ip;

// In bits. address_key divides it by 8 to find the first byte to clear, so it must stay a multiple
// of eight, and the "/64" written out there must change with it.
constexpr unsigned subscriber_prefix_v6 = 64;

std::optional<ip::address> parse_address(std::string_view text) {
  // Trim spaces; an IPv6 entry may come in brackets.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The size test leaves "[]" alone, and make_address then refuses it. "[::1]:80" does not end in
  // a bracket, so it is refused too.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  boost::system::error_code ec;
  auto a = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  // A dual-stack listener sees IPv4 clients as ::ffff:a.b.c.d.
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

// Compares the leading `prefix` bits in network byte order. For /20, two whole bytes are compared,
// then the third under mask 0xF0; /0 compares nothing and matches every address.
template <std::size_t N>
bool same_prefix(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b,
                 unsigned prefix) {
  for (std::size_t i = 0; i < N && prefix > 0; ++i) {
    unsigned bits = prefix >= 8 ? 8 : prefix;
    unsigned char mask = static_cast<unsigned char>(0xFF << (8 - bits));
    if ((a[i] & mask) != (b[i] & mask)) return false;
    prefix -= bits;
  }
  return true;
}

bool trusted_peer(const ip::address& a, std::span<const Cidr> trusted) {
  for (const auto& c : trusted) {
    if (c.contains(a)) return true;
  }
  return false;
}

}  // namespace detail

bool Cidr::contains(const boost::asio::ip::address& a) const {
  if (a.is_v4() != base.is_v4()) return false;
  if (a.is_v4()) return detail::same_prefix(a.to_v4().to_bytes(), base.to_v4().to_bytes(), prefix);
  return detail::same_prefix(a.to_v6().to_bytes(), base.to_v6().to_bytes(), prefix);
}

std::optional<Cidr> parse_cidr(std::string_view text) {
  auto slash = text.find('/');
  auto base = detail::parse_address(text.substr(0, slash));
  if (!base) return std::nullopt;
  const unsigned width = base->is_v4() ? 32 : 128;
  unsigned prefix = width;
  if (slash != std::string_view::npos) {
    auto digits = text.substr(slash + 1);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    // from_chars stops at the first non-digit without an error, so the end pointer is compared as
    // well: "8x" and an empty length after the slash are both refused.
    if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty() ||
        prefix > width) {
      return std::nullopt;
    }
  }
  return Cidr{*base, prefix};
}

std::optional<std::vector<Cidr>> parse_cidrs(std::string_view text) {
  std::vector<Cidr> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find_first_of(", ", pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) {
      auto c = parse_cidr(text.substr(pos, end - pos));
      if (!c) return std::nullopt;
      out.push_back(*c);
    }
    pos = end + 1;
  }
  return out;
}

bool trusted_proxy(std::string_view peer, std::span<const Cidr> trusted) {
  auto p = detail::parse_address(peer);
  return p && detail::trusted_peer(*p, trusted);
}

std::string client_address(std::string_view peer, std::string_view forwarded_for,
                           std::span<const Cidr> trusted) {
  auto p = detail::parse_address(peer);
  if (!p) return std::string(peer);
  // A peer outside the trusted blocks could have written any header, so the header is ignored.
  if (!detail::trusted_peer(*p, trusted)) return p->to_string();
  // The nearest address known so far; each trusted hop vouches for the entry left of it.
  auto best = *p;
  std::string_view rest = forwarded_for;
  while (!rest.empty()) {
    auto comma = rest.rfind(',');
    auto entry = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    auto a = detail::parse_address(entry);
    if (!a) break;  // unreadable: the hop that wrote it is the best knowledge
    best = *a;
    if (!detail::trusted_peer(*a, trusted)) break;
  }
  return best.to_string();
}

std::string address_key(std::string_view address) {
  auto a = detail::parse_address(address);
  if (!a || a->is_v4()) return std::string(address);
  auto bytes = a->to_v6().to_bytes();
  // Clears the host half, bytes 8 to 15: 2001:db8:1:2:3:4:5:6 becomes 2001:db8:1:2::/64.
  for (std::size_t i = detail::subscriber_prefix_v6 / 8; i < bytes.size(); ++i) bytes[i] = 0;
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace tb::addresses
