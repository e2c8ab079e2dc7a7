/*
 * Works out a client's address when connections arrive through proxies. ParseProxyHeader reads the
 * PROXY protocol preamble, binary version 2 or text version 1, from the first bytes of a
 * connection; ForwardedClient walks a comma-separated list of addresses from the right, asking
 * TrustedProxies which of them are proxies. Unmapped turns IPv4 addresses carried in IPv6 form
 * back into IPv4, so that they match IPv4 networks.
 */
#include "accountd/proxy_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace sandrift::server {

namespace {

// The length is given because the signature holds a zero byte, at which a plain literal would end.
constexpr std::string_view kV2Sig("\r\n\r\n\0\r\nQUIT\n", 12);
constexpr std::string_view kV1Sig = "PROXY ";
constexpr std::size_t kV1Max = 107;   // the longest version 1 line, CRLF included
constexpr std::size_t kV2Max = 4096;  // address block and extensions

bool ParseAddress(std::string_view text, asio::ip::address& out) {
  asio::error_code ec;
  out = asio::ip::make_address(std::string(text), ec);
  return !ec;
}

}  // namespace

asio::ip::address Unmapped(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& entries) {
  for (const auto& e : entries) {
    const auto slash = e.find('/');
    asio::ip::address base;
    if (!ParseAddress(std::string_view(e).substr(0, slash), base)) throw std::invalid_argument("not an address: " + e);
    // Unmapping comes before the limit is chosen, so a mapped IPv4 entry takes a prefix of 0 to
    // 32, not 128.
    base = Unmapped(base);
    const int max = base.is_v4() ? 32 : 128;
    int bits = max;
    if (slash != std::string::npos) {
      const std::string b = e.substr(slash + 1);
      // The length and digit tests run before stoi, which could otherwise throw or overflow.
      if (b.empty() || b.size() > 3 || !std::all_of(b.begin(), b.end(), ::isdigit) || std::stoi(b) > max)
        throw std::invalid_argument("not a network: " + e);
      bits = std::stoi(b);
    }
    nets_.push_back({base, bits});
  }
}

bool TrustedProxies::Contains(const asio::ip::address& raw) const {
  const auto a = Unmapped(raw);
  for (const auto& n : nets_) {
    if (a.is_v4() != n.base.is_v4()) continue;
    std::array<unsigned char, 16> x{}, y{};
    std::size_t len = 0;
    if (a.is_v4()) {
      const auto p = a.to_v4().to_bytes(), q = n.base.to_v4().to_bytes();
      std::copy(p.begin(), p.end(), x.begin());
      std::copy(q.begin(), q.end(), y.begin());
      len = 4;
    } else {
      const auto p = a.to_v6().to_bytes(), q = n.base.to_v6().to_bytes();
      std::copy(p.begin(), p.end(), x.begin());
      std::copy(q.begin(), q.end(), y.begin());
      len = 16;
    }
    bool same = true;
    for (std::size_t i = 0; i < len && same; ++i) {
      const int left = n.bits - static_cast<int>(i) * 8;
      if (left <= 0) break;
      // For a /20 network, bytes 0 and 1 are compared whole, byte 2 has 4 bits left and mask 0xf0,
      // and byte 3 ends the loop. A /0 matches every address of its family.
      const unsigned mask = left >= 8 ? 0xffu : (0xffu << (8 - left)) & 0xffu;
      same = (x[i] & mask) == (y[i] & mask);
    }
    if (same) return true;
  }
  return false;
}

bool TrustedProxies::Contains(const std::string& a) const {
  asio::ip::address addr;
  return !nets_.empty() && ParseAddress(a, addr) && Contains(addr);
}

ProxyHeader ParseProxyHeader(std::string_view b) {
  ProxyHeader h;
  using S = ProxyHeader::State;
  const auto starts = [&](std::string_view sig) {
    // Only the bytes present are compared, so a signature cut short by a partial read still
    // matches and is not taken for an absent header.
    const std::size_t n = std::min(b.size(), sig.size());
    return b.substr(0, n) == sig.substr(0, n);
  };
  if (b.empty()) return h;
  if (starts(kV2Sig)) {
    if (b.size() < 16) return h;
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // The length is big-endian and counts what follows the 16 fixed bytes: 0x00 0x0c means 12, a
    // header of 28 in all. It is held against kV2Max as soon as it is known, before the rest has
    // come.
    const std::size_t len = (std::size_t{u(14)} << 8) | u(15);
    if ((u(12) >> 4) != 2 || len > kV2Max) return {S::Bad, 0, {}};
    if (b.size() < 16 + len) return h;
    h.length = 16 + len;
    const unsigned cmd = u(12) & 0x0f, fam = u(13);
    if (cmd == 0) return {S::Ok, h.length, ""};  // LOCAL: the proxy's own connection (a check)
    if (cmd != 1) return {S::Bad, 0, {}};
    // TCP over IPv4: two addresses of 4 bytes and two ports of 2 make 12, the source address
    // first. Extensions after them are left unread but counted in the length.
    if (fam == 0x11 && len >= 12) {
      asio::ip::address_v4::bytes_type a;
      std::memcpy(a.data(), b.data() + 16, 4);
      return {S::Ok, h.length, asio::ip::address_v4(a).to_string()};
    }
    if (fam == 0x21 && len >= 36) {
      asio::ip::address_v6::bytes_type a;
      std::memcpy(a.data(), b.data() + 16, 16);
      return {S::Ok, h.length, Unmapped(asio::ip::address_v6(a)).to_string()};
    }
    if (fam == 0x00 || fam == 0x31 || fam == 0x32) return {S::Ok, h.length, ""};  // no address to give
    return {S::Bad, 0, {}};
  }
  if (!starts(kV1Sig)) return {S::Absent, 0, {}};
  const auto eol = b.find("\r\n");
  if (eol == std::string_view::npos) return b.size() >= kV1Max ? ProxyHeader{S::Bad, 0, {}} : h;
  if (eol + 2 > kV1Max) return {S::Bad, 0, {}};
  // "PROXY TCP4 src dst sport dport" or "PROXY UNKNOWN …"
  std::vector<std::string_view> f;
  for (std::string_view rest = b.substr(kV1Sig.size(), eol - kV1Sig.size()); !rest.empty();) {
    const auto sp = rest.find(' ');
    f.push_back(rest.substr(0, sp));
    rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
  }
  if (!f.empty() && f[0] == "UNKNOWN") return {S::Ok, eol + 2, ""};
  asio::ip::address src, dst;
  if (f.size() != 5 || (f[0] != "TCP4" && f[0] != "TCP6") || !ParseAddress(f[1], src) || !ParseAddress(f[2], dst) ||
      src.is_v4() != (f[0] == "TCP4") || dst.is_v4() != src.is_v4())
    return {S::Bad, 0, {}};
  for (auto port : {f[3], f[4]})
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit) ||
        std::stoi(std::string(port)) > 65535)
      return {S::Bad, 0, {}};
  return {S::Ok, eol + 2, Unmapped(src).to_string()};
}

// With a header of a, b, c where c is trusted and b is not, the answer is b and a is never read.
// If all are trusted, it is the leftmost. Whether peer itself is trusted is left to the caller.
std::string ForwardedClient(std::string_view header, const std::string& peer, const TrustedProxies& trusted) {
  std::string client = peer;
  // Each proxy appends the address it took the request from: walking back past the trusted
  // ones, the first other address is the client; whatever is left of it, it may have made up.
  while (!header.empty()) {
    const auto comma = header.rfind(',');
    std::string_view item = comma == std::string_view::npos ? header : header.substr(comma + 1);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    asio::ip::address a;
    // An item that is not an address ends the walk; the answer is then the last address accepted,
    // or peer if there was none.
    if (!ParseAddress(item, a)) return client;
    client = Unmapped(a).to_string();
    if (!trusted.Contains(a)) return client;
  }
  return client;
}

}  // namespace sandrift::server
