/*
 * Converts text one character at a time, with the Unicode code point as the pivot between
 * encodings. transcode alternates decode, which yields a code point and the bytes it took, with
 * encode, which appends that code point in the target form. What cannot be read travels between
 * them as kNoChar. EUC-JP takes a further step through Shift-JIS codes, so that both share the
 * code page 932 tables.
 */
#include "coding/transcode.h"

#include <algorithm>
#include <iterator>

#include "base/utf8_sequence.h"
#include "coding/euc_jp.h"

namespace termsift {

namespace {

#include "coding/cp932_tables.inc"
#include "coding/jisx0212_tables.inc"

constexpr char32_t kNoChar = 0;
constexpr char32_t kHalfWidthFirst = 0xFF61;  // ｡, Shift-JIS 0xA1
constexpr char32_t kHalfWidthLast = 0xFF9F;   // ﾟ, Shift-JIS 0xDF

// The Unicode character of the Shift-JIS double-byte character `lead`
// `trail`, or kNoChar.
char32_t unicode_of_double(uint8_t lead, uint8_t trail) {
  if (trail < 0x40 || trail > 0xFC) return kNoChar;
  int row = -1;
  if (lead >= 0x81 && lead <= 0x9F) row = lead - 0x81;
  // The second lead range continues the rows of the first: 0x9F is row 30 and 0xE0 is row 31, with
  // no gap for the bytes between.
  if (lead >= 0xE0 && lead <= 0xFC) row = lead - 0xE0 + 0x1F;
  return row < 0 ? kNoChar : char32_t{kCp932Unicode[row][trail - 0x40]};
}

// The Shift-JIS double-byte character of `cp`, or 0.
uint16_t double_of_unicode(char32_t cp) {
  const auto* end = std::end(kUnicodeCp932);
  // The binary search needs the table sorted by its first column. Comparing as char32_t keeps a
  // `cp` above U+FFFF from being cut down to a wrong match: it runs to the end and gives 0.
  const auto* found =
      std::lower_bound(std::begin(kUnicodeCp932), end, cp,
                       [](const uint16_t(&pair)[2], char32_t c) { return pair[0] < c; });
  return found != end && (*found)[0] == cp ? (*found)[1] : 0;
}

// The row and cell bytes of the JIS X 0212 character `cp`, or 0.
uint16_t supplement_of_unicode(char32_t cp) {
  const auto* end = std::end(kUnicodeJisX0212);
  const auto* found =
      std::lower_bound(std::begin(kUnicodeJisX0212), end, cp,
                       [](const uint16_t(&pair)[2], char32_t c) { return pair[0] < c; });
  return found != end && (*found)[0] == cp ? (*found)[1] : 0;
}

// Whether the EUC-JP row of `lead` holds JIS X 0208 characters: rows 1..8
// (symbols, kana, Greek, Cyrillic, box drawing) and 16..84 (the kanji).
// Code page 932 puts its extensions (NEC's row 13, IBM's in rows 89..92)
// where EUC-JP has none.
constexpr bool is_jisx0208_row(uint8_t lead) {
  // A lead below 0xA1 gives a row of 0 or less and is refused; 0xAD is row 13, also refused.
  const int row = lead - 0xA0;
  return (row >= 1 && row <= 8) || (row >= 16 && row <= 84);
}

// One character read: its code point (kNoChar for none) and its bytes.
struct Decoded {
  char32_t cp;
  size_t size;
};

// Needs at least one available byte. The size returned is never 0, which is what lets the loop in
// transcode end.
Decoded decode(const uint8_t* p, size_t available, DictionaryForm from) {
  const uint8_t lead = p[0];
  if (lead < 0x80) return {lead, 1};
  switch (from) {
    case DictionaryForm::kUtf8: {
      const size_t size = utf8_sequence_length(p, available);
      return size == 0 ? Decoded{kNoChar, 1} : Decoded{utf8_code_point(p, size), size};
    }
    case DictionaryForm::kEucJp: {
      const size_t size = euc_jp::sequence_length(p, available);
      if (size == 0) return {kNoChar, 1};
      if (lead == euc_jp::kHalfWidthLead) return {kHalfWidthFirst + (p[1] - 0xA1), 2};
      if (lead == euc_jp::kSupplementLead) {
        return {char32_t{kJisX0212Unicode[p[1] - 0xA1][p[2] - 0xA1]}, 3};
      }
      // Both bytes are consumed, so an extension character shows as one '?' and not two.
      if (!is_jisx0208_row(lead)) return {kNoChar, 2};
      const uint16_t ch = euc_jp::sjis_of(lead, p[1]);
      return {unicode_of_double(static_cast<uint8_t>(ch >> 8), static_cast<uint8_t>(ch)), 2};
    }
    case DictionaryForm::kFullWidth:
    case DictionaryForm::kCod:
      if (lead >= 0xA1 && lead <= 0xDF) return {kHalfWidthFirst + (lead - 0xA1), 1};
      if (available >= 2 && ((lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0)) {
        const char32_t cp = unicode_of_double(lead, p[1]);
        if (cp != kNoChar) return {cp, 2};
      }
      // Only the lead is dropped, so the next byte is read afresh: 0x82 0x20 gives '?' and then
      // the space.
      return {kNoChar, 1};
  }
  return {kNoChar, 1};
}

void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void encode(std::string& out, char32_t cp, DictionaryForm to) {
  if (cp == kNoChar) {
    out += '?';
    return;
  }
  if (to == DictionaryForm::kUtf8 || cp < 0x80) {
    put_utf8(out, cp);
    return;
  }
  const bool euc = to == DictionaryForm::kEucJp;
  // Handled ahead of the double-byte lookup, as these take one byte in Shift-JIS: U+FF71 becomes
  // 0xB1, with a lead byte before it in EUC-JP.
  if (cp >= kHalfWidthFirst && cp <= kHalfWidthLast) {
    if (euc) out += static_cast<char>(euc_jp::kHalfWidthLead);
    out += static_cast<char>(0xA1 + (cp - kHalfWidthFirst));
    return;
  }
  uint16_t ch = double_of_unicode(cp);
  if (euc && ch != 0) ch = euc_jp::of_sjis(ch);
  // A character without a JIS X 0208 code, or whose code page 932 code lands in an extension row,
  // may still be in JIS X 0212.
  if (euc && (ch == 0 || !is_jisx0208_row(static_cast<uint8_t>(ch >> 8)))) {
    ch = supplement_of_unicode(cp);
    // Written only once a code is found, so that no stray lead byte precedes the '?'.
    if (ch != 0) out += static_cast<char>(euc_jp::kSupplementLead);
  }
  if (ch == 0) {
    out += '?';
    return;
  }
  out += static_cast<char>(ch >> 8);
  out += static_cast<char>(ch & 0xFF);
}

}  // namespace

// `text` must not point into `out`, whose buffer can move as it grows.
void transcode(const uint8_t* text, size_t size, DictionaryForm from, DictionaryForm to,
               std::string& out) {
  for (size_t at = 0; at < size;) {
    const Decoded d = decode(text + at, size - at, from);
    encode(out, d.cp, to);
    at += std::min(d.size, size - at);
  }
}

}  // namespace termsift
