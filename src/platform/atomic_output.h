// The output of a run, written so that it replaces the old one whole or not
// at all. A regular file (or no file) at the output name is written to a new
// file in the output's directory that has no name (O_TMPFILE), so that not
// even a killed run leaves a part of it behind. Only when the run has
// succeeded is it linked under a hidden name and renamed over the output;
// that name is registered with the interrupt clean-up meanwhile. Where the
// file system has no unnamed files, or /proc/self/fd cannot name one, the
// new file is a hidden named one from the start instead, registered the
// same way: a failed or interrupted run still leaves nothing, a killed one
// leaves it beside the output (never under the output's name). Until the
// rename the old output stays as it was. A name that is not a regular file
// (a device such as /dev/null, a FIFO) or that is standard output itself is
// written in place, never removed or renamed.
//
// Use: open() at the start of the run, before any input is read; hand
// take_descriptor() to TextWriter::adopt(); write; take the descriptor back
// flushed and still open with TextWriter::release() and check it; then
// commit() it. On any failure, abandon() (or the destructor).
#ifndef TERMSIFT_PLATFORM_ATOMIC_OUTPUT_H_
#define TERMSIFT_PLATFORM_ATOMIC_OUTPUT_H_

#include <optional>
#include <string>

#include "platform/file_error.h"

namespace termsift {

class AtomicOutput {
 public:
  enum class Placement {
    kReplacing,       // a temporary file, renamed over the name by commit()
    kInPlace,         // a device, FIFO or other file that is not regular
    kStandardOutput,  // the very file standard output is (as /dev/stdout)
  };

  // How the new file of a kReplacing output is kept until commit().
  enum class Unfinished {
    kUnnamed,  // no name at all; commit() gives it one just before the rename
    kNamed,    // a hidden name beside the output from the start
  };

  // Which step of commit() failed: storing the written data (the close of
  // the file, where a network file system reports a full disk), or putting
  // the file under the output's name.
  enum class CommitStep { kStoring, kNaming };
  struct CommitError {
    CommitStep step;
    FileError error;  // the output path and errno
  };

  AtomicOutput() = default;
  // Abandons an output neither committed nor abandoned.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Opens the output `path` for writing. The new file is made in the
  // output's own directory, unnamed when `wanted` is kUnnamed and the file
  // system allows it, else created exclusively, never through a link, under
  // a name beginning with '.' that no other run can take; it gets the
  // permission bits of the regular file at the name, else 0666 less the
  // umask. A symbolic link at the name is replaced by commit(), never
  // written through. Nothing on success; else `path` and errno, and nothing
  // is left behind (an unwritable or missing directory fails here).
  // REQUIRES: not open; no other AtomicOutput of this process holds a
  // temporary file (the clean-up registry keeps one).
  std::optional<FileError> open(const std::string& path, Unfinished wanted = Unfinished::kUnnamed);

  Placement placement() const { return placement_; }
  // True when the output is standard output: the progress display must
  // then go elsewhere or nowhere.
  bool is_standard_output() const { return placement_ == Placement::kStandardOutput; }
  // How the new file is kept; meaningful for kReplacing only.
  Unfinished unfinished() const { return unfinished_; }
  // The hidden name of the new file while it has one, else "".
  const std::string& temporary_path() const { return temporary_path_; }

  // Hands the open descriptor to the caller, who closes it (TextWriter::adopt).
  // REQUIRES: open, and called once.
  int take_descriptor();

  // Closes `fd` and puts the new output under its name. Nothing on success;
  // else the failed step, with the new file removed and the old output kept.
  // `fd` is closed in every case.
  // REQUIRES: `fd` is the descriptor take_descriptor() gave, still open,
  // with everything written to it without error (TextWriter::release()).
  std::optional<CommitError> commit(int fd);

  // Removes the temporary file; the old output stays. An output written in
  // place keeps what was written.
  void abandon();

 private:
  void close_descriptor();

  std::string path_;
  std::string directory_;  // of the output: "" or ending in '/'
  std::string temporary_path_;
  int fd_ = -1;
  Placement placement_ = Placement::kReplacing;
  Unfinished unfinished_ = Unfinished::kUnnamed;
};

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_ATOMIC_OUTPUT_H_
