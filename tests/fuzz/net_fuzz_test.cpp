// Bytes from the network: line and message splitting under any read boundaries, request forms
// built from any text, and reply lines that are garbage or altered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "net/line_splitter.h"
#include "net/network_manager.h"
#include "net/tcp_form.h"
#include "security/ciphers.h"
#include "tests/fuzz/fuzz_common.h"

namespace fuzz_net {

using namespace QuorvelConnection;

// Mixed into the random text and byte edits of the first three tests. Line ends are among them, so
// one piece of random text can hold several lines; a whole small object is there too, so message
// boundaries turn up inside noise.
const std::vector<std::string> kTokens = {"\n", "\r", "\r\n", "{", "}", "\"", "\\", "17@", "@", "{\"a\":1}", "\n\n"};

// Cuts `s` into random reads, sometimes of one byte, sometimes long.
std::vector<std::string_view> Reads(fuzz::Mutator& m, std::string_view s) {
  // The views point into the caller's text, so it must outlive them. No read is empty, and joined
  // in order they give back `s`; an empty `s` gives no reads.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t n = 1 + m.Below(m.Chance(30) ? 3 : 64);
    out.push_back(s.substr(at, n));
    // substr clamps a read that runs past the end, and the step has to clamp the same way: with 10
    // bytes left and n = 64 the view holds 10 and `at` moves by 10, which ends the loop.
    at += std::min(n, s.size() - at);
  }
  return out;
}

TEST(NetFuzz, LinesDoNotDependOnReadBoundaries) {
  fuzz::Mutator m(5001, kTokens);
  for (int it = 0; it < fuzz::Iterations(3000); ++it) {
    std::string stream;
    // About one piece in five gets no newline and runs into the next, or stays as an unfinished
    // tail.
    for (std::size_t i = 0, n = m.Below(8); i < n; ++i) stream += m.RandomText(40) + (m.Chance(80) ? "\n" : "");
    std::vector<std::string> want;
    // A plain reference splitter over the whole stream: empty lines are dropped, a "\r" stays in
    // its line, and `start` ends just past the last newline. For "a\n\nb" it wants {"a"} and
    // leaves "b" pending.
    std::size_t start = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      if (stream[i] != '\n') continue;
      if (i > start) want.push_back(stream.substr(start, i - start));
      start = i + 1;
    }
    LineSplitter s;
    std::vector<std::string> got;
    for (auto r : Reads(m, stream)) ASSERT_TRUE(s.Feed(r, got));
    EXPECT_EQ(got, want) << "iteration " << it << ": " << fuzz::Show(stream);
    EXPECT_EQ(s.Pending(), stream.substr(start)) << "iteration " << it;
    // EXPECT only records a failure, so this stops at the first bad iteration instead of repeating
    // it for the rest of the loop.
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

TEST(NetFuzz, RoomMessagesDoNotDependOnReadBoundaries) {
  fuzz::Mutator m(5002, kTokens);
  fuzz::JsonMutator<nlohmann::ordered_json> jm(m);
  const nlohmann::ordered_json seed = nlohmann::ordered_json::parse(
      R"({"cmd":"roomList","rooms":[{"id":3,"name":"部屋","players":["甲","乙"]}],"msg":"こんにちは 🙂"})");
  for (int it = 0; it < fuzz::Iterations(1500); ++it) {
    std::string stream;
    for (std::size_t i = 0, n = 1 + m.Below(4); i < n; ++i) {
      // Compact dump escapes line ends inside texts, so the raw ones in the stream are just the
      // separators added below.
      stream += jm.Mutate(seed).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      stream += m.Chance(50) ? "\n" : "\r\n";
    }
    JsonPieceSplitter whole;
    std::vector<nlohmann::ordered_json> want;
    // The expected result comes from the same splitter fed in one read: this checks that cuts
    // change nothing, not that the messages themselves are right.
    const int wantErrors = whole.Feed(stream, want);

    // However the stream is cut into reads, even inside a character or right after a "}" that
    // sits inside a text, the same messages come out.
    JsonPieceSplitter cut;
    std::vector<nlohmann::ordered_json> got;
    int errors = 0;
    std::size_t from = 0;
    for (std::size_t i = 1; i < stream.size(); ++i) {
      const auto c = static_cast<unsigned char>(stream[i]);
      // True when byte i continues a multi-byte character, or follows a "}" or a newline. Such
      // places are cut half the time, others one time in twenty.
      const bool awkward = (c & 0xC0) == 0x80 || stream[i - 1] == '}' || stream[i - 1] == '\n';
      if (m.Chance(awkward ? 50 : 5)) {
        errors += cut.Feed(std::string_view(stream).substr(from, i - from), got);
        from = i;
      }
    }
    // The last piece is never empty, since `from` stays below the stream's size.
    errors += cut.Feed(std::string_view(stream).substr(from), got);
    EXPECT_EQ(got, want) << "iteration " << it << ": " << fuzz::Show(stream);
    EXPECT_EQ(errors, wantErrors);

    // Any other cut, and raw garbage, are taken without a throw.
    JsonPieceSplitter any;
    std::vector<nlohmann::ordered_json> ignored;
    const std::string noisy = m.Mutate(stream);
    for (auto r : Reads(m, noisy)) {
      ASSERT_NO_THROW(any.Feed(r, ignored)) << "iteration " << it;
    }
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

TEST(NetFuzz, FormsHoldTheirFieldsForAnyText) {
  fuzz::Mutator m(5003, kTokens);
  fuzz::JsonMutator<nlohmann::ordered_json> jm(m);
  for (int it = 0; it < fuzz::Iterations(3000); ++it) {
    TcpFormPlain f;
    nlohmann::ordered_json want = nlohmann::ordered_json::object();
    // Once one key or text is not valid UTF-8 this stays false for the iteration: `want` is no
    // longer filled, and only the line framing is checked.
    bool validText = true;
    for (std::size_t i = 0, n = m.Below(6); i < n; ++i) {
      std::string key = m.RandomText(8) + "#" + std::to_string(i);  // distinct keys
      validText &= fuzz::JsonMutator<nlohmann::ordered_json>::ValidUtf8(key);
      switch (m.Below(5)) {
        case 0: {
          std::string v = m.RandomText(30);
          validText &= fuzz::JsonMutator<nlohmann::ordered_json>::ValidUtf8(v);
          f.AddField(key, v);
          if (validText) want[key] = v;
          break;
        }
        case 1: {
          const int v = static_cast<int>(m.rng()());
          f.AddField(key, v);
          if (validText) want[key] = v;
          break;
        }
        case 2: {
          const long long v = static_cast<long long>(m.rng()());
          f.AddField(key, v);
          if (validText) want[key] = v;
          break;
        }
        case 3: {
          double v;
          const std::uint64_t bits = m.rng()();
          // Random bits rather than a random value, so NaN, infinities and subnormals can occur;
          // the form is expected to write the non-finite ones as null.
          std::memcpy(&v, &bits, sizeof v);
          f.AddField(key, v);
          if (validText) want[key] = std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
          break;
        }
        default: {
          nlohmann::ordered_json v = jm.RandomValue();
          f.AddField(key, v);
          if (validText) want[key] = v;
          break;
        }
      }
    }
    const std::string line = f.FinalizeD();
    ASSERT_TRUE(line.ends_with("\n"));
    // The first newline must also be the last byte, so a newline inside a key or value has to come
    // out escaped.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "a field broke the line, iteration " << it << ": " << fuzz::Show(line);
    if (!validText) continue;
    auto back = nlohmann::ordered_json::parse(line, nullptr, false);
    ASSERT_FALSE(back.is_discarded()) << "iteration " << it << ": " << fuzz::Show(line);
    EXPECT_EQ(back, want) << "iteration " << it << ": " << fuzz::Show(line);
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

TEST(NetFuzz, NumbersReadBackAsTheSameDouble) {
  fuzz::Mutator m(5004, {});
  for (int it = 0; it < fuzz::Iterations(20000); ++it) {
    double v;
    const std::uint64_t bits = m.rng()();
    std::memcpy(&v, &bits, sizeof v);
    // Whole numbers of every size: a shift of 60 leaves 0 to 15, while a shift of 0 keeps all 64
    // bits and can be negative.
    if (m.Chance(30)) v = static_cast<double>(static_cast<long long>(bits >> m.Below(64)));
    const std::string text = FormatJsonNumber(v);
    if (!std::isfinite(v)) {
      EXPECT_EQ(text, "null");
      continue;
    }
    auto back = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(back.is_number()) << text;
    // Compared with ==, so -0.0 reading back as 0.0 would pass.
    EXPECT_EQ(back.get<double>(), v) << text;
    if (HasFailure()) FAIL() << "iteration " << it << ": " << text;
  }
}

TEST(NetFuzz, ReplyLinesThatAreNotOursAreRefused) {
  GameSecurity::NodeEncrypt::init();
  fuzz::Mutator m(5005, {"=", "+", "/", "\n", "@", "A"});
  fuzz::JsonMutator<nlohmann::ordered_json> jm(m);
  const nlohmann::ordered_json seed = nlohmann::ordered_json::parse(R"({"array":[{"type":"1001","qty":1}],"idx":4})");
  for (int it = 0; it < fuzz::Iterations(3000); ++it) {
    const auto plain = jm.Mutate(seed);
    const std::string text = plain.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const bool textAltered = m.Chance(20);
    const std::string line = GameSecurity::NodeEncrypt::Encrypt(textAltered ? m.Mutate(text) : text);
    const std::string sent = m.Chance(70) ? m.Mutate(line) : line;
    std::optional<JsonObject> r;
    ASSERT_NO_THROW(r = NetworkManager::ReadReply("fuzz", sent)) << "iteration " << it;
    // An altered line may be refused or still be read; what is required is no throw, and an object
    // whenever something is returned.
    if (r) {
      EXPECT_TRUE(r->is_object()) << "iteration " << it;
    }
    // Compares the lines instead of remembering the 70% draw, because an edit can leave its input
    // unchanged. The object check is needed since a structural edit may replace the root, for
    // example with null.
    if (!textAltered && sent == line && plain.is_object() && text == plain.dump()) {
      ASSERT_TRUE(r.has_value()) << "iteration " << it << ": " << text;
      EXPECT_EQ(*r, plain);
    }
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

TEST(NetFuzz, DeeplyNestedRepliesDoNotExhaustTheStack) {
  GameSecurity::NodeEncrypt::init();
  // Each level is an object holding an array, so 100000 levels make 200000 nested containers in
  // about 1.2 MB of text.
  for (int depth : {100, 100000}) {
    const std::string text = fuzz::DeepJson(depth, "array");
    std::optional<JsonObject> r;
    // Running out of stack would kill the process, so reaching the end of the loop is the real
    // check; whether the reply is accepted is left open.
    ASSERT_NO_THROW(r = NetworkManager::ReadReply("fuzz", GameSecurity::NodeEncrypt::Encrypt(text)));
    JsonPieceSplitter s;
    std::vector<nlohmann::ordered_json> out;
    s.Feed(text + "\n", out);
    TcpFormPlain f;
    // A reply that was accepted also goes through the form, which covers writing the deep tree as
    // well as reading it.
    if (r) f.AddField("reply", *r);
    f.FinalizeD();
  }
}

}  // namespace fuzz_net
