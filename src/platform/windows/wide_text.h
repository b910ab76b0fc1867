// The program's strings and the wide strings of the Win32 API. The program
// keeps file names as byte strings; on Windows they are UTF-8, taken from
// the wide command line, which holds every name whole and whose
// multi-byte characters hold no ASCII byte ('\\', '[', '*'), so that the
// input list, the bracket rule and the wildcards see characters. Every
// call into the system converts to UTF-16; only a name shown to the user
// goes through the console's code page (name_in_console_encoding).
#ifndef TERMSIFT_PLATFORM_WINDOWS_WIDE_TEXT_H_
#define TERMSIFT_PLATFORM_WINDOWS_WIDE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "ui/console_encoding.h"

namespace termsift {

// The code page of the console's output, else (no console) the system's
// ANSI code page.
unsigned console_code_page();

// CP_UTF8, the program's own encoding of names.
inline constexpr unsigned kUtf8CodePage = 65001;

std::wstring to_wide(std::string_view text, unsigned code_page = kUtf8CodePage);
// Characters that the code page lacks become '?', never a look-alike.
std::string from_wide(std::wstring_view text, unsigned code_page = kUtf8CodePage);

// A path as a Win32 call takes it whatever its length: itself while it is
// short, else in the "\\?\" form of its full path ("\\?\UNC\" for
// "\\server\share"), which no MAX_PATH limit applies to even where the
// system leaves long paths off (LongPathsEnabled, which the manifest's
// longPathAware needs too). A directory's path that names are to be
// appended to takes the long form already when `room_after` more
// characters would make it long.
std::wstring long_path_form(std::wstring path, size_t room_after = 0);
// The path `path` (UTF-8) in long_path_form.
std::wstring wide_path(std::string_view path);

// The console's encoding for a console (or system) code page: Shift-JIS
// for 932, UTF-8 for 65001 (CP_UTF8), nothing for any other.
std::optional<ConsoleEncoding> console_encoding_of_code_page(unsigned code_page);

// errno for GetLastError(), for the program's errno-based reports.
int errno_of_last_error();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_WINDOWS_WIDE_TEXT_H_
