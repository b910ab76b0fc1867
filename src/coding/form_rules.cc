#include "coding/form_rules.h"

#include <iterator>

#include "coding/encoders.h"
#include "coding/euc_jp.h"
#include "coding/format.h"
#include "coding/utf8_encoder.h"
#include "coding/utf8_tables.h"

namespace termsift {

namespace {

int encode_fullwidth(uint8_t* out, const uint8_t* line, size_t size, ConversionMode mode) {
  return encode_fullwidth_sized(out, line, size, mode);
}

int encode_cod(uint8_t* out, const uint8_t* line, size_t, ConversionMode mode) {
  return encode_cod_line(out, line, mode);
}

// The bytes of a line of `size` bytes before its line end.
size_t without_line_end(const uint8_t* line, size_t size) {
  return size - (size > 0 && line[size - 1] == '\n' ? 1 : 0);
}

int encode_utf8(uint8_t* out, const uint8_t* line, size_t size, ConversionMode mode) {
  return encode_utf8_line(out, line, without_line_end(line, size), mode);
}

// A NUL is a byte of an EUC-JP line, as of a UTF-8 one: only in the
// Shift-JIS and COD forms does it end the line.
int encode_eucjp(uint8_t* out, const uint8_t* line, size_t size, ConversionMode mode) {
  return encode_eucjp_line(out, line, without_line_end(line, size), mode);
}

void write_cod_word(TextWriter& out, const uint8_t* word, size_t length) {
  out.write_line(word, length);
}

// In the order of DictionaryForm.
constexpr FormRules kRules[] = {
    // kFullWidth
    {LineEnd::kCrLf, DictionaryForm::kFullWidth, kMaxLinePiece, false, NulInLine::kEndsLine,
     encode_fullwidth, encode_fullwidth_plain, encode_fullwidth_ahead, write_fullwidth_word},
    // kCod: a COD line is read up to its NUL or '\n'.
    {LineEnd::kCrLf, DictionaryForm::kFullWidth, kMaxLinePiece, true, NulInLine::kEndsLine,
     encode_cod, nullptr, nullptr, write_cod_word},
    // kUtf8: its kMaxUtf8LineChars characters may each be a kana and a
    // combining mark.
    {LineEnd::kLf, DictionaryForm::kUtf8, 2 * kMaxUtf8LineChars* kUtf8CharBytes, false,
     NulInLine::kByteOfLine, encode_utf8, encode_utf8_line, encode_utf8_ahead, write_utf8_word},
    // kEucJp: a kana takes two bytes, as in Shift-JIS.
    {LineEnd::kLf, DictionaryForm::kEucJp, kMaxLinePiece, false, NulInLine::kByteOfLine,
     encode_eucjp, encode_eucjp_line, nullptr, write_eucjp_word},
};

// Catches a missing row, but not two rows swapped.
static_assert(std::size(kRules) == static_cast<size_t>(DictionaryForm::kEucJp) + 1);
static_assert(kRules[static_cast<size_t>(DictionaryForm::kUtf8)].max_word_line == kLongestWordLine);

}  // namespace

// The form indexes unchecked, so it must be a declared enumerator.
const FormRules& form_rules(DictionaryForm form) { return kRules[static_cast<size_t>(form)]; }

}  // namespace termsift
