/*
 * Computes the chance of each entry in a gacha pool, caches the list per pool type, and picks an
 * entry by weight. RatesCache::Get calls PublishedRates on a miss, and DrawOne takes such a list
 * with a random source. Cached lists are shared and const, so a caller can go on using one after
 * the cache has replaced it.
 */
#include "accountd/draw.h"

#include <algorithm>
#include <cstring>

#include "security/crypto.h"

namespace sandrift::server {

namespace detail_draw {
bool IsPickup(const PoolDef& p, int n) {
  // Zero marks an unused pick-up slot, so it never matches.
  return n != 0 && (p.pickup[0] == n || p.pickup[1] == n || p.pickup[2] == n);
}
}  // namespace detail_draw

std::vector<RateEntry> PublishedRates(const PoolDef& pool, const Catalogue& cat) {
  using detail_draw::IsPickup;
  std::vector<int> picks;
  for (int n : pool.pickup)
    if (n != 0) picks.push_back(n);
  const double P = static_cast<double>(picks.size());
  // With two picks, a round1 of 10 and 12 characters, the picks share 30% of the 10, or 1.5 each,
  // and the ten others get 0.7 each. Without picks this is still 0.1, and that part goes to
  // nobody.
  const double share = (P * 10 + 10) / 100.0;
  std::vector<RateEntry> out;

  if (pool.type == "Charater") {
    const double R = pool.round1;
    for (int n : picks) out.push_back({n, R * (P * 10 + 10) / 100.0 / P});
    const double C = static_cast<double>(cat.characters.size());
    for (int n : cat.characters)
      if (!IsPickup(pool, n)) out.push_back({n, R * (1 - share) / (C - P)});
    std::vector<int> items;
    for (int n : cat.items)
      if (!IsPickup(pool, n)) items.push_back(n);
    // Items are listed by number, while characters keep catalogue order.
    std::sort(items.begin(), items.end());
    const double I = static_cast<double>(cat.items.size());
    for (int n : items) out.push_back({n, (100 - R) / I});
    return out;
  }

  const double R = pool.round2;
  int lo = 0, hi = 0;
  if (pool.type == "Invoked") { lo = 5000; hi = 6000; }
  else if (pool.type == "Magic") { lo = 3000; hi = 4000; }
  else if (pool.type == "Weapon") { lo = 1000; hi = 2000; }
  for (int n : picks) out.push_back({n, R * (P * 10 + 10) / 100.0 / P});
  std::vector<int> kind;
  for (int n : cat.items)
    if (n > lo && n < hi && !IsPickup(pool, n)) kind.push_back(n);
  for (int n : kind) out.push_back({n, R * (1 - share) / static_cast<double>(kind.size())});
  std::vector<int> groups[3];  // 召喚, 魔法, 武具
  for (int n : cat.items) {
    if (IsPickup(pool, n) || (n > lo && n < hi)) continue;
    if (n >= 5001 && n <= 5999) groups[0].push_back(n);
    else if (n >= 3001 && n <= 3999) groups[1].push_back(n);
    else if (n >= 1001 && n <= 1999) groups[2].push_back(n);
  }
  // The pool's own kind was skipped above, so for a known type two groups can remain, each with
  // half the rest: a round2 of 60 gives each 20, split evenly among its items.
  for (auto& g : groups)
    for (int n : g) out.push_back({n, (100 - R) * 0.5 / static_cast<double>(g.size())});
  return out;
}

std::shared_ptr<const std::vector<RateEntry>> RatesCache::Get(const PoolDef& pool,
                                                                const std::shared_ptr<const Catalogue>& cat) {
  // The catalogue is compared by pointer, so a reloaded one misses even if equal. The entry keeps
  // its catalogue alive, so a new one cannot reuse that address. The type is already matched by
  // the map key.
  auto same = [&](const Entry& e) {
    return e.cat == cat && e.pool.pickup[0] == pool.pickup[0] && e.pool.pickup[1] == pool.pickup[1] &&
           e.pool.pickup[2] == pool.pickup[2] && e.pool.round1 == pool.round1 && e.pool.round2 == pool.round2;
  };
  {
    std::lock_guard lk(mu_);
    auto it = by_type_.find(pool.type);
    if (it != by_type_.end() && same(it->second)) return it->second.rates;
  }
  // Computed outside the lock, so a miss does not hold up other pools. Two threads may both
  // compute the list, and the later one's entry stays.
  auto rates = std::make_shared<const std::vector<RateEntry>>(PublishedRates(pool, *cat));
  std::lock_guard lk(mu_);
  by_type_[pool.type] = Entry{pool, cat, rates};
  return rates;
}

double CryptoDrawRandom::next() {
  std::string b = GameSecurity::RandomBytes(8);
  std::uint64_t v;
  std::memcpy(&v, b.data(), 8);
  // The top 53 bits, as many as a double holds exactly, divided by 2^53 give a value that never
  // reaches 1.
  return static_cast<double>(v >> 11) * (1.0 / 9007199254740992.0);
}

int DrawOne(const std::vector<RateEntry>& rates, DrawRandom& rnd) {
  double total = 0;
  for (const auto& e : rates)
    if (e.rate > 0) total += e.rate;
  if (total <= 0) return 0;
  // With rates 1 and 3, a random 0.5 gives x = 2: the first entry takes 1 off, and the remaining 1
  // falls within the second.
  double x = rnd.next() * total;
  int last = 0;
  for (const auto& e : rates) {
    if (e.rate <= 0) continue;
    last = e.number;
    if (x < e.rate) return e.number;
    x -= e.rate;
  }
  return last;  // rounding at the very end of the range
}

}  // namespace sandrift::server
