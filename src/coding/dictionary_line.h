// What a line of a dictionary may hold, whatever the file's form: how long a
// word's line is, how many characters a UTF-8 word line carries, and the
// mark that makes a line a comment.
#ifndef TERMSIFT_CODING_DICTIONARY_LINE_H_
#define TERMSIFT_CODING_DICTIONARY_LINE_H_

#include <cstddef>
#include <cstdint>

namespace termsift {

// The longest piece of a dictionary line: a 256-byte buffer with its NUL.
// A code word is at most this many codes.
inline constexpr size_t kMaxLinePiece = 255;

// The most characters a word line holds: a Shift-JIS line of kMaxLinePiece
// bytes carries 127 full-width characters.
inline constexpr size_t kMaxUtf8LineChars = 127;

// A line that begins with it is a comment, in either form: no COD code
// with a character is this byte.
inline constexpr uint8_t kCommentMark = '\\';

}  // namespace termsift

#endif  // TERMSIFT_CODING_DICTIONARY_LINE_H_
