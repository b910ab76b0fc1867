// The closing summary a run shows on a terminal: what became of the words,
// as the merge and the reject log counted them.
#ifndef TERMSIFT_DRIVER_SUMMARY_H_
#define TERMSIFT_DRIVER_SUMMARY_H_

#include <cstdint>
#include <optional>
#include <string>

namespace termsift {

struct SummaryCounts {
  std::string output;  // the output's name
  int64_t written = 0;
  int64_t duplicates = 0;
  int64_t deleted = 0;
  int64_t not_found = 0;
  int64_t comments = 0;
  int64_t invalid = 0;
  std::optional<std::string> reject_log;  // its name, when this run wrote it
};

// The summary in the console's encoding: a blank line, then one line for
// each count, the labels padded to one column by the columns they take.
std::string closing_summary(const SummaryCounts& counts);

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_SUMMARY_H_
