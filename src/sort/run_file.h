// Run files: temporary sorted runs "SF%04d.TMP" in the temp directory. The
// first line is the delete flag of the input the words come from ("0" or
// "1"), then one code word per line in ascending order.
#ifndef TERMSIFT_SORT_RUN_FILE_H_
#define TERMSIFT_SORT_RUN_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "coding/word_file.h"
#include "job/merge_job.h"
#include "platform/text_file.h"
#include "sort/block_pool.h"

namespace termsift {

// The run files present in the temp directory, numbered from 0: the delete
// flag that each one carries in its header.
using RunFlags = std::vector<bool>;

// temp_dir + "SF" + the number in at least four digits + ".TMP".
std::string run_file_name(const std::string& temp_dir, int number);

// Creates run file `number` of the temp directory afresh for `out` and
// returns its name. It is counted among this run's own files first, which
// an interrupt removes; the cannot-open message when it cannot be created.
// Intermediate files of the direct merge are made the same way.
// REQUIRES: every run file of this run is numbered below `number`.
std::string open_run_file(TextWriter& out, const std::string& temp_dir, int number);

// Creates run file `number` as open_run_file does and writes its header
// line; returns its name.
std::string create_run_file(TextWriter& out, const std::string& temp_dir, int number,
                            bool delete_flag);

// Closes a run file or an intermediate file, `path`, once it is whole; a
// failure is the disk-full error.
void close_run_file(TextWriter& out, const std::string& path);

// The two places a sorted batch goes. Both drop a word equal to the one
// written before it unless duplicates are kept, and show the write
// progress; cannot-open and disk-full are fatal.

// Writes the batch as the new run file `number`, with `delete_flag` in its
// header.
void write_batch_as_run(const std::string& temp_dir, int number, const Batch& batch,
                        bool delete_flag, Duplicates duplicates, int64_t batch_start_line,
                        int64_t line_counter);

// Writes the batch to the output `out`: the whole result of a single input
// that fits in one batch, after any top comments. The output stays open,
// for the driver to put in place.
void write_batch_to_output(WordFile& out, const Batch& batch, Duplicates duplicates,
                           int64_t batch_start_line, int64_t line_counter);

}  // namespace termsift

#endif  // TERMSIFT_SORT_RUN_FILE_H_
