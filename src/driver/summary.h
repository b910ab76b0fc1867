// The closing summary a run shows on a terminal: what became of the words,
// as the merge and the reject log counted them.
#ifndef TERMSIFT_DRIVER_SUMMARY_H_
#define TERMSIFT_DRIVER_SUMMARY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace termsift {

// One input as the summary shows it.
struct InputCounts {
  std::string name;
  std::string form;  // the name a user gives the form it was read in
  int64_t words = 0;
  int64_t invalid = 0;
};

struct SummaryCounts {
  std::string output;  // the output's name
  int64_t written = 0;
  int64_t duplicates = 0;
  int64_t deleted = 0;
  int64_t not_found = 0;
  int64_t comments = 0;
  int64_t invalid = 0;
  std::vector<InputCounts> inputs;        // in the order of the input list
  std::optional<std::string> reject_log;  // its name, when this run wrote it
};

// The summary in the console's encoding: a blank line, then one line for
// each count and one for each input, the labels padded to one column by
// the columns they take. An input's name is fitted into what its line
// leaves of `columns`, the terminal's width, as the progress shows names.
std::string closing_summary(const SummaryCounts& counts, size_t columns);

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_SUMMARY_H_
