// The program's strings and the wide strings of the Win32 API. The program
// keeps file names as byte strings, as the command line gave them; on
// Windows those bytes are in the narrow code page: code page 932 when the
// console (or, without a console, the system) uses it, so that names show
// in messages and the reject log as they do on a Japanese console, else
// UTF-8, which holds every name. Every call into the file system converts
// back to UTF-16 with the same code page.
#ifndef TERMSIFT_PLATFORM_WINDOWS_WIDE_TEXT_H_
#define TERMSIFT_PLATFORM_WINDOWS_WIDE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/console_encoding.h"

namespace termsift {

// The code page of the console's output, else (no console) the system's
// ANSI code page.
unsigned console_code_page();

// 932 or CP_UTF8, from console_code_page().
unsigned narrow_code_page();

std::wstring to_wide(std::string_view text, unsigned code_page = narrow_code_page());
// Characters that the code page lacks become '?'.
std::string from_wide(std::wstring_view text, unsigned code_page = narrow_code_page());

// The console's encoding for a console (or system) code page: Shift-JIS
// for 932, UTF-8 for 65001 (CP_UTF8), nothing for any other.
std::optional<ConsoleEncoding> console_encoding_of_code_page(unsigned code_page);

// errno for GetLastError(), for the program's errno-based reports.
int errno_of_last_error();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_WINDOWS_WIDE_TEXT_H_
