#pragma once
// Who a connection is really from when a balancer stands in front: the PROXY protocol header
// (versions 1 and 2) on the line port and X-Forwarded-For on the HTTP port, each believed only
// from the proxies the operator listed.
#include <asio/ip/address.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sandrift::server {

// Addresses and networks ("10.0.0.5", "10.0.0.0/8", "::1", "fd00::/8"); empty trusts nobody.
class TrustedProxies {
 public:
  // Throws std::invalid_argument naming an entry that is neither.
  explicit TrustedProxies(const std::vector<std::string>& entries = {});
  bool empty() const { return nets_.empty(); }
  bool Contains(const asio::ip::address& a) const;
  bool Contains(const std::string& a) const;

 private:
  struct Net {
    asio::ip::address base;
    int bits;
  };
  std::vector<Net> nets_;
};

// An IPv4 address mapped into IPv6 as the plain IPv4 one; others unchanged.
asio::ip::address Unmapped(const asio::ip::address& a);

struct ProxyHeader {
  enum class State {
    NeedMore,  // a header may be starting: read more bytes
    Absent,    // the bytes are not a header: the connection carries lines from its first byte
    Bad,       // a header that does not parse
    Ok,
  } state = State::NeedMore;
  std::size_t length = 0;  // bytes of the header (Ok)
  std::string client;      // the client's address (Ok); empty: the proxy speaks for itself
};

// Looks at the first bytes of a connection.
ProxyHeader ParseProxyHeader(std::string_view bytes);

// The client an X-Forwarded-For value names, read from the right: the nearest address that
// is not a trusted proxy; `peer` when the value is empty or does not parse.
std::string ForwardedClient(std::string_view header, const std::string& peer, const TrustedProxies& trusted);

}  // namespace sandrift::server
