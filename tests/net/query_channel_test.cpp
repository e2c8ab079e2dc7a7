#include <httplib.h>

#include "net/in_flight.h"
#include "net/network_manager.h"
#include "net/www_pool.h"
#include "tests/net/channel_fixture.h"

using namespace QuorvelConnection;
using nettest::Conn;
using nettest::Json;
using nettest::LoopbackServer;

class QueryChannel : public nettest::ChannelTest {
 protected:
  // The manager is one shared object, so each call points that same object at a new port and
  // timeout. A loop over cases must call this again for every server it starts.
  NetworkManager* Manager(int port, int timeout_ms = 2000) {
    auto* nm = NetworkManager::instance();
    nm->ip_addr = "127.0.0.1";
    nm->port = port;
    nm->timeout = timeout_ms;
    return nm;
  }
  // Runs one query and waits for its callback.
  std::optional<Json> Ask(NetworkManager* nm, TcpForm form, int max_ms = 5000) {
    // An empty optional means that no callback came within max_ms. A query that failed still
    // yields a value, the empty JSON object, so callers can tell the two apart.
    std::optional<Json> got;
    nm->Query("act", std::move(form), [&](Json reply) { got = std::move(reply); });
    RunUntil([&] { return got.has_value(); }, max_ms);
    return got;
  }
};


TEST_F(QueryChannel, RequestArrivesIntactAndReplyComesBack) {
  std::mutex m;
  std::string raw;
  LoopbackServer server([&](Conn& c) {
    std::string line;
    if (!c.ReadLine(line)) return;
    {
      std::lock_guard<std::mutex> lock(m);
      raw = line;
    }
    c.Write(Encode({{"got", Decode(line)}}));
  });
  auto* nm = Manager(server.port());
  TcpForm form;
  form.AddField("game", "sandrift");
  form.AddField("note", "quote \" back \\ feed \n tab \t end\\");
  form.AddField("coins", 12);
  auto reply = Ask(nm, std::move(form));
  ASSERT_TRUE(reply);
  const Json& req = (*reply)["got"];
  std::vector<std::string> keys;
  for (auto it = req.begin(); it != req.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"game", "note", "coins", "url", "idx", "nonce"}));
  EXPECT_EQ(req["note"], "quote \" back \\ feed \n tab \t end\\");
  EXPECT_EQ(req["url"], "act");
  EXPECT_EQ(req["idx"], 1);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(raw.rfind("5@", 0), 0u);
}

TEST_F(QueryChannel, RepliesInPiecesAreJoined) {
  struct Case {
    int pieces;
    std::size_t size;
  } cases[] = {{3, 10}, {1, 50000}, {7, 9000}};
  for (const auto& c : cases) {
    std::string payload(c.size, 'p');
    LoopbackServer server([&](Conn& conn) {
      std::string line;
      if (!conn.ReadLine(line)) return;
      std::string reply = Encode({{"payload", payload}});
      // Adding 1 rounds the step up, so there are never more writes than pieces and the step is
      // never 0. A reply of 100 bytes in 3 pieces gives 100 / 3 + 1 = 34, hence writes of 34, 34
      // and 32.
      std::size_t step = reply.size() / static_cast<std::size_t>(c.pieces) + 1;
      for (std::size_t off = 0; off < reply.size(); off += step) {
        conn.Write(reply.substr(off, step));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    auto reply = Ask(Manager(server.port()), TcpForm());
    ASSERT_TRUE(reply) << c.pieces;
    EXPECT_EQ((*reply)["payload"], payload) << c.pieces;
    // A single connection shows that a half-received reply was waited for and did not start
    // another attempt.
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST_F(QueryChannel, NoUsableReplyGivesTheEmptyObjectAfterThreeAttempts) {
  struct Case {
    const char* name;
    std::function<void(Conn&)> serve;
  } cases[] = {
      {"silent", [](Conn& c) { c.Idle(1500); }},
      {"closes early", [](Conn& c) {
         std::string line;
         // The text has no line end, so what arrived does not count as a reply and the query tries
         // again.
         if (c.ReadLine(line)) c.Write("QUJD");
       }},
      {"closes at once", [](Conn&) {}},
  };
  for (const auto& c : cases) {
    LoopbackServer server(c.serve);
    auto reply = Ask(Manager(server.port(), 150), TcpForm(), 8000);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(*reply, Json::object()) << c.name;
    EXPECT_EQ(server.connections(), 3) << c.name;
    EXPECT_TRUE(Logged("no reply after 3 attempts")) << c.name;
    engine::Engine::Reset();
  }
}

TEST_F(QueryChannel, RefusedConnectionGivesTheEmptyObject) {
  // The server dies at the end of the inner block but its port number is kept, which leaves a port
  // where nobody listens.
  int port;
  {
    LoopbackServer gone([](Conn&) {});
    port = gone.port();
  }
  auto reply = Ask(Manager(port), TcpForm());
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, Json::object());
  EXPECT_TRUE(Logged("Cannot connect"));
}

TEST_F(QueryChannel, BadRepliesGiveTheEmptyObjectAndALogLine) {
  struct Case {
    const char* name;
    std::string text;
    // When true, the text is enciphered with the fixture's key and iv, so it deciphers properly
    // and fails only at the JSON checks.
    bool encipher;
    const char* log;
  } cases[] = {
      {"not Base64", "!!not base64!!", false, "does not decipher"},
      {"garbage", GameSecurity::Base64Encode(std::string(48, '\x5a')), false, "reply"},
      {"not JSON", "hello", true, "is not JSON"},
      {"not an object", "[1,2]", true, "not a JSON object"},
  };
  for (const auto& c : cases) {
    // Without this, a log line from an earlier case could satisfy the check for this one.
    logs.clear();
    std::string reply_line =
        (c.encipher ? GameSecurity::NodeEncrypt::EncryptWith(c.text, key, iv) : c.text) + "\n";
    LoopbackServer server([&](Conn& conn) {
      std::string line;
      if (conn.ReadLine(line)) conn.Write(reply_line);
    });
    auto reply = Ask(Manager(server.port()), TcpForm());
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(*reply, Json::object()) << c.name;
    EXPECT_TRUE(Logged(c.log)) << c.name;
    // A reply that arrives but is unusable is final. Only a missing reply leads to three attempts.
    EXPECT_EQ(server.connections(), 1) << c.name;
  }
}

TEST_F(QueryChannel, RequestNumberWrapsAfter999) {
  std::mutex m;
  std::vector<int> seen;
  LoopbackServer server([&](Conn& c) {
    std::string line;
    if (!c.ReadLine(line)) return;
    Json req = Decode(line);
    {
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(req["idx"].get<int>());
    }
    c.Write(Encode({{"ok", 1}}));
  });
  auto* nm = Manager(server.port());
  ASSERT_TRUE(Ask(nm, TcpForm()));
  // Queries 2 to 999 are refused for want of a host but still take their numbers.
  nm->ip_addr.clear();
  int refused = 0;
  for (int i = 2; i <= 999; ++i) nm->Query("act", TcpForm(), [&](Json) { ++refused; });
  // Refusals are not delivered inside Query; this one step runs all 998 callbacks, for numbers 2
  // to 999.
  engine::Engine::Step();
  EXPECT_EQ(refused, 998);
  nm->ip_addr = "127.0.0.1";
  ASSERT_TRUE(Ask(nm, TcpForm()));  // the 1000th
  ASSERT_TRUE(Ask(nm, TcpForm()));
  std::lock_guard<std::mutex> lock(m);
  // The first query takes 1, the refused ones use up 2 to 999, the 1000th wraps to 1 and the last
  // gets 2. The server never sees a 0.
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2}));
}

// The session cipher is deterministic: two requests alike in every field, once the number has
// come round again, must still be two different lines, or the service takes the second for a
// resend of the first (and answers it with the first one's reply, or not at all).
TEST_F(QueryChannel, TwoRequestsAlikeAreTwoDifferentLines) {
  std::mutex m;
  std::vector<std::string> lines;
  LoopbackServer server([&](Conn& c) {
    std::string line;
    if (!c.ReadLine(line)) return;
    {
      std::lock_guard<std::mutex> lock(m);
      lines.push_back(line);
    }
    c.Write(Encode({{"ok", 1}}));
  });
  auto* nm = Manager(server.port());
  for (int i = 0; i < 2; ++i) {
    nm->idx = 7;
    TcpForm form;
    form.AddField("addcoin", 0);
    ASSERT_TRUE(Ask(nm, std::move(form)));
  }
  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0], lines[1]);
  EXPECT_EQ(Decode(lines[0])["idx"], Decode(lines[1])["idx"]);
}

TEST_F(QueryChannel, MissingHostIsRefusedAndNamed) {
  auto* nm = NetworkManager::instance();
  nm->ip_addr.clear();
  // The flag inside stays true while Query is running, and the callback copies it. A false copy
  // proves that the callback came after Query had returned.
  bool called_inside = false, inside = true;
  std::optional<Json> got;
  nm->Query("act", TcpForm(), [&](Json r) {
    called_inside = inside;
    got = r;
  });
  inside = false;
  RunUntil([&] { return got.has_value(); }, 1000);
  ASSERT_TRUE(got);
  EXPECT_FALSE(called_inside);
  EXPECT_EQ(*got, Json::object());
  EXPECT_TRUE(Logged("missing setting service_host"));
}

TEST_F(QueryChannel, WatchdogEndsASilentAttemptAfterTenSeconds) {
  std::int64_t fake = 1000;
  auto real = NetClient::WallClockMs;
  // The clock is a static hook that captures a local by reference, so it must be put back before
  // this test returns.
  NetClient::WallClockMs = [&] { return fake; };
  LoopbackServer server([](Conn& c) { c.Idle(3000); });
  {
    NetClient client;
    // The 60000 ms timeout is far above the watchdog's limit, so only the watchdog can end this
    // attempt.
    client.Send("127.0.0.1", server.port(), "ping\n", 60000);
    EXPECT_FALSE(client.PollServer());
    // The clock now shows 10999, which is 9999 ms after the start and still within the limit of
    // 10000. The next 2 ms make it 10001.
    fake += 9999;
    EXPECT_FALSE(client.PollServer());
    EXPECT_EQ(client.Status(), NetClientStatus::None);
    fake += 2;
    EXPECT_FALSE(client.PollServer());  // ends on the next frame
    EXPECT_EQ(client.Status(), NetClientStatus::ConnectionError);
    EXPECT_TRUE(client.PollServer());
    client.Reset();
    // The second call checks that resetting an already reset client does no harm.
    client.Reset();
  }
  NetClient::WallClockMs = real;
  EXPECT_TRUE(Logged("Error ~~~~~ timeout (10000)"));
}

TEST_F(QueryChannel, SendWithoutReplyGoesOutOnce) {
  std::mutex m;
  std::vector<std::string> lines;
  LoopbackServer server([&](Conn& c) {
    std::string line;
    if (c.ReadLine(line)) {
      std::lock_guard<std::mutex> lock(m);
      lines.push_back(line);
    }
  });
  auto* nm = Manager(server.port());
  TcpForm form;
  form.AddField("clear", 3);
  nm->TcpClear(std::move(form));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(m);
    return lines.size() == 1;
  }));
  engine::Engine::Step(16'000'000);  // the fixed 15-second wait, on the engine clock
  engine::Engine::Step();
  EXPECT_TRUE(Logged("Clear"));
  std::lock_guard<std::mutex> lock(m);
  // The line holds just the form's own field. Unlike Query, this path adds neither url nor idx.
  EXPECT_EQ(Decode(lines[0]), (Json{{"clear", 3}}));
}

// A headless run waits on the wall clock while an exchange is in flight: each one counts from
// its Send until its worker has ended, whether it was answered, refused or torn down while it
// waited, and never longer (a count left behind would pace a whole run).
TEST_F(QueryChannel, AnExchangeIsInFlightFromItsSendToTheEndOfItsWorker) {
  LoopbackServer answers([](Conn& c) {
    std::string line;
    if (c.ReadLine(line)) c.Write("pong\n");
  });
  LoopbackServer silent([](Conn& c) { c.Idle(3000); });
  int refused = 0;
  {
    LoopbackServer gone([](Conn&) {});
    refused = gone.port();
  }
  struct Case { const char* name; int port; bool reset; };
  const Case cases[] = {{"answered", answers.port(), false}, {"refused", refused, false}, {"torn down", silent.port(), true}};
  for (const auto& c : cases) {
    const int before = InFlight::Count();
    const long long begun = InFlight::Begun();
    NetClient client;
    client.Send("127.0.0.1", c.port, "ping\n", 2000);
    EXPECT_EQ(InFlight::Begun(), begun + 1) << c.name;
    EXPECT_EQ(InFlight::Count(), before + 1) << c.name;
    if (c.reset) {
      EXPECT_TRUE(WaitFor([&] { return InFlight::Count() == before + 1; }));
      client.Reset();
    } else {
      EXPECT_TRUE(WaitFor([&] { return client.Status() != NetClientStatus::None; })) << c.name;
    }
    EXPECT_TRUE(WaitFor([&] { return InFlight::Count() == before; })) << c.name << " still counted";
  }
  httplib::Server http;
  http.Get("/pkey.php", [](const httplib::Request&, httplib::Response& res) { res.set_content("key", "text/plain"); });
  const int port = http.bind_to_any_port("127.0.0.1");
  std::thread t([&] { http.listen_after_bind(); });
  const int before = InFlight::Count();
  const long long begun = InFlight::Begun();
  auto get = WWWPool::Get("http://127.0.0.1:" + std::to_string(port) + "/pkey.php");
  EXPECT_EQ(InFlight::Begun(), begun + 1);
  EXPECT_TRUE(WaitFor([&] { return get->isDone() && InFlight::Count() == before; })) << "the HTTP request still counted";
  EXPECT_EQ(get->text(), "key");
  http.stop();
  t.join();
}

TEST(WWWPoolTest, TenEntriesThenNoneUntilReleased) {
  httplib::Server http;
  http.Post("/cloudSave2.php", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("got " + req.body, "text/plain");
  });
  // Binding before the thread starts fixes the port, so the URL can be built at once.
  int port = http.bind_to_any_port("127.0.0.1");
  std::thread t([&] { http.listen_after_bind(); });
  auto& pool = WWWPool::instance();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/cloudSave2.php";
  std::vector<std::shared_ptr<WWWRequest>> taken;
  WWWForm form;
  form.AddField("save", "a b&c=d");
  for (int i = 0; i < WWWPool::Size; ++i) taken.push_back(pool.GetWWW(url, form));
  EXPECT_FALSE(pool.Available());
  // An exhausted pool answers with null straight away and does not wait for a free entry.
  EXPECT_EQ(pool.GetWWW(url), nullptr);
  for (auto& w : taken) {
    ASSERT_TRUE(w);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!w->isDone() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(w->isDone());
    EXPECT_EQ(w->error(), "");
    // Form encoding turns the space into +, & into %26 and = into %3D, so the value cannot be
    // mistaken for further fields.
    EXPECT_EQ(w->text(), "got save=a+b%26c%3Dd");
  }
  pool.Release(taken[3]);
  EXPECT_TRUE(pool.Available());
  auto again = pool.GetWWW(url);
  ASSERT_TRUE(again);
  EXPECT_EQ(pool.pool[3].www, again);
  while (!again->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // A request made without a form still posts a body, d=0.
  EXPECT_EQ(again->text(), "got d=0");
  // Entry 3 was already released and handed out again, so releasing taken[3] a second time must
  // not count. Nine entries come back here and the tenth with again.
  for (auto& w : taken) pool.Release(w);
  pool.Release(again);
  EXPECT_EQ(pool.available, WWWPool::Size);

  auto missing = WWWPool::Get("http://127.0.0.1:" + std::to_string(port) + "/nothing");
  while (!missing->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(missing->error(), "HTTP 404");
  // The listening thread returns only after stop, so joining first would hang.
  http.stop();
  t.join();
}
