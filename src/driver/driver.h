// The program: start-up, the choice of path, and the end of a run.
#ifndef TERMSIFT_DRIVER_DRIVER_H_
#define TERMSIFT_DRIVER_DRIVER_H_

#include <cstddef>
#include <optional>
#include <string>

#include "sort/block_pool.h"

namespace termsift {

// Runs the program on a command line and returns its exit status. Takes the
// console's encoding from the locale, answers --help and --version on
// standard output, else writes the banner first, and any fatal message, to
// standard error.
int run_command_line(int argc, char** argv);

// What a test may change about a run; the command line cannot reach it.
struct RunLimits {
  size_t pool_blocks = kPoolSlots;
};

// Everything after the banner. Fatal conditions are thrown as FatalError.
void run_program(int argc, const char* const* argv, const RunLimits& limits);

// The directory for run files: $TMP when set and not empty, else the
// current directory; with a '/' appended unless it ends in one. Empty when
// neither is known, so that run files go to the current directory.
std::string prepare_temp_dir(const std::optional<std::string>& tmp, const std::string& current_dir);

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_DRIVER_H_
