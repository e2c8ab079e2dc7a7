// Reading who a connection is from behind a balancer: the PROXY header's forms, the trusted
// networks, and X-Forwarded-For read from the right.
#include <gtest/gtest.h>

#include "accountd/proxy_header.h"

namespace sandrift::server {
namespace {

using S = ProxyHeader::State;

// Builds a version 2 header: 12 signature bytes, version and command, family, a two-byte length
// with the high byte first, then the addresses. The whole is 16 bytes plus addr.
std::string V2(unsigned char ver_cmd, unsigned char fam, std::string addr) {
  // The length is given because the signature holds a zero byte, at which a plain C string would
  // end.
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += static_cast<char>(ver_cmd);
  h += static_cast<char>(fam);
  h += static_cast<char>(addr.size() >> 8);
  h += static_cast<char>(addr.size() & 0xff);
  return h + addr;
}

TEST(ProxyHeader, EachFormGivesTheClientOrIsRefused) {
  const std::string v4 = std::string("\xc6\x33\x64\x07", 4) + std::string("\x7f\0\0\x01", 4) + std::string("\xc3\x50\x04\x57", 4);
  // Two 16-byte addresses and two 2-byte ports; the source comes first, so byte 15 is its last.
  std::string v6(36, '\0');
  v6[15] = 1;  // ::1
  // `length` counts the header alone, so the client's own line starts there: 46 leaves out the
  // "12@x" that follows, and the version 2 case with extensions has 16 + 12 + 4 = 32. An Ok header
  // with an empty client names no address.
  const struct {
    const char* name;
    std::string bytes;
    S state;
    std::string client;
    std::size_t length;
  } cases[] = {
      {"v1 TCP4", "PROXY TCP4 198.51.100.7 127.0.0.1 50000 1111\r\n12@x\n", S::Ok, "198.51.100.7", 46},
      {"v1 TCP6", "PROXY TCP6 2001:db8::1 ::1 50000 1111\r\n", S::Ok, "2001:db8::1", 39},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", S::Ok, "", 15},
      {"v1 cut short", "PROXY TCP4 198.51", S::NeedMore, "", 0},
      {"v1 too long", "PROXY TCP4 " + std::string(120, '1'), S::Bad, "", 0},
      {"v1 bad port", "PROXY TCP4 198.51.100.7 127.0.0.1 70000 1111\r\n", S::Bad, "", 0},
      {"v1 family against address", "PROXY TCP4 2001:db8::1 ::1 1 2\r\n", S::Bad, "", 0},
      {"v1 missing field", "PROXY TCP4 198.51.100.7 127.0.0.1 1\r\n", S::Bad, "", 0},
      {"v2 TCP over IPv4", V2(0x21, 0x11, v4) + "12@x\n", S::Ok, "198.51.100.7", 28},
      {"v2 TCP over IPv6", V2(0x21, 0x21, v6), S::Ok, "::1", 52},
      {"v2 LOCAL", V2(0x20, 0x00, ""), S::Ok, "", 16},
      {"v2 with extensions after the addresses", V2(0x21, 0x11, v4 + std::string("\x04\x00\x01x", 4)), S::Ok, "198.51.100.7", 32},
      {"v2 cut in its addresses", V2(0x21, 0x11, v4).substr(0, 20), S::NeedMore, "", 0},
      {"v2 signature begun", std::string("\r\n\r\n\0", 5), S::NeedMore, "", 0},
      {"v2 version 3", V2(0x31, 0x11, v4), S::Bad, "", 0},
      {"v2 unknown command", V2(0x22, 0x11, v4), S::Bad, "", 0},
      {"v2 addresses too short", V2(0x21, 0x11, v4.substr(0, 8)), S::Bad, "", 0},
      {"a handshake line", "#abc\n", S::Absent, "", 0},
      {"a keyed line", "12@abc\n", S::Absent, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProxyHeader h = ParseProxyHeader(c.bytes);
    EXPECT_EQ(h.state, c.state);
    // In the other states the client and length columns are fillers and are not compared.
    if (c.state != S::Ok) continue;
    EXPECT_EQ(h.client, c.client);
    EXPECT_EQ(h.length, c.length);
  }
}

TEST(TrustedProxies, AddressesAndNetworksMatchOnlyTheirOwn) {
  const TrustedProxies t({"10.1.0.0/16", "192.0.2.9", "fd00::/8", "127.0.0.2"});
  const struct {
    const char* addr;
    bool trusted;
  } cases[] = {
      {"10.1.200.3", true}, {"10.2.0.1", false}, {"192.0.2.9", true}, {"192.0.2.10", false},
      {"fd12::1", true},    {"fe80::1", false},  {"::ffff:10.1.0.1", true}, {"127.0.0.2", true},
      {"not an address", false},
  };
  // Text that is no address is simply not trusted; it does not throw.
  for (const auto& c : cases) EXPECT_EQ(t.Contains(std::string(c.addr)), c.trusted) << c.addr;
  // An empty list trusts nobody, not even the local host.
  EXPECT_FALSE(TrustedProxies().Contains(std::string("127.0.0.1")));
  // A bad entry throws when the list is built: a prefix past 32 or 128 bits, a host name, or a
  // slash with no number.
  for (const char* bad : {"10.0.0.0/33", "example.org", "10.0.0.0/", "::1/129"})
    EXPECT_THROW(TrustedProxies({bad}), std::invalid_argument) << bad;
}

TEST(ForwardedFor, TheNearestUntrustedAddressIsTheClient) {
  const TrustedProxies t({"10.0.0.0/8"});
  const struct {
    const char* header;
    const char* client;
  } cases[] = {
      {"", "10.0.0.1"},                                  // nothing forwarded: the proxy itself
      {"198.51.100.7", "198.51.100.7"},
      {"6.6.6.6, 198.51.100.7", "198.51.100.7"},         // what the client wrote itself is not believed
      {"198.51.100.7, 10.0.0.5", "198.51.100.7"},        // through two of ours
      {"junk, 10.0.0.5", "10.0.0.5"},
      {"2001:db8::7", "2001:db8::7"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForwardedClient(c.header, "10.0.0.1", t), c.client) << c.header;
}

}  // namespace
}  // namespace sandrift::server
