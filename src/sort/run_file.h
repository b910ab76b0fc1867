// Run files: temporary sorted runs "SF%04d.TMP" in the run's directory. The
// first line tells the role of the input the words come from ("0" added,
// "1" subtracted), then one code word per line in ascending order.
#ifndef TERMSIFT_SORT_RUN_FILE_H_
#define TERMSIFT_SORT_RUN_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "coding/word_file.h"
#include "job/merge_job.h"
#include "platform/run_directory.h"
#include "platform/text_file.h"
#include "sort/block_pool.h"
#include "ui/progress_display.h"

namespace termsift {

// The run files present in the run directory, numbered from 0: the role
// that each one carries in its header.
using RunRoles = std::vector<InputRole>;

// Creates run file `number` of `directory` afresh for `out` and returns
// its name as messages show it; the cannot-open message when it cannot be
// created. Intermediate files of the direct merge are made the same way.
// REQUIRES: the number is reserved (RunDirectory::reserve_numbers_below).
std::string open_run_file(TextWriter& out, const RunDirectory& directory, int number);

// Creates run file `number` as open_run_file does and writes its header
// line; returns its name.
std::string create_run_file(TextWriter& out, const RunDirectory& directory, int number,
                            InputRole role);

// Closes a run file or an intermediate file, `path`, once it is whole; a
// failure is the disk-full error.
void close_run_file(TextWriter& out, const std::string& path);

// The two places a sorted batch goes. Both drop a word equal to the one
// written before it unless duplicates are kept, and show the write
// progress on `progress`; cannot-open and disk-full are fatal.

// The words of a batch written, and those dropped as equal to the one
// before.
struct BatchWords {
  int64_t written = 0;
  int64_t dropped = 0;
};

// Writes the batch as the new run file `number`, with `role` in its header.
BatchWords write_batch_as_run(const RunDirectory& directory, int number, const Batch& batch,
                              InputRole role, Duplicates duplicates, int64_t batch_start_line,
                              int64_t line_counter, ProgressDisplay& progress);

// Writes the batch to the output `out`: the whole result of a single input
// that fits in one batch, after any top comments. The output stays open,
// for the driver to put in place.
BatchWords write_batch_to_output(WordFile& out, const Batch& batch, Duplicates duplicates,
                                 int64_t batch_start_line, int64_t line_counter,
                                 ProgressDisplay& progress);

}  // namespace termsift

#endif  // TERMSIFT_SORT_RUN_FILE_H_
