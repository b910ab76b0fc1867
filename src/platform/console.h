// The console: the progress display on standard output, the messages on
// standard error, the console's encoding.
#ifndef TERMSIFT_PLATFORM_CONSOLE_H_
#define TERMSIFT_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/console_encoding.h"
#include "ui/messages.h"

namespace termsift {

// The encoding the user's locale gives the console: UTF-8 when the
// character set of its LC_CTYPE (from LC_ALL, LC_CTYPE or LANG, the first
// that is set and not empty) is UTF-8, else Shift-JIS (the C and POSIX
// locales, a Shift-JIS locale). A locale that is not installed goes by its
// name: UTF-8 when its codeset is "UTF-8" or "utf8" in any case. The
// process's own locale stays "C": nothing else the program does (fnmatch,
// number formatting) depends on the user's locale.
ConsoleEncoding console_encoding_of_locale();

// `name`, a file name as the program holds it, in the console's encoding,
// for a text shown to the user (NameShowing). On Windows under code page
// 932 a UTF-8 name becomes Shift-JIS, and a character the code page lacks
// becomes '?' (never a look-alike, which would name another file); else,
// and on POSIX, the name as it is.
std::string name_in_console_encoding(std::string_view name);

// True when standard output is a terminal: the progress display then fits
// the terminal, and a run ends with a summary.
bool stdout_is_terminal();

// The width of the terminal on standard output, from the terminal itself,
// else from COLUMNS; 0 when neither tells.
size_t terminal_columns();

// Writes a text of the progress display or the summary to standard output.
// On a terminal it is shown at once: the texts rarely end a line, so line
// buffering would hide them. A write that fails (a pipe whose reader has
// gone, a full disk) ends the display for the rest of the run; the run
// itself goes on.
// Called by one thread at a time: the main thread, or the sink thread while
// one runs (the batch sort's threads keep their lines for the main thread).
// On a Windows console the text goes out whole in one call, as UTF-16.
void write_to_console(std::string_view text);

// Writes `text` to standard output at once (the answer to --help); false
// when it could not be written.
bool write_to_stdout_now(std::string_view text);

// Writes `text` to standard error at once and whole, never held back
// behind the progress display when both go to one file, and never lost to
// a killed run.
void write_to_stderr(std::string_view text);

// Where the help tells the user to read on: the manual page where the
// program is installed with one, the HTML manual beside termsift.exe on
// Windows.
ManualForm installed_manual_form();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_CONSOLE_H_
