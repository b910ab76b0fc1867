// The final merge of sorted input files split by key: split words are
// chosen from the largest input and found in every input by binary search
// of its lines, read by position; each range of keys is merged by a thread
// of its own, from every input, in the output's form: the first straight
// into the output, each other into a run file that its thread copies to its
// place in the output once the ranges before it have merged. Ranges meet between
// groups of equal words, so duplicates, deletions and their records come
// out as one thread gives them: the records, line numbers and warnings of
// each range are kept and made once every range has merged, in order.
//
// The inputs are only taken to be sorted; a range that finds its words out
// of order (or a Ctrl-Z that ends an input inside a range, or more records
// than a range may keep) gives up, the output is cut back, nothing is shown
// or logged, and the caller merges as it would have.
//
// Threads: each range's thread touches only its own readers (over the
// inputs' descriptors, read by position), its file and its records, and
// copies into the output's file by position where no other range writes;
// the inputs, the split words and the job stay as they are while they run.
// The calling thread merges the first range and alone writes the output
// through its writer and touches the reject log and the progress display.
#ifndef TERMSIFT_MERGE_KEY_RANGE_MERGE_H_
#define TERMSIFT_MERGE_KEY_RANGE_MERGE_H_

#include <cstdint>
#include <vector>

#include "coding/word_file.h"
#include "input/word_reader.h"
#include "job/merge_job.h"
#include "merge/merge_output.h"

namespace termsift {

// Merges the inputs that `readers` have open (every source of the pass, in
// order, none started) into `out` through `output` by key ranges, when the
// job and the inputs allow it and they prove sorted: the duplicates
// dropped. Nothing, with nothing read from the readers, nothing shown or
// logged and the output as it was, when they do not.
// REQUIRES: the final pass, without top comments; `roles` are the inputs'.
std::optional<int64_t> merge_by_key_ranges(const std::vector<const WordReader*>& readers,
                                           const std::vector<InputRole>& roles, const MergeJob& job,
                                           WordFile& out, RejectLog& log, MergeOutput& output);

}  // namespace termsift

#endif  // TERMSIFT_MERGE_KEY_RANGE_MERGE_H_
