// Behind a balancer: the PROXY protocol header names the client only when a trusted proxy
// sends it, and the per-address limits then count that client, not the balancer.
#include <gtest/gtest.h>

#include "wire.h"

namespace sandrift::wiretest {
namespace {

// What HAProxy's send-proxy-v2 puts before the client's bytes (TCP over IPv4).
std::string V2(const char* client) {
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += '\x21';  // version 2, PROXY
  h += '\x11';  // TCP over IPv4
  h += std::string("\0\x0c", 2);
  in_addr a{}, b{};
  ::inet_pton(AF_INET, client, &a);
  ::inet_pton(AF_INET, "127.0.0.1", &b);
  h.append(reinterpret_cast<const char*>(&a), 4);
  h.append(reinterpret_cast<const char*>(&b), 4);
  h += std::string("\xc3\x50\x04\x57", 4);  // ports 50000 and 1111
  return h;
}
std::string V1(const char* client) { return std::string("PROXY TCP4 ") + client + " 127.0.0.1 50000 1111\r\n"; }

class BehindProxy : public ::testing::Test {
 protected:
  static constexpr const char* kProxy = "127.0.0.2";
  BehindProxy()
      : svc_(TempDir("proxy"), "", {"--trusted-proxy", std::string(kProxy) + ",10.9.0.0/16", "--handshakes-per-addr-minute", "2"}) {
    httplib::Client h("127.0.0.1", svc_.http());
    auto res = h.Get("/api/pkey.php");
    const Json keys = svc_.KeysFile();
    modulus_ = gs::Base64Decode(gs::postData::DecryptWith(res->body, gs::Base64Decode(keys["post_data_key"].get<std::string>()),
                                                          gs::Base64Decode(keys["post_data_iv"].get<std::string>())));
  }
  ~BehindProxy() override { std::filesystem::remove_all(svc_.dir()); }

  std::string HandshakeLine() const {
    const std::string msg = gs::Base64Encode(gs::RandomBytes(16)) + "@" + gs::Base64Encode(gs::RandomBytes(16));
    return "#" + gs::Base64Encode(gs::RsaEncryptPkcs1(msg, modulus_)) + "\n";
  }
  // One connection from `source` sending `prefix` and a handshake: its reply ("" for none).
  std::string Handshake(const char* source, const std::string& prefix) const {
    int fd = ConnectFrom(source, svc_.tcp());
    if (fd < 0) return "connect failed";
    std::string buf, reply;
    if (!SendAll(fd, prefix + HandshakeLine()) || !ReadLine(fd, buf, reply, 3000)) reply.clear();
    ::close(fd);
    return reply;
  }

  Accountd svc_;
  std::string modulus_;
};

bool Answered(const std::string& reply) {
  return !reply.empty() && std::all_of(reply.begin(), reply.end(), ::isdigit);
}

TEST_F(BehindProxy, ALimitCountsTheClientATrustedProxyNames) {
  // Two handshakes a minute per address: the third of one client is refused, while another
  // client behind the same balancer is still served.
  struct Case {
    const char* name;
    std::string (*header)(const char*);
    const char *client, *other;
  };
  const Case cases[] = {
      {"version 2", V2, "198.51.100.7", "198.51.100.8"},
      {"version 1", V1, "203.0.113.7", "203.0.113.8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Answered(Handshake(kProxy, c.header(c.client))));
    EXPECT_TRUE(Answered(Handshake(kProxy, c.header(c.client))));
    EXPECT_EQ(Handshake(kProxy, c.header(c.client)), "");
    EXPECT_TRUE(Answered(Handshake(kProxy, c.header(c.other))));
  }
}

TEST_F(BehindProxy, AHeaderFromAnyoneElseOrMalformedIsRefused) {
  struct Case {
    const char* name;
    const char* source;
    std::string prefix;
    bool answered;
  };
  const Case cases[] = {
      {"no header from a trusted proxy: its own address", kProxy, "", true},
      {"a health check's LOCAL header", kProxy, std::string("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16), true},
      {"version 2 from an untrusted peer", "127.0.0.3", V2("192.0.2.1"), false},
      {"version 1 from an untrusted peer", "127.0.0.1", V1("192.0.2.1"), false},
      {"version 1 naming no valid address", kProxy, "PROXY TCP4 999.1.1.1 127.0.0.1 1 2\r\n", false},
      {"version 1 with the wrong family", kProxy, "PROXY TCP6 192.0.2.1 127.0.0.1 1 2\r\n", false},
      {"version 2 of an unknown version", kProxy, std::string("\r\n\r\n\0\r\nQUIT\n\x31\x11\x00\x0c", 16) + std::string(12, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answered(Handshake(c.source, c.prefix)), c.answered);
  }
  // An untrusted peer's plain handshake is still served: only the header is refused.
  EXPECT_TRUE(Answered(Handshake("127.0.0.3", "")));
  httplib::Client h("127.0.0.1", svc_.http());
  const std::string metrics = h.Get("/metrics")->body;
  EXPECT_NE(metrics.find("sandrift_rejected_lines_total 5"), std::string::npos) << metrics;
}

}  // namespace
}  // namespace sandrift::wiretest
