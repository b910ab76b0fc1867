/*
 * Measures console text in columns and holds two process-wide settings: the console's encoding and
 * the function that converts names for display. display_columns takes characters off the front of
 * a text through first_console_character, which goes by lead byte under Shift-JIS and by two code
 * point tables under UTF-8. The encoding is a parameter there, so measuring does not read the
 * global one. The settings are plain variables without a lock, so they must be set before other
 * threads read them.
 */
#include "ui/console_encoding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/utf8_sequence.h"

namespace termsift {

namespace {

ConsoleEncoding g_console_encoding = ConsoleEncoding::kShiftJis;
NameShowing g_name_showing = nullptr;

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Combining marks (among them the voiced and semi-voiced marks of
// decomposed kana) take no column of their own.
constexpr CodeRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// East Asian wide and full-width characters, in order. Half-width katakana
// (U+FF61-U+FF9F) lie between the full-width blocks and stay narrow.
constexpr CodeRange kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  // Only the range just before the first one starting after `c` can hold it, which needs tables
  // sorted and free of overlaps. U+FF71 in kWide stops at 0xFFE0; the range before ends at 0xFF60,
  // so it is not wide.
  const CodeRange* it =
      std::upper_bound(std::begin(ranges), std::end(ranges), c,
                       [](char32_t value, const CodeRange& range) { return value < range.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

}  // namespace

ConsoleEncoding console_encoding() { return g_console_encoding; }

void set_console_encoding(ConsoleEncoding encoding) { g_console_encoding = encoding; }

void set_name_showing(NameShowing show) { g_name_showing = show; }

std::string shown_name(std::string_view name) {
  return g_name_showing != nullptr ? g_name_showing(name) : std::string(name);
}

size_t shown_offset(std::string_view name, size_t at) {
  return shown_name(name).size() - shown_name(name.substr(at)).size();
}

ConsoleCharacter first_console_character(std::string_view bytes, ConsoleEncoding encoding) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (encoding == ConsoleEncoding::kShiftJis) {
    const bool lead = (p[0] >= 0x81 && p[0] <= 0x9F) || (p[0] >= 0xE0 && p[0] <= 0xFC);
    return lead && bytes.size() >= 2 ? ConsoleCharacter{2, 2} : ConsoleCharacter{1, 1};
  }
  const size_t length = utf8_sequence_length(p, bytes.size());
  // Taking one byte of a malformed sequence keeps the loop in display_columns moving.
  if (length == 0) return {1, 1};
  const char32_t code = utf8_code_point(p, length);
  // Tested before kWide because U+3099 also lies in the wide range 0x3041 to 0x33FF and would
  // count two columns.
  if (in_ranges(kZeroWidth, code)) return {length, 0};
  return {length, in_ranges(kWide, code) ? size_t{2} : size_t{1}};
}

size_t display_columns(std::string_view bytes, ConsoleEncoding encoding) {
  size_t columns = 0;
  while (!bytes.empty()) {
    const ConsoleCharacter c = first_console_character(bytes, encoding);
    columns += c.columns;
    bytes.remove_prefix(c.length);
  }
  return columns;
}

}  // namespace termsift
