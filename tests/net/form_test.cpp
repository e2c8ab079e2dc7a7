/*
 * Checks the outgoing JSON forms and the two stream splitters in memory, with no sockets. A form
 * collects fields, FinalizeD closes it into one line, and the tests decipher or parse that line
 * and compare it with literal text. The splitters are fed hand-cut reads through Feed, which
 * appends finished pieces to the caller's vector and holds unfinished text for the next read.
 * SessionKeyIndex() is state shared across tests, so the ones that depend on its value set or
 * clear it first.
 */
#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "net/line_splitter.h"
#include "net/tcp_form.h"
#include "security/ciphers.h"

using namespace QuorvelConnection;
using Json = nlohmann::ordered_json;

namespace {
// Cuts the key index off by its current length, so SessionKeyIndex() must not change between
// FinalizeD and the substr. The line feed stays on the body that goes to Decrypt.
std::string OpenJson(TcpForm& f) {
  std::string line = f.FinalizeD();
  EXPECT_EQ(line.back(), '\n');
  std::string body = line.substr(SessionKeyIndex().size());
  return GameSecurity::NodeEncrypt::Decrypt(body);
}
}  // namespace

TEST(TcpForm, EmptyFormIsAnEmptyObject) {
  SessionKeyIndex().clear();
  TcpForm f;
  std::string line = f.FinalizeD();
  EXPECT_EQ(f.JsonText(), "{}");
  // The two bytes of JSON come out as 24 characters, which is what Base64 makes of 16 bytes (six
  // groups of four), and the extra 1 is the line feed.
  EXPECT_EQ(line.size(), 24u + 1);
  EXPECT_EQ(GameSecurity::NodeEncrypt::Decrypt(line), "{}");
}

TEST(TcpForm, LineStartsWithTheKeyIndex) {
  SessionKeyIndex() = "17@";
  TcpForm f;
  f.AddField("a", 1);
  std::string line = f.FinalizeD();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(line.rfind("17@", 0), 0u);
  EXPECT_EQ(GameSecurity::NodeEncrypt::Decrypt(line.substr(3)), "{\"a\":1}");
  // The index outlives the form, so it is cleared to keep it out of later tests in the same
  // process.
  SessionKeyIndex().clear();
}

// Every text must reach the other side's parser unchanged; the wire form is the usual escape set.
TEST(TcpForm, TextValuesSurviveTheTrip) {
  struct Case {
    std::string value;
    std::string wire;  // the JSON text between the value's quotes
  } cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"ends in backslash\\", "ends in backslash\\\\"},
      {"\\\"", "\\\\\\\""},
      {"line\nfeed", "line\\nfeed"},
      {"cr\rtab\tbs\bff\f", "cr\\rtab\\tbs\\bff\\f"},
      {std::string("nul\x01", 4), "nul\\u0001"},
      {"ünïcødé 漢字 ✓", "ünïcødé 漢字 ✓"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TcpForm f;
    f.AddField("v", c.value);
    std::string text = OpenJson(f);
    EXPECT_EQ(text, "{\"v\":\"" + c.wire + "\"}") << c.value;
    EXPECT_EQ(Json::parse(text)["v"].get<std::string>(), c.value) << c.value;
  }
}

TEST(TcpForm, FieldKindsInCallOrder) {
  TcpForm f;
  f.AddField("game", "g1");
  f.AddField("count", 3);
  // Too large for 32 bits, so a narrowing overload would show up as a different number.
  f.AddField("big", 9000000000LL);
  f.AddField("ratio", 0.25);
  // JSON has no NaN; the field stays in the form with the value null.
  f.AddField("bad", std::nan(""));
  f.AddField("obj", Json{{"x", "a\"b"}, {"y", Json::array({1, 2})}});
  // An object passed without a key gives only its first member to the form, so "second" is absent
  // from the expected text.
  f.AddField(Json{{"first", "only"}, {"second", "dropped"}});
  std::string text = OpenJson(f);
  EXPECT_EQ(text,
            "{\"game\":\"g1\",\"count\":3,\"big\":9000000000,\"ratio\":0.25,\"bad\":null,"
            "\"obj\":{\"x\":\"a\\\"b\",\"y\":[1,2]},\"first\":\"only\"}");
  // Json is the ordered variant, so iteration follows the text; plain nlohmann::json would sort
  // the keys and hide a change of order.
  auto j = Json::parse(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"game", "count", "big", "ratio", "bad", "obj", "first"}));
}

TEST(TcpForm, ObjectValuesWithEscapesStayIntact) {
  Json inner = {{"t", "line\nand \\ slash"}};
  TcpForm f;
  f.AddField("o", inner);
  // Compares parsed values: an object sent as a quoted text, or escaped twice, would not equal the
  // original.
  EXPECT_EQ(Json::parse(OpenJson(f))["o"], inner);
}

TEST(TcpForm, FinalizedFormIsNotAddedTo) {
  TcpForm f;
  f.AddField("a", 1);
  std::string first = f.FinalizeD();
  // The first FinalizeD closed the form, so this field is ignored and the second call returns the
  // same line.
  f.AddField("b", 2);
  EXPECT_EQ(f.FinalizeD(), first);
  EXPECT_EQ(f.JsonText(), "{\"a\":1}");
}

TEST(TcpFormPlain, NotEnciphered) {
  TcpFormPlain f;
  f.AddField("msg", "a\tb");
  f.AddField("idx", 4);
  EXPECT_EQ(f.FinalizeD(), "{\"msg\":\"a\\tb\",\"idx\":4}\n");
}

TEST(TcpFormPlain, KeysAreEscapedLikeTexts) {
  TcpFormPlain f;
  f.AddField(nlohmann::json{{"k\"\n", 1}});
  EXPECT_EQ(f.FinalizeD(), "{\"k\\\"\\n\":1}\n");
}

TEST(LineSplitter, LinesAcrossReads) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> lines;
    // What is left after the last line feed, still waiting for its end. Empty lines produce no
    // entry in lines.
    std::string pending;
  } cases[] = {
      {{"one\ntwo\n"}, {"one", "two"}, ""},
      {{"spl", "it\n"}, {"split"}, ""},
      {{"a\n\n\nb\n"}, {"a", "b"}, ""},
      {{"x\ny"}, {"x"}, "y"},
      {{"\n"}, {}, ""},
  };
  for (const auto& c : cases) {
    LineSplitter s;
    std::vector<std::string> out;
    for (const auto& r : c.reads) s.Feed(r, out);
    EXPECT_EQ(out, c.lines);
    EXPECT_EQ(s.Pending(), c.pending);
  }
}

TEST(LineSplitter, LongLinesJoinedOverlongDropped) {
  LineSplitter s;
  std::vector<std::string> out;
  std::string big(200000, 'Q');
  // 200000 bytes go in as three reads of 65536 and one of 3392; no line may come out before the
  // line feed below.
  for (std::size_t off = 0; off < big.size(); off += 65536) s.Feed(std::string_view(big).substr(off, 65536), out);
  s.Feed("\n", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], big);

  out.clear();
  std::string chunk(1 << 20, 'Z');
  bool ok = true;
  // Nine chunks of 1 MiB without a line feed pass the length limit, and some Feed must report it.
  // Feed stands left of && so that it still runs once ok is false.
  for (int i = 0; i < 9; ++i) ok = s.Feed(chunk, out) && ok;
  EXPECT_FALSE(ok);
  s.Feed("tail\nnext\n", out);
  // None of the dropped text may remain in front of "tail", and the splitter goes on working after
  // the drop.
  EXPECT_EQ(out, (std::vector<std::string>{"tail", "next"}));
}

TEST(JsonPieceSplitter, MessagesAcrossReads) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> messages;  // dumped
    // Sum of what Feed returns over the reads. Plain noise and an empty object give neither a
    // message nor an error, while "{oops}" counts as one.
    int errors;
  } cases[] = {
      {{"{\"a\":1}\n{\"b\":2}\r\n"}, {"{\"a\":1}", "{\"b\":2}"}, 0},
      {{"{\"a\":", "1}\n"}, {"{\"a\":1}"}, 0},
      {{"{\"a\":1,", "\"b\":2", "}"}, {"{\"a\":1,\"b\":2}"}, 0},
      {{"noise\n{\"ok\":true}\n"}, {"{\"ok\":true}"}, 0},
      {{"{\"t\":\"\xE6\xBC", "\xA2\"}\n"}, {"{\"t\":\"\xE6\xBC\xA2\"}"}, 0},
      {{"{oops}\n{\"n\":3}\n"}, {"{\"n\":3}"}, 1},
      // A read that ends right after a "}" inside a text, or inside a line that is no message.
      {{"{\"t\":\"}", "x\"}\n"}, {"{\"t\":\"}x\"}"}, 0},
      {{"[", "{},[]]\n{\"n\":1}\n"}, {"{\"n\":1}"}, 0},
      {{"{oops}", "\n{\"n\":3}\n"}, {"{\"n\":3}"}, 1},
      // A line that broke off leaves an unfinished text behind; the next whole message still
      // arrives on its own, and a continuation that completes the unfinished text is joined.
      {{"{\"a\":\n{\"b\":1}\n"}, {"{\"b\":1}"}, 0},
      {{"{\"a\":\r\n", "{\"b\":2}\n"}, {"{\"b\":2}"}, 0},
      {{"{\"a\":\n", "{\"b\":3}"}, {"{\"b\":3}"}, 0},
      {{"{\"a\":\n", "1}\n"}, {"{\"a\":1}"}, 0},
      {{"{\"a\":\n{\"c\":\n{\"d\":4}\n"}, {"{\"d\":4}"}, 0},
      {{"{}\n"}, {}, 0},
  };
  for (const auto& c : cases) {
    JsonPieceSplitter s;
    std::vector<nlohmann::ordered_json> out;
    int errors = 0;
    for (const auto& r : c.reads) errors += s.Feed(r, out);
    std::vector<std::string> dumped;
    for (auto& m : out) dumped.push_back(m.dump());
    EXPECT_EQ(dumped, c.messages) << c.reads[0];
    EXPECT_EQ(errors, c.errors) << c.reads[0];
  }
}

// However a stream is cut into reads, the same messages come out.
TEST(Splitters, ReadBoundariesDoNotMatter) {
  std::string stream;
  // The text grows from 0 to 273 x's and every third line ends in "\r\n", so small reads can cut
  // inside a multi-byte character or between the two end bytes.
  for (int i = 0; i < 40; ++i)
    stream += "{\"n\":" + std::to_string(i) + ",\"t\":\"漢字 ✓ " + std::string(static_cast<std::size_t>(i * 7), 'x') +
              "\"}" + (i % 3 ? "\n" : "\r\n");
  std::vector<nlohmann::ordered_json> whole;
  JsonPieceSplitter one;
  // The stream fed in a single read is the reference for all rounds; the count of 40 guards
  // against comparing with an incomplete one.
  ASSERT_EQ(one.Feed(stream, whole), 0);
  ASSERT_EQ(whole.size(), 40u);
  std::vector<std::string> whole_lines;
  LineSplitter lines_one;
  lines_one.Feed(stream, whole_lines);

  // The fixed seed gives the same cuts on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    JsonPieceSplitter js;
    LineSplitter ls;
    std::vector<nlohmann::ordered_json> got;
    std::vector<std::string> got_lines;
    for (std::size_t off = 0; off < stream.size();) {
      // Reads are 1 to 23 bytes long, never 0, so off always advances; the min trims the last one
      // to the end of the stream.
      std::size_t n = std::min<std::size_t>(stream.size() - off, 1 + rng() % 23);
      EXPECT_EQ(js.Feed(std::string_view(stream).substr(off, n), got), 0);
      ls.Feed(std::string_view(stream).substr(off, n), got_lines);
      off += n;
    }
    EXPECT_EQ(got, whole) << "round " << round;
    EXPECT_EQ(got_lines, whole_lines) << "round " << round;
  }
}
