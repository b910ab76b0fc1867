// The private directory of one run's run files and intermediate files.
//
// Each run makes a directory of its own in the temp directory at its start,
// mode 0700, named "termsift-" and six random letters and digits, as
// mkdtemp(3) names one, and keeps its files there (SF0000.TMP, ...), so
// that runs sharing a temp directory never meet each other's files and
// never wait for each other. The run holds an flock(2) on its directory as
// long as it lives; the kernel drops it when the process ends, however it
// ends. A directory of that name which belongs to the user, grants nothing
// to anyone else (the mode a run gives it, or one a umask narrowed before
// the run could set it), holds nothing but the user's own run files and
// which no process holds is therefore a leftover of a run that is gone,
// and the next run in the temp directory removes it. Where the file system
// refuses locks (ENOLCK: NFS without its lock daemon) the run goes on
// without one; no other run can then lock it to remove it, and a killed
// run's directory stays.
//
// On Windows the directory is made with CreateDirectoryW and the run holds
// it open without FILE_SHARE_DELETE instead of the flock: a directory that
// can be opened for deletion is a dead run's.
//
// The temp directory and the run directory are reached through descriptors
// held for the whole run, never by a path built from their names, so that
// a temp directory or a current directory of any length works.
#ifndef TERMSIFT_PLATFORM_RUN_DIRECTORY_H_
#define TERMSIFT_PLATFORM_RUN_DIRECTORY_H_

#include <optional>
#include <string>

#include "platform/run_file_names.h"

namespace termsift {

// Thread safety: make(), reserve_numbers_below() and remove() are called by
// the thread that owns the directory (the main thread), never while another
// thread uses it; the const members read only the descriptors and names
// that make() set, and may be called from any thread (a batch written as a
// run file on a thread of its own), the numbers reserved first.
class RunDirectory {
 public:
  RunDirectory() = default;
  // Removes the directory with whatever it still holds.
  ~RunDirectory();
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  // Opens the temp directory `path` ("." for the current one), clears what
  // dead runs left there, makes this run's directory in it and registers
  // both with the interrupt clean-up. The leftovers cleared: run files
  // SF0000.TMP, SF0001.TMP, ... directly in the temp directory, from 0 up to
  // the first number missing, the user's own only; run directories of the
  // user that no process holds, granting nothing to others, with nothing
  // but the user's run files in them. `shown` is the temp directory as
  // messages name it: "" or ending in '/'. Nothing on success; else the
  // errno of the step that failed (the temp directory is missing, not a
  // directory, or cannot be written), with no directory left behind.
  // REQUIRES: not made yet.
  std::optional<int> make(const std::string& path, const std::string& shown);

  // The name messages and the progress display give run file `number`: the
  // temp directory as shown, this directory's name, "SFnnnn.TMP".
  std::string file_path(int number) const;

  // Counts the run file numbers below `end` among this run's own files,
  // which remove() and an interrupt take away: called before a file of
  // such a number is created.
  void reserve_numbers_below(int end);

  // Creates run file `number` afresh for writing, mode 0600, replacing any
  // file of that name and never following a link; the descriptor, or -1
  // with errno set.
  // REQUIRES: reserve_numbers_below(number + 1) was called.
  int create_file(int number) const;
  // Opens run file `number` for reading; the descriptor, or -1 with errno.
  int open_file(int number) const;
  // False when the file could not be removed (for instance, it is gone).
  bool remove_file(int number) const;
  // Renames run file `from` to `to`, replacing any file `to`.
  bool rename_file(int from, int to) const;

  // Removes every file in the directory and the directory itself; done by
  // the destructor when not before. Large files are freed by the system
  // after the run (close_after_this_process).
  void remove();

 private:
  int temp_fd_ = -1;
  int run_fd_ = -1;  // holds the lock
  std::string name_;
  std::string shown_;  // the temp directory as shown, then name_ and '/'
  // Every file made here is numbered below it: remove() takes them away
  // without a listing, which needs memory a run short of it may not have.
  int end_ = 0;
};

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_RUN_DIRECTORY_H_
