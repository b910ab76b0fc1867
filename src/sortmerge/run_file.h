// Run files: temporary sorted runs "SF%04d.TMP" in the temp directory. The
// first line is the delete flag of the input the words come from ("0" or
// "1"), then one code word per line in ascending order.
#ifndef TERMSIFT_SORTMERGE_RUN_FILE_H_
#define TERMSIFT_SORTMERGE_RUN_FILE_H_

#include <cstdint>
#include <string>

#include "driver/settings.h"
#include "platform/text_file.h"
#include "sortmerge/block_pool.h"

namespace termsift {

// temp_dir + "SF" + the number in at least four digits + ".TMP".
std::string run_file_name(const std::string& temp_dir, int number);

// Creates the run file `path` afresh and writes its header line; the
// cannot-open message when it cannot.
void create_run_file(TextWriter& out, const std::string& path, int delete_flag);

// Where write_run puts a batch.
enum class RunTarget {
  kRunFile,  // a new run file with its header line
  kOutput,   // appended to the output file, in the output form
};

// Writes the sorted batch to `path`, dropping a word equal to the one
// written before it unless no_dup_check is set. A run file is created
// fresh; the output is appended to. Cannot-open and disk-full are fatal.
void write_run(const std::string& path, const Batch& batch, RunTarget target,
               int delete_flag, const Settings& settings,
               int32_t batch_start_line, int32_t line_counter);

}  // namespace termsift

#endif  // TERMSIFT_SORTMERGE_RUN_FILE_H_
