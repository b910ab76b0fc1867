// A file the program writes whole (the output, the reject log), written so
// that it replaces the old one whole or not at all, and only once it is on
// the disk. Where the name leads decides how:
//
// - A regular file, or nothing (a symbolic link to a regular file or to
//   nothing counts as such), is replaced: the new file is made in the
//   name's directory without a name (O_TMPFILE), so that not even a killed
//   run leaves a part of it behind. Only when the run has succeeded is it
//   written back to the disk, linked under a hidden name and renamed over
//   the name, and the directory is synced: a power cut leaves the old file
//   or the new one, never neither. The hidden name is registered with the
//   interrupt clean-up meanwhile. Where the file system has no unnamed
//   files, or /proc/self/fd cannot name one, the new file is a hidden named
//   one from the start, registered the same way. The new file takes the
//   permission bits, and where the process may give them the owner and
//   group, of the regular file it replaces. A link at the name is replaced,
//   never written through.
// - A name that leads to a descriptor the process holds (through links,
//   /dev/std*, /dev/fd/N, /proc/self/fd/N), or to a FIFO, a device, a
//   socket or a terminal, is written in place, as the shell's `>` would.
//   Nothing in /dev is ever removed or replaced.
// - Refused at open, before anything is written: an empty name, a
//   directory, a file the process could not replace (immutable,
//   append-only, another user's in a sticky directory), and a link owned
//   by another user in a sticky world-writable directory, whatever it
//   leads to (the kernel's protected_symlinks rule).
//
// The hidden names of a process are ".termsift-<pid>-<n>.tmp"; the new file
// is locked while the process has it, so a later run that finds one whose
// process is gone and whose owner is its own user removes it.
//
// On Windows, which has neither unnamed files nor owners and modes to
// keep, the new file has its hidden name (and the hidden attribute) from
// the start, gets the folder's default security, is flushed with
// FlushFileBuffers, takes the hidden and system attributes of the file it
// replaces and is put in place by MoveFileExW (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH). Devices (NUL, CON, ...), pipes and the file
// standard output is are written in place; a directory, a read-only file
// and a file another program holds open so that it cannot be replaced are
// refused (by open() and check(), before any input is read). A hidden file
// is a dead run's when its process is gone and no one has it open.
//
// Use: open() at the start of the run, before any input is read; hand
// take_descriptor() to TextWriter::adopt() with writeback(); write; take
// the descriptor back flushed and still open with TextWriter::release();
// then commit() it, or prepare() it and publish() it later. On any
// failure, abandon() (or the destructor).
#ifndef TERMSIFT_PLATFORM_ATOMIC_OUTPUT_H_
#define TERMSIFT_PLATFORM_ATOMIC_OUTPUT_H_

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/file_error.h"
#include "platform/interrupt_cleanup.h"
#include "platform/text_file.h"

namespace termsift {

class AtomicOutput {
 public:
  enum class Placement {
    kReplacing,       // a temporary file, renamed over the name by commit()
    kInPlace,         // a device, FIFO, held descriptor or other file written where it is
    kStandardOutput,  // the very file standard output is (as /dev/stdout)
  };

  // How the new file of a kReplacing output is kept until commit().
  enum class Unfinished {
    kUnnamed,  // no name at all; commit() gives it one just before the rename
    kNamed,    // a hidden name beside the output from the start
  };

  // Which step of commit() failed: giving the new file the access the old
  // one grants (its ACL and extended attributes), storing the written data
  // (writing it back to the disk, closing the file, where a network file
  // system reports a full disk), putting the file under the output's name,
  // or syncing the directory after the rename, when the name already holds
  // the new file but a power cut may still undo that.
  enum class CommitStep { kKeepingAccess, kStoring, kNaming, kSyncingNames };
  struct CommitError {
    CommitStep step;
    FileError error;  // the output path and errno
  };

  // Told once, with the name, before open() waits for a reader to open a
  // FIFO at the name.
  using WaitingNotice = std::function<void(const std::string& path)>;

  // The temporary file, while there is one, is registered in `slot` of the
  // interrupt clean-up.
  explicit AtomicOutput(CleanupSlot slot = CleanupSlot::kOutput) : slot_(slot) {}
  // Abandons an output neither committed nor abandoned.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Refuses at once what open() would refuse (see the file comment), without
  // creating or opening anything: for a file made only later. Nothing when
  // the name can be written; else `path` and errno.
  static std::optional<FileError> check(const std::string& path);

  // Opens the output `path` for writing, placed by where the name leads.
  // The new file of a replacement is made in the name's own directory,
  // unnamed when `wanted` is kUnnamed and the file system allows it, else
  // created exclusively, never through a link, under a hidden name that no
  // other run can take; it gets the permission bits (and, where the
  // process may, the owner) of the regular file at the name, else 0666
  // less the umask. Hidden files of dead runs in the directory are removed
  // first. A FIFO that no one reads yet is waited for, after `notice`.
  // Nothing on success; else `path` and errno, and nothing is left behind
  // (an unwritable or missing directory fails here).
  // REQUIRES: not open.
  std::optional<FileError> open(const std::string& path, Unfinished wanted = Unfinished::kUnnamed,
                                const WaitingNotice& notice = {});

  Placement placement() const { return placement_; }
  // True when the output is standard output: the progress display must
  // then go elsewhere or nowhere.
  bool is_standard_output() const { return placement_ == Placement::kStandardOutput; }
  // How the new file is kept; meaningful for kReplacing only.
  Unfinished unfinished() const { return unfinished_; }
  // The hidden name of the new file while it has one, else "".
  const std::string& temporary_path() const { return temporary_path_; }
  // How the writer of the descriptor should treat writeback: a new file is
  // sent to the disk as it is written, so that commit() waits for little.
  Writeback writeback() const {
    return placement_ == Placement::kReplacing ? Writeback::kStartedAlong
                                               : Writeback::kLeftToTheSystem;
  }

  // Hands the open descriptor to the caller (TextWriter::adopt).
  // REQUIRES: open, and called once.
  int take_descriptor();

  // Gives the new file the ACL and the extended attributes of the regular
  // file at the name, if any, then stores it and gives it its hidden name:
  // every step of a
  // commit that can fail for want of room or by an error of the disk. The
  // old output still stands. Nothing on success; else the failed step, with
  // the new file removed and the old output kept. `fd` is closed in every
  // case.
  // REQUIRES: `fd` is the descriptor take_descriptor() gave, still open,
  // with everything written to it without error (TextWriter::release()).
  std::optional<CommitError> prepare(int fd);
  // Puts the prepared file under the output's name and syncs its directory.
  // Nothing on success; else the naming step, with the new file removed.
  // REQUIRES: prepare() succeeded.
  std::optional<CommitError> publish();
  // prepare(), then publish().
  std::optional<CommitError> commit(int fd);

  // Puts two prepared files, the output and its reject log, under their
  // names as one commit: afterwards both names hold the new files, or,
  // after any failure but a kill, both still hold the old ones. A file
  // that is not kReplacing, or was never prepared, takes no part. Nothing
  // on success; else the failed step, with the error's path the file it
  // concerns.
  static std::optional<CommitError> publish_together(AtomicOutput& first, AtomicOutput& second);

  // Removes the temporary file; the old output stays. An output written in
  // place keeps what was written.
  void abandon();

 private:
  // The same on every platform (atomic_output.cc).
  void close_descriptors();
  bool takes_part() const;
  // Removes the kept file's hidden name.
  void drop_kept_file();
  // Undoes the rename of this file: what was kept goes back under the name,
  // or the name is removed when nothing stood there.
  void put_kept_file_back();
  // Forgets the temporary file once it has been renamed.
  void named();
  // The commit of those of `candidates` that take part.
  static std::optional<CommitError> publish_parts(std::span<AtomicOutput* const> candidates);

  // Each platform's own, which the members above are built on.
  // Keeps what stands at the name under a hidden name of this process,
  // unregistered with the interrupt clean-up; 0 when done or nothing stands
  // there, else errno.
  int keep_old_file();
  // The commit of `parts`, one or two, each of which takes part; it may
  // reorder them.
  static std::optional<CommitError> rename_parts(std::span<AtomicOutput*> parts);
  // Removes the name `path`: 0, else errno.
  static int remove_name(const std::string& path);
  // Renames `from` to `to`, replacing what stands there: 0, else errno.
  static int rename_name(const std::string& from, const std::string& to);

  CleanupSlot slot_;
  std::string path_;
  std::string directory_;  // of the output: "" or ending in '/'
  std::string temporary_path_;
  int fd_ = -1;
  // A second descriptor of the new file, which keeps the lock taken at
  // open() past the close that stores it until the file is under its name,
  // so that no other run takes it for a dead run's.
  int lock_fd_ = -1;
  // The file that stood at the name, kept under a hidden name of its own
  // across the rename of the pair's first file, so that it can be put back
  // when the second's fails, and is freed only once the commit is done.
  std::string kept_path_;
  int kept_fd_ = -1;  // holds it open, and its lock, while there is one
  Placement placement_ = Placement::kReplacing;
  Unfinished unfinished_ = Unfinished::kUnnamed;
};

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_ATOMIC_OUTPUT_H_
