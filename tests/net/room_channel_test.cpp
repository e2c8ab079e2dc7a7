/*
 * Plays the lobby and the room server on loopback ports and checks the lines the multiplayer
 * channel exchanges with them. A join goes to the room server directly, or first to the lobby,
 * whose answer names the port and the command to send on. Servers run in real time, while time
 * limits are crossed by stepping the engine clock in microseconds, so tests first wait for a line
 * to arrive and then move the clock.
 */
#include "net/multiplayer_network.h"
#include "tests/net/channel_fixture.h"

using namespace QuorvelConnection;
using nettest::Conn;
using nettest::Json;
using nettest::LoopbackServer;

namespace {

// Lines a room-service endpoint received, for the test thread to look at.
struct Inbox {
  std::mutex m;
  std::vector<std::string> lines;
  void Add(const std::string& l) {
    std::lock_guard<std::mutex> lock(m);
    lines.push_back(l);
  }
  // Returns a copy, so the test can index the lines without the lock while the handler goes on
  // adding more.
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(m);
    return lines;
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(m);
    return lines.size();
  }
};

}  // namespace

class RoomChannel : public nettest::ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    // The dot is deliberate test data: the lines sent to the servers carry 12345, so it has to be
    // dropped on the way.
    MultiplayerNetwork::PlayerIdSource = [] { return std::string("12.345"); };
  }
  void TearDown() override {
    // The source is static and would otherwise carry over into later tests.
    MultiplayerNetwork::PlayerIdSource = nullptr;
    ChannelTest::TearDown();
  }
  MultiplayerNetwork* Channel(int lobby) {
    auto* net = MultiplayerNetwork::instance();
    net->Host = "127.0.0.1";
    net->lobbyPort = lobby;
    return net;
  }
};


TEST_F(RoomChannel, UnansweredRoomListEndsEmptyAfterFiveSeconds) {
  Inbox inbox;
  LoopbackServer lobby([&](Conn& c) {
    std::string line;
    if (c.ReadLine(line)) inbox.Add(line);
    // Keeping the connection open makes the time limit, not a disconnect, the reason for the empty
    // list.
    c.Idle(3000);
  });
  auto* net = Channel(lobby.port());
  std::optional<Json> got;
  net->ListRoom(2, 60, 1, [&](Json r) { got = r; });
  // The request must have reached the lobby before the clock jumps, or the limit could pass before
  // anything was sent.
  ASSERT_TRUE(WaitFor([&] { return inbox.Size() == 1; }));
  EXPECT_EQ(inbox.Get()[0], "~12345~2~60~1");
  // 4.9 seconds stay under the limit of 5, and the further 0.2 make it 5.1.
  engine::Engine::Step(4'900'000);
  EXPECT_FALSE(got);
  engine::Engine::Step(200'000);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->dump(), R"({"rooms":[]})");
  EXPECT_FALSE(net->socketReady);
  EXPECT_FALSE(net->listingRoom);
}

TEST_F(RoomChannel, AnsweredRoomListReachesTheCallback) {
  LoopbackServer lobby([&](Conn& c) {
    std::string line;
    // Without arguments the request is the player number alone. Any other line gets no answer, and
    // the room check below would then fail.
    if (c.ReadLine(line) && line == "~12345") c.Write("{\"rooms\":[{\"room\":4}]}\n");
    c.Idle(1000);
  });
  auto* net = Channel(lobby.port());
  std::optional<Json> got;
  net->ListRoom([&](Json r) { got = r; });
  ASSERT_TRUE(RunUntil([&] { return got.has_value(); }));
  EXPECT_EQ((*got)["rooms"][0]["room"], 4);
  EXPECT_FALSE(net->listingRoom);
  EXPECT_FALSE(net->socketReady);
}

TEST_F(RoomChannel, DuplicatedRoomMessageReachesTheReceiverOnce) {
  Inbox inbox;
  LoopbackServer room([&](Conn& c) {
    std::string line;
    if (!c.ReadLine(line)) return;
    inbox.Add(line);
    // The join answer carries its own idx, which the client confirms with a clear line just as it
    // does for later messages.
    c.Write("{\"room\":5,\"idx\":1}\n");
    if (!c.ReadLine(line)) return;
    inbox.Add(line);
    // The same message twice, the first split over two writes.
    c.Write("{\"idx\":7,\"msg\":");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The two copies end in \r\n and \n, so both line endings have to be accepted.
    c.Write("\"hi\"}\r\n{\"idx\":7,\"msg\":\"hi\"}\n");
    while (c.ReadLine(line, 500)) inbox.Add(line);
  });
  // Port 1 is a filler, since JoinCustomRoom is given the room server's port directly.
  auto* net = Channel(1);
  std::optional<Json> joined;
  std::vector<Json> events;
  net->RegisterEventReceiver([&](Json m) { events.push_back(m); });
  net->JoinCustomRoom([&](Json r) { joined = r; }, 5, room.port());
  ASSERT_TRUE(RunUntil([&] { return joined.has_value(); }));
  EXPECT_EQ(net->roomID, 5);
  RunUntil([&] { return inbox.Size() >= 3; }, 2000);
  // The extra steps give a second delivery of message 7 the chance to show up before the events
  // are counted.
  for (int i = 0; i < 20; ++i) engine::Engine::Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["msg"], "hi");
  // One clear line for 7 is expected although the message came twice.
  EXPECT_EQ(inbox.Get(), (std::vector<std::string>{"~12345~5", R"({"clear":1})", R"({"clear":7})"}));
}

TEST_F(RoomChannel, RoomMessagesAreAcknowledgedOrResent) {
  Inbox inbox;
  // The test thread switches this off while the handler is reading it, hence the atomic.
  std::atomic<bool> ack{true};
  LoopbackServer room([&](Conn& c) {
    std::string line;
    if (!c.ReadLine(line)) return;
    c.Write("{\"room\":9}\n");
    while (c.ReadLine(line, 1000)) {
      inbox.Add(line);
      Json j = Json::parse(line);
      if (j.contains("idx") && ack) c.Write("{\"ack\":" + std::to_string(j["idx"].get<int>()) + "}\n");
    }
  });
  auto* net = Channel(1);
  std::optional<Json> joined;
  net->JoinCustomRoom([&](Json r) { joined = r; }, 9, room.port());
  ASSERT_TRUE(RunUntil([&] { return joined.has_value(); }));
  net->QuickMsg("chat", "yo");
  // A message stays in queryDict until its ack arrives, so an empty dictionary means that the chat
  // line was confirmed.
  ASSERT_TRUE(RunUntil([&] { return net->queryDict.empty(); }));
  ack = false;
  net->QuickMsg("hp", 3);
  ASSERT_TRUE(WaitFor([&] { return inbox.Size() == 3; }));
  // With no ack, 4.6 seconds are enough to make the client send the message again.
  engine::Engine::Step(4'600'000);
  ASSERT_TRUE(WaitFor([&] { return inbox.Size() == 4; }));
  auto lines = inbox.Get();
  // The join line was read before the recording loop and is not in the list. Index 0 is another
  // line that arrived ahead of the chat message.
  EXPECT_EQ(lines[1], R"({"chat":"yo","idx":1,"pid":12345,"rm":9})");
  EXPECT_EQ(lines[2], R"({"hp":3,"idx":2,"pid":12345,"rm":9})");
  // The repeat is the identical text with the same idx; a resend does not take a new number.
  EXPECT_EQ(lines[3], lines[2]);
  // Together with the earlier step this makes 13.6 seconds since the message was sent.
  engine::Engine::Step(9'000'000);  // past the 13-s limit: dropped without a word
  engine::Engine::Step();
  EXPECT_TRUE(net->queryDict.empty());
}

TEST_F(RoomChannel, LobbyAnswersLeadToTheRoomServer) {
  Inbox inbox;
  LoopbackServer room([&](Conn& c) {
    std::string line;
    if (c.ReadLine(line)) inbox.Add(line);
    c.Idle(500);
  });
  struct Case {
    // The action picks the command, whose mark also separates the fields: 3 gives @ with the room
    // type, while 2 gives $ and 1 gives #, both with type and room number. Action 8 opens no room
    // connection.
    std::string answer;
    std::string sent;  // empty: nothing goes to the room server
  } cases[] = {
      {R"({"action":3,"roomType":2})", "@12345@2"},
      {R"({"action":2,"roomType":2,"roomID":9})", "$12345$2$9"},
      {R"({"action":1,"roomType":1,"roomID":4})", "#12345#1#4"},
      {R"({"action":8})", ""},
  };
  for (const auto& c : cases) {
    std::string answer = c.answer;
    // The port is known only at run time, so it is slipped in before the closing brace:
    // {"action":8} becomes {"action":8,"port":N}.
    answer.insert(answer.size() - 1, ",\"port\":" + std::to_string(room.port()));
    LoopbackServer lobby([&](Conn& conn) {
      std::string line;
      if (conn.ReadLine(line)) conn.Write(answer + "\n");
      conn.Idle(500);
    });
    auto* net = Channel(lobby.port());
    // The inbox is shared by all cases, so arrivals are counted from here.
    std::size_t before = inbox.Size();
    net->JoinCreateRoom([](Json) {}, 2);
    if (c.sent.empty()) {
      // Steps the engine for a while, 30 rounds of up to 5 ms, because a line that must not come
      // can only be waited for.
      for (int i = 0; i < 30; ++i) RunUntil([] { return false; }, 5);
      EXPECT_EQ(inbox.Size(), before) << c.answer;
    } else {
      ASSERT_TRUE(RunUntil([&] { return inbox.Size() == before + 1; })) << c.answer;
      EXPECT_EQ(inbox.Get().back(), c.sent);
      EXPECT_EQ(net->serverPort, room.port());
    }
    engine::Engine::Reset();
  }
}

TEST_F(RoomChannel, UnfinishedRoomCheckNamesTheServerPort) {
  Inbox inbox;
  LoopbackServer lobby([&](Conn& c) {
    std::string line;
    if (!c.ReadLine(line)) return;
    inbox.Add(line);
    c.Write("{\"action\":0,\"port\":4567}\n");
    c.Idle(500);
  });
  auto* net = Channel(lobby.port());
  std::optional<Json> got;
  net->CheckForUnfinishedRoom([&](Json r) { got = r; });
  EXPECT_TRUE(net->checkingUnfinishedRoom);
  ASSERT_TRUE(RunUntil([&] { return got.has_value(); }));
  EXPECT_EQ(inbox.Get()[0], "#12345");
  // The port from the answer is just stored; nothing listens on 4567, and the connection to the
  // lobby is closed.
  EXPECT_EQ(net->serverPort, 4567);
  EXPECT_FALSE(net->socketReady);
}

TEST_F(RoomChannel, ResetByThePeerCallsTheDisconnectHandlerOnce) {
  LoopbackServer room([&](Conn& c) {
    std::string line;
    if (!c.ReadLine(line)) return;
    c.Write("{\"room\":3}\n");
    // The pause lets the client read the join answer first, since a reset can discard data that is
    // still unread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.Abort();
  });
  auto* net = Channel(1);
  int calls = 0;
  net->RegisterDisconnectCB([&] { ++calls; });
  net->JoinCustomRoom([](Json) {}, 3, room.port());
  ASSERT_TRUE(RunUntil([&] { return calls == 1; }, 3000));
  // A handler that fired again on later frames would be caught here.
  for (int i = 0; i < 10; ++i) engine::Engine::Step();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(net->socketReady);
}

TEST_F(RoomChannel, DisconnectDestroysTheChannel) {
  auto* first = MultiplayerNetwork::instance();
  first->Disconnect();
  engine::Engine::Step();
  auto* second = MultiplayerNetwork::instance();
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(MultiplayerNetwork::existing(), second);
  EXPECT_EQ(second->roomID, 0);
}

TEST_F(RoomChannel, UnansweredCommandsDoNotWaitForEver) {
  LoopbackServer lobby([](Conn& c) { c.Idle(3000); });
  auto* net = Channel(lobby.port());
  std::optional<Json> got;
  net->JoinCreateRoom([&](Json r) { got = r; }, 1);
  // 12.9 seconds are within the limit of 13, and 0.2 more pass it.
  engine::Engine::Step(12'900'000);
  EXPECT_FALSE(got);
  engine::Engine::Step(200'000);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Json{{"error", "Time out"}}));
  EXPECT_FALSE(net->socketReady);

  int port;
  {
    LoopbackServer gone([](Conn&) {});
    port = gone.port();
  }
  // Clears the time-out result so that the checks below can only see the second answer.
  got.reset();
  net->JoinCustomRoom([&](Json r) { got = r; }, 2, port);
  EXPECT_FALSE(got);  // never inside the call
  engine::Engine::Step();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Json{{"error", "Disconnected"}}));
}
