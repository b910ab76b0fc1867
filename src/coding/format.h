// The two edges of the kana coding: telling which form a dictionary file is
// in, and writing a code word back as a line of full-width kana.
#ifndef TERMSIFT_CODING_FORMAT_H_
#define TERMSIFT_CODING_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "coding/dictionary_form.h"
#include "platform/text_file.h"

namespace termsift {

// A line that begins with it is a comment, in either form: no COD code
// with a character is this byte.
inline constexpr uint8_t kCommentMark = '\\';

// The form of the file at `path`, judged by the first bytes of its first
// line that is not a comment. A file that cannot be read or holds no such
// line is taken as full-width: it contributes no words, and as the first
// input it makes the output the readable form.
DictionaryForm detect_src_format(const std::string& path);

// Writes the `length` codes at `word` as full-width kana (■ for a code
// without a character) and a line end. A failed write shows in
// out.failed(), which callers check after each word whatever its form.
// REQUIRES: `out` is open.
void write_fullwidth_word(TextWriter& out, const uint8_t* word, size_t length);

}  // namespace termsift

#endif  // TERMSIFT_CODING_FORMAT_H_
