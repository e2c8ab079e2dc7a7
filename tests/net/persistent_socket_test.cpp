/*
 * Drives the persistent channel, TcpNetwork::instance(), against a service running in the same
 * process: handshake, queries and replies, resends, idle closing and failures. A test declares a
 * Service and then a LoopbackServer whose handler uses it, so the server stops before the Service
 * is destroyed. Channel or Ready points the client at the server's port, and RunUntil or
 * Engine::Step moves the client on. Passing microseconds to Step jumps engine time, so long
 * timeouts take little real time.
 */
#include "net/tcp_network.h"
#include "security/security_settings.h"
#include "tests/net/channel_fixture.h"

using namespace QuorvelConnection;
using nettest::Conn;
using nettest::Json;
using nettest::LoopbackServer;

namespace {

// One key pair serves the whole process: RSA generation is slow, and the modulus given out in
// SetUp must match the key Handshake deciphers with.
const std::string& PrivateKey() {
  static const std::string pem = GameSecurity::RsaGeneratePrivateKeyPem();
  return pem;
}

// The service side of one connection: answers the handshake, then runs `after` with the
// session key it received.
struct Service {
  std::mutex m;
  std::string key, iv;         // raw session key and IV from the handshake
  std::vector<Json> requests;  // deciphered query lines (not the "clear" notes)
  std::vector<int> cleared;
  std::string answer = "17";

  bool Handshake(Conn& c) {
    std::string hello;
    // The hello is "#" followed by an RSA text that deciphers to "<Base64 key>@<Base64 IV>"; "@"
    // is not a Base64 character, so the first one is the divider.
    if (!c.ReadLine(hello) || hello.empty() || hello[0] != '#') return false;
    std::string plain = GameSecurity::RSAEncrypt::DecryptWith(hello.substr(1), PrivateKey());
    auto at = plain.find('@');
    {
      std::lock_guard<std::mutex> lock(m);
      key = GameSecurity::Base64Decode(plain.substr(0, at));
      iv = GameSecurity::Base64Decode(plain.substr(at + 1));
    }
    // Sent only after the key is stored, so a client that has seen the answer can count on the
    // service knowing its key.
    c.Write(answer + "\n");
    return true;
  }
  // Reads lines until `count` queries (and `clears` clear notes) arrived.
  bool ReadQueries(Conn& c, std::size_t count, int timeout_ms = 3000, std::size_t clears = 0) {
    std::string line;
    // Both counts must be reached. The timeout applies to each line, not to the whole call.
    while (Count() < count || Cleared() < clears) {
      if (!c.ReadLine(line, timeout_ms)) return false;
      Json j = Json::parse(GameSecurity::NodeEncrypt::DecryptWith(line.substr(line.find('@') + 1), key, iv));
      // Taken after the blocking read, so the test can poll the counts while this thread waits for
      // a line.
      std::lock_guard<std::mutex> lock(m);
      if (j.contains("clear")) cleared.push_back(j["clear"].get<int>());
      else requests.push_back(j);
    }
    return true;
  }
  std::size_t Cleared() {
    std::lock_guard<std::mutex> lock(m);
    return cleared.size();
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return requests.size();
  }
  // Takes no lock, so it can be called with m held, as the two-reply test does; std::mutex is not
  // recursive.
  std::string Encode(const Json& j) { return GameSecurity::NodeEncrypt::EncryptWith(j.dump(), key, iv) + "\n"; }
};

}  // namespace

class PersistentSocket : public nettest::ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    // Runs for each test, which restores the modulus after a test that clears RSAEncrypt::inited.
    GameSecurity::RSAEncrypt::init(GameSecurity::Base64Encode(GameSecurity::RsaModulusFromPem(PrivateKey())));
  }
  // Only fills in the address; connecting is left to setkey or the first Query.
  TcpNetwork* Channel(int port) {
    auto* net = TcpNetwork::instance();
    net->Host = "127.0.0.1";
    net->Port = port;
    return net;
  }
  TcpNetwork* Ready(int port) {
    auto* net = Channel(port);
    net->setkey();
    // Steps frames until the handshake is complete, so callers can send queries with a known key.
    EXPECT_TRUE(RunUntil([&] { return net->keyDone; }));
    return net;
  }
};


TEST_F(PersistentSocket, HandshakeAnswerBecomesTheKeyIndex) {
  struct Case {
    std::string answer;
    bool done;
  } cases[] = {{"17", true}, {"abc", false}, {"4x", false}, {"-3", true}};
  // The answer with "@" appended is stored in every case, but only a whole integer completes the
  // handshake: "-3" does, while "4x" leaves keyLoading set.
  for (const auto& c : cases) {
    Service svc;
    svc.answer = c.answer;
    LoopbackServer server([&](Conn& conn) {
      if (svc.Handshake(conn)) conn.Idle(2000);
    });
    auto* net = Channel(server.port());
    net->setkey();
    EXPECT_TRUE(net->keyLoading);
    // Waits for the index and not for keyDone, which stays false for the refused answers.
    RunUntil([&] { return TcpNetwork::keyIndex == c.answer + "@"; }, 2000);
    EXPECT_EQ(TcpNetwork::keyIndex, c.answer + "@");
    EXPECT_EQ(SessionKeyIndex(), c.answer + "@");
    EXPECT_EQ(net->keyDone, c.done) << c.answer;
    EXPECT_EQ(net->keyLoading, !c.done) << c.answer;
    std::lock_guard<std::mutex> lock(svc.m);
    EXPECT_EQ(svc.key, GameSecurity::NodeEncrypt::key);
    EXPECT_EQ(svc.iv, GameSecurity::NodeEncrypt::IV);
    engine::Engine::Reset();
  }
}

TEST_F(PersistentSocket, TwoRepliesInOneReadAnswerTwoQueriesInOrder) {
  Service svc;
  LoopbackServer server([&](Conn& c) {
    if (!svc.Handshake(c) || !svc.ReadQueries(c, 2)) return;
    std::string both;
    {
      std::lock_guard<std::mutex> lock(svc.m);
      // idx pairs a reply with its query, and echo returns the url so the callbacks reveal their
      // order. Both replies go out in one write.
      for (auto& r : svc.requests) both += svc.Encode({{"idx", r["idx"]}, {"echo", r["url"]}});
    }
    c.Write(both);
    // The two queries are already counted, so this call waits only for the two clear notes.
    svc.ReadQueries(c, 2, 3000, 2);
  });
  auto* net = Ready(server.port());
  // Keeps the idle close out of this test.
  net->KeepAlive = 60;
  std::vector<std::string> order;
  net->Query("first", TcpForm(), [&](Json r) { order.push_back(r["echo"]); });
  net->Query("second", TcpForm(), [&](Json r) { order.push_back(r["echo"]); });
  ASSERT_TRUE(RunUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(net->queryDict.empty());
  // The notes reach the server thread after the callbacks have run, so this waits in real time
  // without stepping frames.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(svc.m);
    return svc.cleared.size() == 2;
  }));
  std::lock_guard<std::mutex> lock(svc.m);
  EXPECT_EQ(svc.cleared, (std::vector<int>{1, 2}));
}

// The channel's clock is the engine's real-time clock; the test moves it by whole seconds.
TEST_F(PersistentSocket, SilentServiceGetsResendsAt4_8And9_6AndTimesOutAt12) {
  Service svc;
  LoopbackServer server([&](Conn& c) {
    if (!svc.Handshake(c)) return;
    // Three sends are expected: the first one and two resends.
    svc.ReadQueries(c, 3, 5000);
    c.Idle(3000);
  });
  auto* net = Ready(server.port());
  net->KeepAlive = 1000;  // keep the connection through the whole schedule
  std::optional<Json> got;
  net->Query("act", TcpForm(), [&](Json r) { got = r; });
  // Steps to an absolute time after the query's start, so rounding does not add up: going from 4.7
  // to 4.9 steps about 200000 microseconds. The query must still be in queryDict.
  auto at = [&](double seconds) {
    auto target = static_cast<std::int64_t>((net->queryDict.begin()->second->startTime + seconds) * 1e6);
    engine::Engine::Step(target - engine::Time::unscaledTimeMicros);
  };
  struct Point {
    double t;
    std::size_t sends;
  } points[] = {{4.7, 1}, {4.9, 2}, {9.5, 2}, {9.7, 3}, {11.9, 3}};
  // The points lie just before and after each resend; the last one shows that no answer is given
  // shortly before 12 s.
  for (const auto& p : points) {
    at(p.t);
    WaitFor([&] { return svc.Count() == p.sends; }, p.sends > 1 ? 2000 : 100);
    EXPECT_EQ(svc.Count(), p.sends) << "at " << p.t << " s";
    EXPECT_FALSE(got) << "at " << p.t << " s";
  }
  at(12.1);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Json{{"error", "Time out"}}));
  std::lock_guard<std::mutex> lock(svc.m);
  for (auto& r : svc.requests) EXPECT_EQ(r, svc.requests[0]);  // the same line each time
}

TEST_F(PersistentSocket, IdleConnectionClosesAndPendingQueryIsDisconnected) {
  Service svc;
  LoopbackServer server([&](Conn& c) {
    if (svc.Handshake(c)) c.Idle(3000);
  });
  auto* net = Ready(server.port());
  std::optional<Json> got;
  net->Query("act", TcpForm(), [&](Json r) { got = r; });
  // With KeepAlive left alone, 4.1 s is enough to close the idle connection, and it is still short
  // of the first resend at 4.8 s. The next frame lets the query's result come through.
  engine::Engine::Step(4'100'000);
  engine::Engine::Step();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Json{{"error", "Disconnected"}}));
  EXPECT_FALSE(net->socketReady);
  EXPECT_EQ(TcpNetwork::keyIndex, "17@");  // the key outlives the connection
}

TEST_F(PersistentSocket, StoredRepliesAndErrorEvents) {
  Service svc;
  LoopbackServer server([&](Conn& c) {
    if (!svc.Handshake(c) || !svc.ReadQueries(c, 1)) return;
    int n;
    {
      std::lock_guard<std::mutex> lock(svc.m);
      n = svc.requests[0]["idx"].get<int>();
    }
    // This line must be logged and dropped without ending the connection, since the real reply
    // follows on it.
    c.Write("garbage that is not a reply\n");
    c.Write(svc.Encode({{"idx", n}, {"error", TcpNetwork::TokenErr}}));
    c.Idle(1000);
  });
  auto* net = Ready(server.port());
  net->KeepAlive = 60;
  int fired = 0;
  net->RegisterErrorEvent(TcpNetwork::TokenErr, [&] { ++fired; });
  // Without a callback the reply is stored in the returned query until result() fetches it.
  auto q = net->Query("act", TcpForm(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return q->isDone(); }));
  EXPECT_TRUE(Logged("unreadable reply dropped"));
  // The error event fires when the reply is collected, not when it arrives.
  EXPECT_EQ(fired, 0);
  auto r = q->result();
  EXPECT_EQ(fired, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["error"], "Invalid Token");
  // result() hands the reply over once; afterwards the query counts as not done and a second call
  // is empty.
  EXPECT_FALSE(q->isDone());
  EXPECT_FALSE(q->result());
}

TEST_F(PersistentSocket, QueryBeforeTheHandshakeWaitsForTheKey) {
  Service svc;
  LoopbackServer server([&](Conn& c) {
    if (!svc.Handshake(c) || !svc.ReadQueries(c, 1)) return;
    int n;
    {
      std::lock_guard<std::mutex> lock(svc.m);
      n = svc.requests[0]["idx"].get<int>();
    }
    c.Write(svc.Encode({{"idx", n}, {"ok", true}}));
    c.Idle(1000);
  });
  auto* net = Channel(server.port());
  net->KeepAlive = 60;
  std::optional<Json> got;
  // setkey is not called here: the query itself starts the handshake.
  net->Query("early", TcpForm(), [&](Json r) { got = r; });
  ASSERT_TRUE(RunUntil([&] { return net->keyDone; }));
  // Having the key does not yet send the waiting query.
  EXPECT_EQ(svc.Count(), 0u);
  engine::Engine::Step(3'000'000);  // the key routine looks again after 3 s
  ASSERT_TRUE(RunUntil([&] { return got.has_value(); }));
  EXPECT_EQ((*got)["ok"], true);
  std::lock_guard<std::mutex> lock(svc.m);
  EXPECT_EQ(svc.requests[0]["url"], "early");
}

TEST_F(PersistentSocket, UnreachableServiceTimesTheWaitingQueryOut) {
  int port;
  {
    // A server that is started and destroyed at once leaves a port number with no listener, so
    // connecting is refused.
    LoopbackServer gone([](Conn&) {});
    port = gone.port();
  }
  auto* net = Channel(port);
  std::optional<Json> got;
  net->Query("act", TcpForm(), [&](Json r) { got = r; });
  // Allows at most three jumps of 3 s, each followed by an ordinary frame, and stops as soon as
  // the answer is there.
  for (int i = 0; i < 3 && !got; ++i) {
    EXPECT_FALSE(got);
    engine::Engine::Step(3'000'000);
    engine::Engine::Step();
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Json{{"error", "Time out"}}));
  EXPECT_FALSE(net->keyDone);
  EXPECT_TRUE(Logged("cannot connect"));
}

TEST_F(PersistentSocket, FailedHandshakesSayWhy) {
  // Accepts the connection but never answers, so the handshake can end only by its time limit.
  LoopbackServer silent([](Conn& c) { c.Idle(3000); });
  auto* net = Channel(silent.port());
  net->KeepAlive = 60;
  net->setkey();
  EXPECT_TRUE(net->keyLoading);
  // 11.9 s and then 0.2 s more bracket the 12 s limit.
  engine::Engine::Step(11'900'000);
  EXPECT_TRUE(net->keyLoading);
  engine::Engine::Step(200'000);
  EXPECT_FALSE(net->keyLoading);
  EXPECT_FALSE(net->keyDone);
  EXPECT_EQ(net->keyError, "Time out");

  int port;
  {
    LoopbackServer gone([](Conn&) {});
    port = gone.port();
  }
  net->Port = port;
  net->setkey();
  // The refusal is reported within setkey itself; no frame runs in between.
  EXPECT_FALSE(net->keyLoading);
  EXPECT_EQ(net->keyError, "Not Connected");

  net->Host.clear();
  net->setkey();
  EXPECT_EQ(net->keyError, "missing setting service_host");

  net->Host = "127.0.0.1";
  net->Port = silent.port();
  // The address is valid again, so the modulus is the one thing missing. setkey must report it and
  // leave the socket unopened.
  GameSecurity::RSAEncrypt::inited = false;
  GameSecurity::Configure({});
  net->setkey();
  EXPECT_EQ(net->keyError, "missing setting rsa_public_modulus");
  EXPECT_FALSE(net->socketReady);
}
