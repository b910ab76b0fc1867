#include "platform/run_directory.h"

#include <algorithm>

#include "platform/interrupt_cleanup.h"

// What the run directory does the same on every platform; the directories
// themselves are made in the platform's own side.

namespace termsift {

void RunDirectory::reserve_numbers_below(int end) {
  end_ = std::max(end_, end);
  set_cleanup_run_numbers(0, end_);
}

RunDirectory::~RunDirectory() { remove(); }

std::string RunDirectory::file_path(int number) const { return shown_ + run_file_name(number); }

}  // namespace termsift
