// Input orders for the batch sort benchmark.
//
//   make_orders COUNT SEED DIR
//
// Writes COUNT distinct COD words of four codes (one batch of the sort pool
// for COUNT up to about 70,000) to DIR/<order>.cod in each of these orders,
// one word a line with CR LF:
//   shuffled       a fixed random permutation (splitmix64 from SEED)
//   sorted         ascending
//   reversed       descending
//   sawtooth       ascending runs of 1000 words
//   organ_pipe     the even ranks ascending, then the odd ranks descending
//   against_pivot  built by replaying the pivot choice of a quicksort over
//                  pointer blocks (the middle entry, or the last of the
//                  middle block) so that every pivot is the largest word
//                  of its range: each partition then splits off one word.
//                  A radix sort is not to care; a comparison sort would.
// The codes are か..は without っ, which neither /NX nor /NK changes, so
// the file order is the order the sort sees.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "split_mix64.h"

namespace {

constexpr size_t kRefsPerBlock = 4096;
constexpr size_t kInsertionLimit = 15;

// The codes 0x36..0x5A but 0x4E (small tsu), in ascending order.
std::string word_of_rank(size_t rank) {
  static const std::string digits = [] {
    std::string d;
    for (int c = 0x36; c <= 0x5A; ++c) {
      if (c != 0x4E) d.push_back(static_cast<char>(c));
    }
    return d;
  }();
  std::string w(4, ' ');
  for (int k = 3; k >= 0; --k) {
    w[static_cast<size_t>(k)] = digits[rank % digits.size()];
    rank /= digits.size();
  }
  return w;
}

size_t pivot_index(size_t lo, size_t hi) {
  const size_t bl = lo / kRefsPerBlock;
  const size_t bh = (hi - 1) / kRefsPerBlock;
  if (bh <= bl + 1) return lo + (hi - lo) / 2;
  return kRefsPerBlock * ((bl + bh) / 2) + (kRefsPerBlock - 1);
}

// Ranks by line for the order that puts the largest word left at every
// pivot position. With the pivot the largest, Hoare's scans swap it to the
// end of the range and split it off, so the next range is (0, hi - 1).
std::vector<size_t> against_pivot(size_t n) {
  std::vector<size_t> line_at(n);  // the line whose word sits at each position
  for (size_t i = 0; i < n; ++i) line_at[i] = i;
  std::vector<size_t> rank(n, 0);
  size_t next = n;
  size_t hi = n;
  while (hi > 0 && !((hi - 1) / kRefsPerBlock == 0 && hi < kInsertionLimit)) {
    const size_t m = pivot_index(0, hi);
    rank[line_at[m]] = --next;
    std::swap(line_at[m], line_at[hi - 1]);
    --hi;
  }
  for (size_t i = 0; i < hi; ++i) rank[line_at[i]] = --next;
  return rank;
}

bool write_order(const std::string& path, const std::vector<size_t>& rank) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  for (size_t r : rank) std::fprintf(out, "%s\r\n", word_of_rank(r).c_str());
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_orders COUNT SEED DIR\n");
    return 2;
  }
  const size_t n = std::strtoul(argv[1], nullptr, 10);
  SplitMix64 rng{std::strtoull(argv[2], nullptr, 10)};
  const std::string dir = argv[3];
  if (n == 0 || n > 36u * 36 * 36 * 36) {
    std::fprintf(stderr, "make_orders: COUNT must be 1 to %u\n", 36u * 36 * 36 * 36);
    return 2;
  }
  std::vector<std::pair<std::string, std::vector<size_t>>> orders;
  std::vector<size_t> rank(n);
  for (size_t i = 0; i < n; ++i) rank[i] = i;
  orders.push_back({"sorted", rank});
  for (size_t i = 0; i < n; ++i) rank[i] = n - 1 - i;
  orders.push_back({"reversed", rank});
  const size_t runs = (n + 999) / 1000;
  for (size_t i = 0; i < n; ++i) rank[i] = (i % 1000) * runs + i / 1000;
  // The last run may be short: renumber the values densely, keeping order.
  {
    std::vector<std::pair<size_t, size_t>> pairs(n);  // value, line
    for (size_t i = 0; i < n; ++i) pairs[i] = {rank[i], i};
    std::sort(pairs.begin(), pairs.end());
    for (size_t r = 0; r < n; ++r) rank[pairs[r].second] = r;
  }
  orders.push_back({"sawtooth", rank});
  for (size_t i = 0; i < n; ++i) rank[i] = i < (n + 1) / 2 ? 2 * i : 2 * (n - 1 - i) + 1;
  orders.push_back({"organ_pipe", rank});
  orders.push_back({"against_pivot", against_pivot(n)});
  for (size_t i = 0; i < n; ++i) rank[i] = i;
  for (size_t i = n - 1; i > 0; --i) std::swap(rank[i], rank[rng.next() % (i + 1)]);
  orders.push_back({"shuffled", rank});
  for (const auto& [name, ranks] : orders) {
    if (!write_order(dir + "/" + name + ".cod", ranks)) {
      std::fprintf(stderr, "make_orders: cannot write %s/%s.cod\n", dir.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
