#include "coding/encoders.h"

#include <array>

#include "coding/code_tables.h"

namespace termsift {

namespace {

constexpr uint8_t kSymbolLead = 0x81;
constexpr uint8_t kLongVowelTrail = 0x5B;  // ー

// ヴ has no code of its own while small kana are crossed: a crossword grid
// spells it with the ば row, and which syllable it is depends on the next
// character. These are the followers that merge with it; after any other
// character ヴ stands alone as ぶ (ブ under /NK).
struct VuSyllable {
  uint8_t kata_trail;  // the small katakana follower, after lead 0x83
  uint8_t hira_trail;  // the small hiragana follower, after lead 0x82
  uint8_t cod_follower;  // the small katakana follower as a COD byte
  uint8_t hira[2];     // the syllable's codes in hiragana, second 0 if unused
  uint8_t kata[2];     // and in katakana
};

constexpr VuSyllable make_syllable(uint8_t kata_trail, uint8_t hira_trail,
                                   uint16_t first, uint16_t second) {
  using code_set::code_of_char;
  using code_set::katakana_of;
  return VuSyllable{
      kata_trail,
      hira_trail,
      code_of_char(static_cast<uint16_t>((kKataLead << 8) | kata_trail)),
      {code_of_char(first), second == 0 ? uint8_t{0} : code_of_char(second)},
      {code_of_char(katakana_of(first)),
       second == 0 ? uint8_t{0} : code_of_char(katakana_of(second))},
  };
}

constexpr std::array<VuSyllable, 7> kVuSyllables = {
    make_syllable(0x40, 0x9F, 0x82CE, 0),       // ァ ぁ: ば
    make_syllable(0x42, 0xA1, 0x82D1, 0),       // ィ ぃ: び
    make_syllable(0x46, 0xA5, 0x82D7, 0),       // ェ ぇ: べ
    make_syllable(0x48, 0xA7, 0x82DA, 0),       // ォ ぉ: ぼ
    make_syllable(0x83, 0xE1, 0x82D1, 0x82E2),  // ャ ゃ: びや
    make_syllable(0x85, 0xE3, 0x82D1, 0x82E4),  // ュ ゅ: びゆ
    make_syllable(0x87, 0xE5, 0x82D1, 0x82E6),  // ョ ょ: びよ
};

constexpr uint8_t kLoneVuHira = code_set::code_of_char(0x82D4);  // ぶ
constexpr uint8_t kLoneVuKata = code_set::code_of_char(0x8375);  // ブ

// Runs only after a ヴ, so a scan of seven entries costs nothing.
const VuSyllable* vu_syllable_after(uint8_t lead, uint8_t trail) {
  for (const VuSyllable& s : kVuSyllables) {
    if ((lead == kKataLead && trail == s.kata_trail) ||
        (lead == kHiraLead && trail == s.hira_trail)) {
      return &s;
    }
  }
  return nullptr;
}

const VuSyllable* vu_syllable_after_code(uint8_t follower) {
  for (const VuSyllable& s : kVuSyllables) {
    if (follower == s.cod_follower) return &s;
  }
  return nullptr;
}

uint8_t* put_syllable(uint8_t* out, const VuSyllable& s, bool katakana) {
  const uint8_t* codes = katakana ? s.kata : s.hira;
  *out++ = codes[0];
  if (codes[1] != 0) *out++ = codes[1];
  return out;
}

constexpr bool ends_line(uint8_t byte) { return byte == '\n' || byte == 0; }

// hira_table and kata_table spread over every trail byte of the two kana
// rows, code_invalid outside their ranges: one lookup decides a kana.
using KanaRows = std::array<std::array<std::array<uint8_t, 256>, 2>, 4>;
constexpr KanaRows kKanaRows = [] {
  KanaRows rows{};
  for (size_t mode = 0; mode < 4; ++mode) {
    for (size_t trail = 0; trail < 256; ++trail) {
      rows[mode][0][trail] =
          trail >= kHiraTrailFirst && trail <= kHiraTrailLast
              ? hira_table[mode >> 1][trail - kHiraTrailFirst]
              : code_invalid;
      rows[mode][1][trail] =
          trail >= kKataTrailFirst && trail <= kKataTrailLast
              ? kata_table[mode][trail - kKataTrailFirst]
              : code_invalid;
    }
  }
  return rows;
}();

}  // namespace

// Any line: every rule, ヴ included.
int encode_fullwidth_general(uint8_t* out, const uint8_t* line, int conv_mode) {
  const std::array<uint8_t, kHiraCount>& hira = hira_table[conv_mode >> 1];
  const std::array<uint8_t, kKataCount>& kata = kata_table[conv_mode];
  const bool no_kana_fold = (conv_mode & 1) != 0;
  const uint8_t lone_vu = no_kana_fold ? kLoneVuKata : kLoneVuHira;
  uint8_t* o = out;
  bool vu_pending = false;
  // The byte after a lead byte is its trail byte even when it ends the line;
  // no accepted trail byte is '\n' or NUL, so such a line is rejected before
  // anything past its end is read.
  for (const uint8_t* p = line; !ends_line(*p); p += 2) {
    const uint8_t lead = p[0];
    const uint8_t trail = p[1];
    if (vu_pending) {
      vu_pending = false;
      if (const VuSyllable* s = vu_syllable_after(lead, trail)) {
        // A small hiragana after ヴ gives a hiragana syllable even under /NK.
        o = put_syllable(o, *s, no_kana_fold && lead == kKataLead);
        continue;
      }
      *o++ = lead == kHiraLead ? kLoneVuHira : lone_vu;
    }
    switch (lead) {
      case kHiraLead: {
        if (trail < kHiraTrailFirst || trail > kHiraTrailLast) return -1;
        const uint8_t code = hira[trail - kHiraTrailFirst];
        if (code == code_invalid) return -1;
        *o++ = code;
        break;
      }
      case kKataLead: {
        if (trail < kKataTrailFirst || trail > kKataTrailLast) return -1;
        const uint8_t code = kata[trail - kKataTrailFirst];
        if (code == code_vu_pending) {
          vu_pending = true;
        } else if (code == code_invalid) {
          return -1;
        } else {
          *o++ = code;
        }
        break;
      }
      case kSymbolLead:
        if (trail != kLongVowelTrail) return -1;
        *o++ = kCodeLongVowel;
        break;
      default:  // ASCII, half-width katakana, any other Shift-JIS row
        return -1;
    }
  }
  if (vu_pending) *o++ = lone_vu;
  *o = 0;
  return static_cast<int>(o - out);
}

// Most lines hold only kana that are codes of their own and the long-vowel
// mark: those take one lookup a character. Anything else (ヴ, or a byte
// that is no kana) sends the line to the general encoder from its start.
int encode_fullwidth_line(uint8_t* out, const uint8_t* line, int conv_mode) {
  const auto& rows = kKanaRows[conv_mode];
  uint8_t* o = out;
  for (const uint8_t* p = line;; p += 2) {
    const uint8_t lead = p[0];
    const auto row = static_cast<unsigned>(lead - kHiraLead);
    if (row < 2) {
      const uint8_t code = rows[row][p[1]];
      if (code < code_vu_pending) {
        *o++ = code;
        continue;
      }
      if (code == code_invalid) return -1;
    } else if (lead == kSymbolLead && p[1] == kLongVowelTrail) {
      *o++ = kCodeLongVowel;
      continue;
    } else if (ends_line(lead)) {
      *o = 0;
      return static_cast<int>(o - out);
    }
    return encode_fullwidth_general(out, line, conv_mode);
  }
}

// After ヴ this encoder differs from the full-width one in two ways: only
// the seven small katakana codes merge with ヴ (a small hiragana code such as
// 0x23 does not), and under /NK a lone ヴ is ブ whatever follows, where the
// full-width encoder writes ぶ before a hiragana. Both are kept on purpose:
// the code words of existing COD-form dictionaries depend on them.
int encode_cod_line(uint8_t* out, const uint8_t* line, int conv_mode) {
  uint8_t* o = out;
  const uint8_t* p = line;
  if (conv_mode == 3) {
    // Nothing is folded or crossed, so every byte already is its own code.
    while (!ends_line(*p)) *o++ = *p++;
    *o = 0;
    return static_cast<int>(o - out);
  }
  const std::array<uint8_t, 256>& remap = code_remap[conv_mode];
  const bool no_kana_fold = (conv_mode & 1) != 0;
  const uint8_t lone_vu = no_kana_fold ? kLoneVuKata : kLoneVuHira;
  bool vu_pending = false;
  for (; !ends_line(*p); ++p) {
    const uint8_t byte = *p;
    if (vu_pending) {
      vu_pending = false;
      // The raw byte decides: in mode 0 the remapped ァ is already あ.
      if (const VuSyllable* s = vu_syllable_after_code(byte)) {
        o = put_syllable(o, *s, no_kana_fold);
        continue;
      }
      *o++ = lone_vu;
    }
    const uint8_t code = remap[byte];
    if (code == code_vu_pending) {
      vu_pending = true;
    } else if (code == code_invalid) {
      return -1;
    } else {
      *o++ = code;
    }
  }
  if (vu_pending) *o++ = lone_vu;
  *o = 0;
  return static_cast<int>(o - out);
}

}  // namespace termsift
