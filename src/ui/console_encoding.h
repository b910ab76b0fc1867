// The encoding of the texts the program writes to the console, and how
// wide a text shows there.
#ifndef TERMSIFT_UI_CONSOLE_ENCODING_H_
#define TERMSIFT_UI_CONSOLE_ENCODING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace termsift {

// Shift-JIS is the program's own; UTF-8 is chosen when the user's locale
// says so (the driver asks the platform once, at start).
enum class ConsoleEncoding { kShiftJis, kUtf8 };

// The encoding the fixed texts are given in; Shift-JIS until set.
ConsoleEncoding console_encoding();

// REQUIRES: called at start, before any text is made; a text made earlier
// keeps the encoding it was made in.
void set_console_encoding(ConsoleEncoding encoding);

// How a file name, as the program holds it, is shown in a text for the
// user (a message, the progress display, the summary, the reject log):
// through the platform's conversion into the console's encoding, which the
// driver sets at start; as it is until then.
using NameShowing = std::string (*)(std::string_view name);

// REQUIRES: called at start, before any text is made.
void set_name_showing(NameShowing show);

// `name` as a text for the user shows it.
std::string shown_name(std::string_view name);

// Where byte `at` of `name`, the start of a character, lies in the name as
// shown: a name is shown character by character, so the part from `at` on
// is shown as the end of the shown name. Found in the name as the program
// holds it, since in a shown Shift-JIS name a trail byte may be a
// separator's.
size_t shown_offset(std::string_view name, size_t at);

// The number of columns `bytes` take when shown on a console of `encoding`,
// so that a mark on the next line can be put under a given byte.
// Shift-JIS: one column per byte (a two-byte character is two columns
// wide). UTF-8: two columns for a wide or full-width character (kana,
// kanji, full-width forms), none for a combining mark, one for any other
// character and for each byte that is not part of well-formed UTF-8 (file
// names are shown as given, and a console shows such a byte as one
// replacement character).
size_t display_columns(std::string_view bytes, ConsoleEncoding encoding);

// The character a console text begins with: its bytes, and the columns it
// takes as display_columns counts them. Under Shift-JIS a lead byte
// (0x81..0x9F, 0xE0..0xFC) and the byte after it are one character; a text
// is cut between two of them, never inside one.
struct ConsoleCharacter {
  size_t length;
  size_t columns;
};
// REQUIRES: !bytes.empty().
ConsoleCharacter first_console_character(std::string_view bytes, ConsoleEncoding encoding);

}  // namespace termsift

#endif  // TERMSIFT_UI_CONSOLE_ENCODING_H_
