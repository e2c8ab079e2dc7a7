#pragma once
// The gacha rates as the rates panel publishes them, and draws that follow them.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace sandrift::server {

struct PoolDef {
  std::string type;  // "Charater", "Invoked", "Magic", "Weapon"
  int pickup[3] = {0, 0, 0};
  double round1 = 0;  // percent of a character pool's draws that give a character
  double round2 = 0;  // percent of an item pool's draws that give an item of its kind
};

struct Catalogue {
  std::vector<int> characters;  // catalogue order
  std::vector<int> items;
};

struct RateEntry {
  int number;
  double rate;  // percent, as the panel shows it
};

// Every entry the panel lists for the pool, in the panel's order, with its published rate.
std::vector<RateEntry> PublishedRates(const PoolDef& pool, const Catalogue& cat);

// Each pool's published rates as last drawn from, worked out again only when the pool's row or
// the catalogue is not the one they were worked out for: every draw needs them, and on SQLite
// it needs them inside the store's single writer.
class RatesCache {
 public:
  std::shared_ptr<const std::vector<RateEntry>> Get(const PoolDef& pool, const std::shared_ptr<const Catalogue>& cat);

 private:
  struct Entry {
    PoolDef pool;
    std::shared_ptr<const Catalogue> cat;
    std::shared_ptr<const std::vector<RateEntry>> rates;
  };
  std::mutex mu_;
  std::map<std::string, Entry> by_type_;
};

class DrawRandom {
 public:
  virtual ~DrawRandom() = default;
  // Uniform in [0, 1).
  virtual double next() = 0;
};

// The production source: the OpenSSL generator.
class CryptoDrawRandom final : public DrawRandom {
 public:
  double next() override;
};

// Reproducible source for tests.
class SeededDrawRandom final : public DrawRandom {
 public:
  explicit SeededDrawRandom(std::uint64_t seed) : gen_(seed) {}
  double next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(gen_); }

 private:
  std::mt19937_64 gen_;
};

// One draw. Each entry is chosen with probability rate / (sum of rates): when the published
// rates do not add up to 100 (a pool without pick-ups, an empty group) the ratios still hold.
// Returns 0 when nothing can be drawn.
int DrawOne(const std::vector<RateEntry>& rates, DrawRandom& rnd);

}  // namespace sandrift::server
