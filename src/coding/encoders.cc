#include "coding/encoders.h"

#include <array>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>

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
  uint8_t kata_trail;    // the small katakana follower, after lead 0x83
  uint8_t hira_trail;    // the small hiragana follower, after lead 0x82
  uint8_t cod_follower;  // the small katakana follower as a COD byte
  uint8_t hira[2];       // the syllable's codes in hiragana, second 0 if unused
  uint8_t kata[2];       // and in katakana
};

constexpr VuSyllable make_syllable(uint8_t kata_trail, uint8_t hira_trail, uint16_t first,
                                   uint16_t second) {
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

// What one character (lead byte and trail byte) of a full-width line gives
// in a mode: its code, code_vu_pending or code_invalid. One lookup decides
// every character but ヴ. Built on first use for the mode in use only: the
// table is 64 KiB, too large to compute at compile time. It is indexed by
// the character's two bytes as a little-endian number, so that on the
// usual machines the index is one two-byte load.
using PairTable = std::array<uint8_t, 65536>;

constexpr size_t pair_index(const uint8_t* ch) { return size_t{ch[0]} | (size_t{ch[1]} << 8); }

std::unique_ptr<const PairTable> build_pair_table(ConversionMode mode) {
  const size_t row = mode.table_index();
  auto table = std::make_unique<PairTable>();
  for (size_t lead = 0; lead < 256; ++lead) {
    for (size_t trail = 0; trail < 256; ++trail) {
      uint8_t code = code_invalid;
      if (lead == kHiraLead && trail >= kHiraTrailFirst && trail <= kHiraTrailLast) {
        code = hira_table[row / 2][trail - kHiraTrailFirst];
      } else if (lead == kKataLead && trail >= kKataTrailFirst && trail <= kKataTrailLast) {
        code = kata_table[row][trail - kKataTrailFirst];
      } else if (lead == kSymbolLead && trail == kLongVowelTrail) {
        code = kCodeLongVowel;
      }
      (*table)[trail * 256 + lead] = code;
    }
  }
  return table;
}

// The table of the mode with table index `kIndex`. A function-local static
// is built once, however many reading threads meet their first line at
// once, and never changes after.
template <size_t kIndex>
const PairTable& pair_table() {
  static const std::unique_ptr<const PairTable> table =
      build_pair_table(ConversionMode::of_table_index(kIndex));
  return *table;
}

const PairTable& pair_codes(ConversionMode mode) {
  static_assert(ConversionMode::kCount == 4, "one table function for each mode");
  switch (mode.table_index()) {
    case 0: return pair_table<0>();
    case 1: return pair_table<1>();
    case 2: return pair_table<2>();
    default: return pair_table<3>();
  }
}

}  // namespace

// Any line: every rule, ヴ included. Kept out of line: the lines that need
// it are rare, and inlined it would make every call of the fast loops save
// and restore the registers it uses.
[[gnu::noinline]] int encode_fullwidth_general(uint8_t* out, const uint8_t* line,
                                               ConversionMode mode) {
  const std::array<uint8_t, kHiraCount>& hira = hira_table[mode.table_index() / 2];
  const std::array<uint8_t, kKataCount>& kata = kata_table[mode.table_index()];
  const bool no_kana_fold = mode.no_kana_fold;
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

// One lookup a character; a line with ヴ, whose code depends on what
// follows, goes to the general encoder from its start.
int encode_fullwidth_line(uint8_t* out, const uint8_t* line, ConversionMode mode) {
  const PairTable& pairs = pair_codes(mode);
  uint8_t* o = out;
  // The end is found before a trail byte is read: nothing past the line's
  // NUL is touched.
  for (const uint8_t* p = line; !ends_line(p[0]); p += 2) {
    const uint8_t code = pairs[pair_index(p)];
    if (code < code_vu_pending) {
      *o++ = code;
      continue;
    }
    if (code == code_invalid) return -1;
    return encode_fullwidth_general(out, line, mode);
  }
  *o = 0;
  return static_cast<int>(o - out);
}

namespace {

// The pair tables built so far, by table index: a loop that finds its table
// here makes no call before it, so it saves no registers for one.
std::atomic<const PairTable*> built_pairs[ConversionMode::kCount];

// Builds the table of `mode` (once, whatever the threads), then encodes.
[[gnu::noinline]] int encode_with_table_built(uint8_t* out, const uint8_t* bytes, size_t size,
                                              ConversionMode mode) {
  built_pairs[mode.table_index()].store(&pair_codes(mode), std::memory_order_release);
  return encode_fullwidth_plain(out, bytes, size, mode);
}

[[gnu::noinline]] int encode_ahead_with_table_built(uint8_t* out, const uint8_t* bytes,
                                                    size_t max_content, ConversionMode mode,
                                                    size_t& line_size) {
  built_pairs[mode.table_index()].store(&pair_codes(mode), std::memory_order_release);
  return encode_fullwidth_ahead(out, bytes, max_content, mode, line_size);
}

}  // namespace

// Two characters a step, with the end known: no byte is tested for a line
// end. A line of an odd number of characters has its last two encoded in
// the last step, the one before them once more, so that each line leaves
// its loop once. Every call in here is the last thing done.
int encode_fullwidth_plain(uint8_t* out, const uint8_t* bytes, size_t size, ConversionMode mode) {
  const PairTable* const pairs = built_pairs[mode.table_index()].load(std::memory_order_acquire);
  if (pairs == nullptr) return encode_with_table_built(out, bytes, size, mode);
  if (size % 2 != 0) return -1;
  const size_t chars = size / 2;
  if (chars < 2) {
    if (chars == 1) {
      const uint8_t code = (*pairs)[pair_index(bytes)];
      if (code >= code_vu_pending) return -1;
      out[0] = code;
    }
    out[chars] = 0;
    return static_cast<int>(chars);
  }
  const size_t last = chars - 2;
  for (size_t at = 0;; at += 2) {
    if (at > last) at = last;
    const uint8_t first = (*pairs)[pair_index(bytes + 2 * at)];
    const uint8_t second = (*pairs)[pair_index(bytes + 2 * at + 2)];
    if ((first >= code_vu_pending) | (second >= code_vu_pending)) return -1;
    out[at] = first;
    out[at + 1] = second;
    if (at == last) break;
  }
  out[chars] = 0;
  return static_cast<int>(chars);
}

// Characters looked up a step by encode_fullwidth_ahead: more than most
// words hold, so that most lines end in their first step and the branch
// that ends the loop is foreseen; each step costs its lookups whatever the
// word's length, so twice as many cost more than they save.
constexpr size_t kAheadStep = 16;
static_assert(kAheadStep <= 32, "a bit of a step's stops for each of its characters");

// The first pair that has no code of its own ends the word: a line end
// there ends the line, anything else leaves the line to be read as it is.
// The bytes are known to run on past the longest line, so a step may take
// the bytes after a '\n', and codes are written past the word's end, in
// the room the longest word has; which pair of a step ended the word is
// told without a branch.
int encode_fullwidth_ahead(uint8_t* out, const uint8_t* bytes, size_t max_content,
                           ConversionMode mode, size_t& line_size) {
  const PairTable* const pairs = built_pairs[mode.table_index()].load(std::memory_order_acquire);
  if (pairs == nullptr)
    return encode_ahead_with_table_built(out, bytes, max_content, mode, line_size);
  const size_t max_chars = max_content / 2;
  size_t chars = 0;
  for (;;) {
    if (chars + kAheadStep > max_chars) {
      // Near the longest line, a character a step.
      for (;; ++chars) {
        const uint8_t code = (*pairs)[pair_index(bytes + 2 * chars)];
        if (code >= code_vu_pending) break;
        if (chars == max_chars) return -1;
        out[chars] = code;
      }
      break;
    }
    uint32_t stops = 0;
    for (size_t k = 0; k < kAheadStep; ++k) {
      const uint8_t code = (*pairs)[pair_index(bytes + 2 * (chars + k))];
      out[chars + k] = code;
      stops |= uint32_t{code >= code_vu_pending} << k;
    }
    if (stops != 0) {
      chars += static_cast<size_t>(std::countr_zero(stops));
      break;
    }
    chars += kAheadStep;
  }
  return end_word_read_ahead(bytes + 2 * chars, 2 * chars, out, chars, line_size);
}

// Anything that is not a plain code (a NUL or '\n' among the bytes, which
// no accepted character holds, ヴ, an invalid character) and an odd byte
// count send the line to the NUL-terminated encoder, which holds every rule.
int encode_fullwidth_sized(uint8_t* out, const uint8_t* line, size_t size, ConversionMode mode) {
  const size_t bytes = size > 0 && line[size - 1] == '\n' ? size - 1 : size;
  const int length = encode_fullwidth_plain(out, line, bytes, mode);
  return length >= 0 ? length : encode_fullwidth_line(out, line, mode);
}

// After ヴ this encoder differs from the full-width one in two ways: only
// the seven small katakana codes merge with ヴ (a small hiragana code such as
// 0x23 does not), and under /NK a lone ヴ is ブ whatever follows, where the
// full-width encoder writes ぶ before a hiragana. Both are kept on purpose:
// the code words of existing COD-form dictionaries depend on them.
int encode_cod_line(uint8_t* out, const uint8_t* line, ConversionMode mode) {
  uint8_t* o = out;
  const uint8_t* p = line;
  if (mode.converts_nothing()) {
    // Nothing is folded or crossed, so every byte already is its own code.
    while (!ends_line(*p)) *o++ = *p++;
    *o = 0;
    return static_cast<int>(o - out);
  }
  const std::array<uint8_t, 256>& remap = code_remap[mode.table_index()];
  const bool no_kana_fold = mode.no_kana_fold;
  const uint8_t lone_vu = no_kana_fold ? kLoneVuKata : kLoneVuHira;
  bool vu_pending = false;
  for (; !ends_line(*p); ++p) {
    const uint8_t byte = *p;
    if (vu_pending) {
      vu_pending = false;
      // The raw byte decides: folded and crossed, the remapped ァ is already あ.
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
