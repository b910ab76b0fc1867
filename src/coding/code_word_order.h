// The dictionary order of code words: unsigned bytes, a proper prefix first.
// Inline byte loops: the words are short, and a library call per comparison
// costs more than the comparison itself in the sort and the merges.
#ifndef TERMSIFT_CODING_CODE_WORD_ORDER_H_
#define TERMSIFT_CODING_CODE_WORD_ORDER_H_

#include <cstddef>
#include <cstdint>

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
inline int compare_words(const uint8_t* a, size_t la, const uint8_t* b, size_t lb) {
  const size_t common = la < lb ? la : lb;
  for (size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return (la > lb) - (la < lb);
}

}  // namespace termsift

#endif  // TERMSIFT_CODING_CODE_WORD_ORDER_H_
