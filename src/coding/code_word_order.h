// The dictionary order of code words: unsigned bytes, a proper prefix first.
// Inline loops: the words are short, and a library call per comparison
// costs more than the comparison itself in the sort and the merges.
#ifndef TERMSIFT_CODING_CODE_WORD_ORDER_H_
#define TERMSIFT_CODING_CODE_WORD_ORDER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace termsift {

// True when NUL-terminated word a sorts strictly before b.
inline bool word_before(const char* a, const char* b) {
  const auto* p = reinterpret_cast<const uint8_t*>(a);
  const auto* q = reinterpret_cast<const uint8_t*>(b);
  while (*p == *q && *p != 0) {
    ++p;
    ++q;
  }
  return *p < *q;
}

// <0, 0 or >0 as word a (of la codes) sorts before, with or after b.
// Eight codes a step where both words have them, the last step ending at
// the shorter word's end: words a merge puts side by side share their
// first codes, and a loop of a code a step ends at a place no branch
// predictor guesses. Nothing past either word is read.
inline int compare_words(const uint8_t* a, size_t la, const uint8_t* b, size_t lb) {
  const size_t common = la < lb ? la : lb;
  if (common >= 8) {
    for (size_t i = 0;; i += 8) {
      // The last step overlaps the one before rather than read past.
      const size_t at = i + 8 <= common ? i : common - 8;
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + at, 8);
      std::memcpy(&y, b + at, 8);
      if (x != y) {
        // Big-endian, the first code is the most significant: the larger
        // number is the later word.
        if constexpr (std::endian::native == std::endian::little) {
          x = __builtin_bswap64(x);
          y = __builtin_bswap64(y);
        }
        return x < y ? -1 : 1;
      }
      if (at + 8 >= common) break;
    }
  } else {
    for (size_t i = 0; i < common; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
  }
  return (la > lb) - (la < lb);
}

}  // namespace termsift

#endif  // TERMSIFT_CODING_CODE_WORD_ORDER_H_
