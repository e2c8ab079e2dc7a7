// Wire rules of the channels that a peer relies on: how room messages are cut from the stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/line_splitter.h"

using namespace QuorvelConnection;

// A line that broke off leaves an unfinished text behind; the next whole message still arrives
// on its own, and a continuation that completes the unfinished text is still joined to it.
TEST(RoomMessageCutting, WholeMessageAfterABrokenLineStandsOnItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> messages;  // dumped
    int errors;
  } cases[] = {
      {"broken line, then a message", {"{\"a\":\n{\"b\":1}\n"}, {"{\"b\":1}"}, 0},
      {"broken line, message in a later read", {"{\"a\":\r\n", "{\"b\":2}\n"}, {"{\"b\":2}"}, 0},
      {"broken line, unended message", {"{\"a\":\n", "{\"b\":3}"}, {"{\"b\":3}"}, 0},
      {"continuation completes it", {"{\"a\":\n", "1}\n"}, {"{\"a\":1}"}, 0},
      {"two broken lines, then a message", {"{\"a\":\n{\"c\":\n{\"d\":4}\n"}, {"{\"d\":4}"}, 0},
  };
  for (const auto& c : cases) {
    JsonPieceSplitter s;
    std::vector<nlohmann::ordered_json> out;
    int errors = 0;
    for (const auto& r : c.reads) errors += s.Feed(r, out);
    std::vector<std::string> dumped;
    for (auto& m : out) dumped.push_back(m.dump());
    EXPECT_EQ(dumped, c.messages) << c.name;
    EXPECT_EQ(errors, c.errors) << c.name;
  }
}
