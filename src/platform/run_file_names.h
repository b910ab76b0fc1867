// The names of this program's run directories and run files, the same on
// every platform: what a run names its files, what the clean-up of an
// interrupted run and the sweep of a dead run's leftovers recognise.
#ifndef TERMSIFT_PLATFORM_RUN_FILE_NAMES_H_
#define TERMSIFT_PLATFORM_RUN_FILE_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace termsift {

// Run files and intermediate files are named in the run directory by their
// number: "SF" and at least four digits, then ".TMP".
// Writes `directory` followed by the name of run file `number` to `out`
// with a NUL; returns the length, or 0 when it does not fit in `capacity`
// bytes. Async-signal-safe.
// REQUIRES: number >= 0.
size_t format_run_file_name(char* out, size_t capacity, std::string_view directory, int number);

// The name of run file `number` in its directory, "SF0000.TMP" and on.
// REQUIRES: number >= 0.
std::string run_file_name(int number);

// True for the names of run files: "SF", four or more digits, ".TMP".
bool is_run_file_name(std::string_view name);

// How many random bytes a run directory's name is made of.
inline constexpr size_t kRunDirectoryRandomBytes = 6;
// The run directory name that `random` gives, one letter or digit a byte:
// "termsift-" and six characters of [A-Za-z0-9].
std::string run_directory_name(const unsigned char (&random)[kRunDirectoryRandomBytes]);
// True for a name that run_directory_name gives.
bool is_run_directory_name(const std::string& name);

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_RUN_FILE_NAMES_H_
