// What a run tells the person who started it: the progress of its stages
// while they work, and what became of the words, counted where it happened
// (the records of the reject log count the rest), for the closing summary.
#ifndef TERMSIFT_JOB_RUN_REPORT_H_
#define TERMSIFT_JOB_RUN_REPORT_H_

#include <cstdint>

#include "ui/progress_display.h"

namespace termsift {

// Used from one thread at a time, as its display is (see ProgressDisplay).
struct RunReport {
  explicit RunReport(ProgressDisplay& display) : progress(display) {}

  ProgressDisplay& progress;
  // Words written to the output.
  int64_t words_written = 0;
  // Copies of a word of the added inputs that were dropped because an equal
  // word was written or deleted once for all of them.
  int64_t duplicates_dropped = 0;
};

}  // namespace termsift

#endif  // TERMSIFT_JOB_RUN_REPORT_H_
