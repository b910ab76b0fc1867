// The output of a run, written so that it replaces the old one whole or not
// at all. A regular file (or no file) at the output name is written to a new
// temporary file beside it, renamed over the name only when the run has
// succeeded: until then the old output stays as it was, and a failed or
// interrupted run leaves neither a part of a new one nor the temporary file
// (its name is registered with the interrupt clean-up). A name that is not
// a regular file (a device such as /dev/null, a FIFO) or that is standard
// output itself is written in place, never removed or renamed.
//
// Use: open() at the start of the run, before any input is read; hand
// take_descriptor() to TextWriter::adopt(); write; close the writer and
// check it; then commit(). On any failure, abandon() (or the destructor).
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

  AtomicOutput() = default;
  // Abandons an output neither committed nor abandoned.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Opens the output `path` for writing. The temporary file is created
  // exclusively, never through a link, in the output's own directory, under
  // a name beginning with '.' that no other run can take; it gets the
  // permission bits of the regular file at the name, else 0666 less the
  // umask. A symbolic link at the name is replaced by commit(), never
  // written through. Nothing on success; else `path` and errno, and nothing
  // is left behind (an unwritable or missing directory fails here).
  // REQUIRES: not open; no other AtomicOutput of this process holds a
  // temporary file (the clean-up registry keeps one).
  std::optional<FileError> open(const std::string& path);

  Placement placement() const { return placement_; }
  // True when the output is standard output: the progress display must
  // then go elsewhere or nowhere.
  bool is_standard_output() const { return placement_ == Placement::kStandardOutput; }
  // The temporary file while one exists, else "".
  const std::string& temporary_path() const { return temporary_path_; }

  // Hands the open descriptor to the caller, who closes it (TextWriter::adopt).
  // REQUIRES: open, and called once.
  int take_descriptor();

  // Puts the new output under its name. Nothing on success; else the output
  // path and errno, with the temporary file removed and the old output kept.
  // REQUIRES: everything was written and the descriptor closed, both
  // without error.
  std::optional<FileError> commit();

  // Removes the temporary file; the old output stays. An output written in
  // place keeps what was written.
  void abandon();

 private:
  void close_descriptor();

  std::string path_;
  std::string temporary_path_;
  int fd_ = -1;
  Placement placement_ = Placement::kReplacing;
};

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_ATOMIC_OUTPUT_H_
