// Reading of the command line into the settings.
#ifndef TERMSIFT_DRIVER_OPTIONS_H_
#define TERMSIFT_DRIVER_OPTIONS_H_

#include "driver/settings.h"

namespace termsift {

// True when `arg` is an option rather than a file argument: it begins with
// '-', or with '/' and holds no other '/' (so absolute paths are files).
bool is_option(const char* arg);

// A command line that asks only for a text about the program.
enum class InfoRequest { kNone, kHelp, kVersion };

// kHelp or kVersion when an argument is exactly "--help" or "--version"
// (the first of them wins), wherever it stands; then nothing else on the
// command line counts. kHelp too when the only argument is "-h", "/h",
// "-?" or "/?" (in either case), the ways to ask of Unix and of DOS. Every
// other argument beginning with '-' is read as option letters ("--x" is the
// unknown option "-").
InfoRequest find_info_request(int argc, const char* const* argv);

// Sets the option settings, `input_spec`, `out_path` and the unknown
// options from argv[1..].
// Throws the usage text (exit status 2) unless the command line holds
// exactly two file arguments, the input specification and the output path.
// REQUIRES: the settings are at their defaults.
void parse_options(int argc, const char* const* argv, Settings& settings);

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_OPTIONS_H_
