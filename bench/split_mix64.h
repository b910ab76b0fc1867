// The random generator of the benchmark's inputs: fixed, seeded, and the
// same on every machine, so that every run sorts the same bytes.
#ifndef TERMSIFT_BENCH_SPLIT_MIX64_H_
#define TERMSIFT_BENCH_SPLIT_MIX64_H_

#include <cstdint>

struct SplitMix64 {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // An index below n, from the top 32 bits of one draw (n < 2^32).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * uint64_t{n}) >> 32); }
};

#endif  // TERMSIFT_BENCH_SPLIT_MIX64_H_
