// Cost of turning a request form into a line and a reply line back into an object, for a
// request of about 1 KiB.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "net/tcp_form.h"
#include "security/ciphers.h"

namespace {

// The filler values come to 64 + 12 × 60 = 784 characters; names, punctuation and the short fields
// make up the rest. Both benchmarks take their form from here, so their figures describe the same
// request.
QuorvelConnection::TcpForm KiBForm() {
  QuorvelConnection::TcpForm form;
  form.AddField("game", "sandrift");
  form.AddField("accessToken", std::string(64, 't'));
  for (int i = 0; i < 12; ++i) form.AddField("field" + std::to_string(i), std::string(60, static_cast<char>('a' + i)));
  form.AddField("url", "gacha");
  form.AddField("idx", 42);
  return form;
}

void BM_FinalizeAndEncrypt(benchmark::State& state) {
  GameSecurity::NodeEncrypt::init();
  QuorvelConnection::SessionKeyIndex() = "17@";
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each pass finalises a new form, and building it stays off the clock.
    state.PauseTiming();
    auto form = KiBForm();
    state.ResumeTiming();
    std::string line = form.FinalizeD();
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.counters["line_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FinalizeAndEncrypt)->Unit(benchmark::kMicrosecond);

void BM_DecryptAndParse(benchmark::State& state) {
  GameSecurity::NodeEncrypt::init();
  auto form = KiBForm();
  // Called for what it does to the form: the returned line is dropped, and JsonText is read
  // afterwards.
  form.FinalizeD();
  // Encrypted once, before the loop, so the timed part is decryption and parsing alone. The line
  // feed stays on, so Decrypt is given a whole line.
  std::string reply = GameSecurity::NodeEncrypt::Encrypt(form.JsonText()) + "\n";
  for (auto _ : state) {
    auto j = nlohmann::ordered_json::parse(GameSecurity::NodeEncrypt::Decrypt(reply));
    benchmark::DoNotOptimize(j);
  }
  state.counters["json_bytes"] = static_cast<double>(form.JsonText().size());
}
BENCHMARK(BM_DecryptAndParse)->Unit(benchmark::kMicrosecond);

}  // namespace
