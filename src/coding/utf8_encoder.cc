#include "coding/utf8_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "coding/code_tables.h"
#include "coding/encoders.h"
#include "coding/utf8_tables.h"

namespace termsift {

namespace {

constexpr size_t kMaxChars = kMaxUtf8LineChars;
static_assert(2 * kMaxChars <= kMaxLinePiece, "a UTF-8 word fits a Shift-JIS line");

// The block index a combining mark turns a character into, by the
// character's block index; 0 (U+3000, never composed) where it does not
// compose. ワ ヰ ヱ ヲ compose with the voiced mark too, into characters
// Shift-JIS lacks; they are left out, as the line is invalid either way.
struct Compositions {
  std::array<uint8_t, utf8::kBlockSize> voiced{};
  std::array<uint8_t, utf8::kBlockSize> semi_voiced{};
};

constexpr Compositions kCompositions = [] {
  Compositions t;
  // Each voiced kana follows its plain one, each semi-voiced one follows the
  // voiced one; ゔ is the exception.
  constexpr char16_t voiced[] = u"がぎぐげござじずぜぞだぢづでどばびぶべぼ";
  constexpr char16_t semi_voiced[] = u"ぱぴぷぺぽ";
  constexpr char16_t hira_u = u'う';
  constexpr char16_t hira_vu = u'ゔ';
  const auto index = [](char32_t cp) { return static_cast<uint8_t>(cp - utf8::kBlockFirst); };
  const char32_t scripts[] = {0, utf8::kFirstKatakana - utf8::kFirstHiragana};
  for (const char32_t script : scripts) {
    for (size_t i = 0; voiced[i] != 0; ++i) {
      t.voiced[index(voiced[i] + script - 1)] = index(voiced[i] + script);
    }
    for (size_t i = 0; semi_voiced[i] != 0; ++i) {
      t.semi_voiced[index(semi_voiced[i] + script - 2)] = index(semi_voiced[i] + script);
    }
    t.voiced[index(hira_u + script)] = index(hira_vu + script);
  }
  return t;
}();

static_assert(
    [] {
      for (size_t i = 0; i < utf8::kBlockSize; ++i) {
        const uint8_t voiced = kCompositions.voiced[i];
        const uint8_t semi_voiced = kCompositions.semi_voiced[i];
        if (voiced != 0 && utf8::reading_sjis[voiced] == 0) return false;
        if (semi_voiced != 0 && utf8::reading_sjis[semi_voiced] == 0) return false;
      }
      return true;
    }(),
    "every composed character reads as a Shift-JIS one");

// The characters whose code depends on their neighbours: the line is
// converted to its Shift-JIS reading and given to the full-width encoder,
// which holds the rules for ヴ.
int encode_in_context(uint8_t* out, const uint8_t* line, size_t length, ConversionMode mode) {
  uint8_t sjis[2 * kMaxChars + 1];
  size_t size = 0;
  // The block index of the last character while a mark may still compose
  // with it.
  int last = -1;
  for (const uint8_t* p = line; p != line + length; p += 3) {
    if (line + length - p < 3 || p[0] != utf8::kBlockLead) return -1;
    const int index = utf8::block_index(p[1], p[2]);
    if (index < 0) return -1;
    const char32_t cp = utf8::kBlockFirst + static_cast<char32_t>(index);
    if (cp == utf8::kVoicedMark || cp == utf8::kSemiVoicedMark) {
      if (last < 0) return -1;
      const auto& compose =
          cp == utf8::kVoicedMark ? kCompositions.voiced : kCompositions.semi_voiced;
      const uint8_t composed = compose[static_cast<size_t>(last)];
      if (composed == 0) return -1;
      const uint16_t ch = utf8::reading_sjis[composed];
      sjis[size - 2] = static_cast<uint8_t>(ch >> 8);
      sjis[size - 1] = static_cast<uint8_t>(ch & 0xFF);
      last = -1;
      continue;
    }
    const uint16_t ch = utf8::reading_sjis[static_cast<size_t>(index)];
    if (ch == 0 || size == 2 * kMaxChars) return -1;
    sjis[size++] = static_cast<uint8_t>(ch >> 8);
    sjis[size++] = static_cast<uint8_t>(ch & 0xFF);
    last = index;
  }
  sjis[size] = 0;
  // The full-width encoder writes at most one code per two bytes.
  uint8_t codes[kMaxChars + 1];
  const int n = encode_fullwidth_line(codes, sjis, mode);
  if (n < 0) return -1;
  std::memcpy(out, codes, static_cast<size_t>(n) + 1);
  return n;
}

}  // namespace

// One lookup a character; a line with a character whose code depends on its
// neighbours is encoded in context from its start.
int encode_utf8_line(uint8_t* out, const uint8_t* line, size_t length, ConversionMode mode) {
  const std::array<uint8_t, utf8::kBlockSize>& codes = utf8_block_codes[mode.table_index()];
  uint8_t* o = out;
  const uint8_t* const end = line + length;
  const uint8_t* p = line;
  for (; end - p >= 3; p += 3) {
    if (p[0] != utf8::kBlockLead) return -1;
    const int index = utf8::block_index(p[1], p[2]);
    if (index < 0) return -1;
    const uint8_t code = codes[static_cast<size_t>(index)];
    if (code >= code_vu_pending) {
      if (code == code_invalid) return -1;
      return encode_in_context(out, line, length, mode);
    }
    // Every character read so far is a code of its own, and a combining
    // mark still to come would only merge with the last of them.
    if (o == out + kMaxChars) return -1;
    *o++ = code;
  }
  if (p != end) return -1;  // a character cut short, or a stray byte
  *o = 0;
  return static_cast<int>(o - out);
}

// The first byte that starts no character of the block ends the word: a
// line end there ends the line. A character whose code depends on its
// neighbours, or that has none, and anything else where the word ends,
// leave the line to be read as it is.
int encode_utf8_ahead(uint8_t* out, const uint8_t* bytes, size_t max_content, ConversionMode mode,
                      size_t& line_size) {
  const std::array<uint8_t, utf8::kBlockSize>& codes = utf8_block_codes[mode.table_index()];
  const size_t max_chars = std::min(max_content / 3, kMaxChars);
  size_t chars = 0;
  const uint8_t* p = bytes;
  for (; p[0] == utf8::kBlockLead; p += 3, ++chars) {
    if (chars == max_chars) return -1;
    const int index = utf8::block_index(p[1], p[2]);
    if (index < 0) return -1;
    const uint8_t code = codes[static_cast<size_t>(index)];
    if (code >= code_vu_pending) return -1;
    out[chars] = code;
  }
  return end_word_read_ahead(p, 3 * chars, out, chars, line_size);
}

}  // namespace termsift
