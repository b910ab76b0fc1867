// The two edges of the kana coding: telling which form a dictionary file is
// in, and writing a code word back as a line of full-width kana.
#ifndef TERMSIFT_CODING_FORMAT_H_
#define TERMSIFT_CODING_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_file.h"

namespace termsift {

// kCodForm or kFullWidthForm for the file at `path`, judged by the first
// bytes of its first line that is not a comment. A file that cannot be read
// or holds no such line gives kFullWidthForm: it contributes no words, and
// as the first input it makes the output the readable form.
int detect_src_format(const std::string& path);

// Writes the `length` codes at `word` as full-width kana (■ for a code
// without a character) and a line end. Returns 1 when `out` has failed,
// which callers treat as a full disk, else 0.
// REQUIRES: `out` is open.
int write_fullwidth_word(TextWriter& out, const uint8_t* word, size_t length);

}  // namespace termsift

#endif  // TERMSIFT_CODING_FORMAT_H_
