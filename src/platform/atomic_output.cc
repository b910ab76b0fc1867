/*
 * Publishes a finished output under its name, or drops it. Both publish calls go through
 * publish_parts(), which hands rename_parts() only the outputs that take part. An empty path or a
 * descriptor of -1 means nothing is held, so clean-up can run again harmlessly, as when the
 * destructor follows abandon().
 */
#include "platform/atomic_output.h"

#include <vector>

#include "platform/file_descriptor.h"

// What an output does the same on every platform; how its files are made,
// stored and renamed is the platform's own side.

namespace termsift {

AtomicOutput::~AtomicOutput() { abandon(); }

int AtomicOutput::take_descriptor() {
  const int fd = fd_;
  // The caller now owns the descriptor, so close_descriptors() must not close it too.
  fd_ = -1;
  return fd;
}

bool AtomicOutput::takes_part() const {
  return placement_ == Placement::kReplacing && !temporary_path_.empty();
}

void AtomicOutput::drop_kept_file() {
  if (!kept_path_.empty()) remove_name(kept_path_);
  kept_path_.clear();
  if (kept_fd_ >= 0) close_file_descriptor(kept_fd_);
  kept_fd_ = -1;
}

void AtomicOutput::put_kept_file_back() {
  // With nothing kept, nothing stood at the name.
  if ((kept_path_.empty() ? remove_name(path_) : rename_name(kept_path_, path_)) == 0) {
    // The rename used up the hidden name, which leaves drop_kept_file() only the descriptor to
    // close.
    kept_path_.clear();
  }
  drop_kept_file();
}

void AtomicOutput::named() {
  set_cleanup_output("", slot_);
  // With no path left, a later abandon() removes nothing.
  temporary_path_.clear();
  close_descriptors();
}

std::optional<AtomicOutput::CommitError> AtomicOutput::publish() {
  AtomicOutput* const parts[] = {this};
  return publish_parts(parts);
}

std::optional<AtomicOutput::CommitError> AtomicOutput::publish_together(AtomicOutput& first,
                                                                        AtomicOutput& second) {
  AtomicOutput* const parts[] = {&first, &second};
  return publish_parts(parts);
}

std::optional<AtomicOutput::CommitError> AtomicOutput::publish_parts(
    std::span<AtomicOutput* const> candidates) {
  std::vector<AtomicOutput*> parts;
  for (AtomicOutput* candidate : candidates) {
    if (candidate->takes_part()) parts.push_back(candidate);
  }
  // Outputs written in place have nothing to rename, which counts as success.
  if (parts.empty()) return std::nullopt;
  return rename_parts(parts);
}

std::optional<AtomicOutput::CommitError> AtomicOutput::commit(int fd) {
  if (std::optional<CommitError> error = prepare(fd)) return error;
  return publish();
}

void AtomicOutput::abandon() {
  drop_kept_file();
  close_descriptors();
  if (temporary_path_.empty()) return;
  // Removed before it is unregistered, so an interrupt in between still finds the name registered.
  remove_name(temporary_path_);
  set_cleanup_output("", slot_);
  temporary_path_.clear();
}

void AtomicOutput::close_descriptors() {
  if (fd_ >= 0) close_file_descriptor(fd_);
  fd_ = -1;
  if (lock_fd_ >= 0) close_file_descriptor(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace termsift
