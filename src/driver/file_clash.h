// Command lines on which one file the program writes would replace a file
// it reads, or another file it writes.
#ifndef TERMSIFT_DRIVER_FILE_CLASH_H_
#define TERMSIFT_DRIVER_FILE_CLASH_H_

#include <string>
#include <string_view>

#include "job/merge_job.h"

namespace termsift {

// Ends the program, naming the file, before anything is deleted: with
// kOutputIsInput when the output names an input, when the reject log
// `log_path` names an input, or when an input is named like a run file in
// the temp directory (those are removed at the start and created anew);
// with kOutputIsWorkFile when the output names the reject log or a
// run file. Names are compared after links are resolved,
// and existing files also by identity, so a hard link counts too.
// REQUIRES: job.temp_dir is prepared.
void refuse_file_clashes(const MergeJob& job, const std::string& log_path);

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_FILE_CLASH_H_
