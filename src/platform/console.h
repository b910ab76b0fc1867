// The progress display on standard output, and the console's encoding.
#ifndef TERMSIFT_PLATFORM_CONSOLE_H_
#define TERMSIFT_PLATFORM_CONSOLE_H_

#include "base/console_encoding.h"

namespace termsift {

// The encoding the user's locale gives the console: UTF-8 when the
// character set of its LC_CTYPE (from LC_ALL, LC_CTYPE or LANG, the first
// that is set and not empty) is UTF-8, else Shift-JIS (the C and POSIX
// locales, a Shift-JIS locale). A locale that is not installed goes by its
// name: UTF-8 when its codeset is "UTF-8" or "utf8" in any case. The
// process's own locale stays "C": nothing else the program does (fnmatch,
// number formatting) depends on the user's locale.
ConsoleEncoding console_encoding_of_locale();

// Each stage of the progress display keeps to one line: the line names the
// file and saves the cursor position after the name, and every update of
// the count goes back there first, so that it overwrites the last one.
inline constexpr const char* kSaveCursor = "\x1b[s";
inline constexpr const char* kRestoreCursor = "\x1b[u";

// Writes a progress text to standard output. On a terminal it is shown at
// once: the texts rarely end a line, so line buffering would hide them. A
// write that fails (a pipe whose reader has gone, a full disk) ends the
// display for the rest of the run; the run itself goes on.
[[gnu::format(printf, 1, 2)]] void show_progress(const char* format, ...);

// Ends the progress display for the rest of the run: for a run whose output
// is standard output itself, where it would mix with the dictionary.
void stop_progress();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_CONSOLE_H_
