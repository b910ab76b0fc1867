/*
 * Adds the platform-independent rules to what each platform side supplies: fallback order,
 * sorting, and the meaning of error numbers. The marks ensure_standard_descriptors() leaves are
 * what is_stand_in_descriptor() reads, so before that call it answers false for every descriptor.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_system_side.h"

namespace termsift {

namespace {

// The standard descriptors that ensure_standard_descriptors() filled in.
bool stand_ins[3] = {};

}  // namespace

std::optional<std::string> first_nonempty_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::optional<std::string> value = get_env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::vector<FoundFile> find_files(const std::string& directory, const std::string& pattern) {
  std::vector<FoundFile> found = matching_files(directory, pattern);
  // std::string compares its bytes as unsigned, so the order is the same in every locale: "B"
  // before "a", and UTF-8 names after ASCII ones.
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Marks are only ever set, so a repeated call, finding the descriptor open, does not erase
    // one.
    if (fill_standard_descriptor(fd)) stand_ins[fd] = true;
  }
}

// The range tests come first, so that -1 or 3 never indexes the array.
bool is_stand_in_descriptor(int fd) { return fd >= 0 && fd <= 2 && stand_ins[fd]; }

FailureCause failure_cause(int error_number) {
  // Asked outside the switch because not every system has an errno for quotas to use as a case
  // label.
  if (is_quota_exceeded(error_number)) return FailureCause::kNoRoom;
  switch (error_number) {
    case ENOSPC:
    case EFBIG: return FailureCause::kNoRoom;
    case EMFILE:
    case ENFILE: return FailureCause::kTooManyOpenFiles;
    case EPIPE: return FailureCause::kBrokenPipe;
    default: return FailureCause::kOther;
  }
}

}  // namespace termsift
