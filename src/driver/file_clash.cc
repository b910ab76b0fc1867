/*
 * Resolves the output, the log and the temp directory once, then holds each input against all
 * three, and last the output against the log and the run files. Location carries a comparable path
 * text and an optional file identity, and a match on either makes two paths the same. The first
 * clash ends the check, so the order of the tests decides which file is named.
 */
#include "driver/file_clash.h"

#include <optional>

#include "platform/file_system.h"
#include "platform/run_directory.h"
#include "ui/fatal_error.h"

namespace termsift {

namespace {

// Where a path leads, for comparing two paths of which either may not
// exist yet.
struct Location {
  std::string canonical;
  std::optional<FileId> id;

  explicit Location(const std::string& path)
      : canonical(comparable_path(canonical_path(path))), id(file_id(path)) {}

  bool same_as(const Location& other) const {
    if (id && other.id && *id == *other.id) return true;
    // Two empty texts would compare equal, so an empty one never matches.
    return !canonical.empty() && canonical == other.canonical;
  }
};

bool is_run_file_in(const Location& file, const std::string& temp_dir_canonical) {
  const size_t name_at = file_name_offset(file.canonical);
  if (name_at == 0) return false;
  // The whole directory part must equal the prefix, so a file in a subdirectory does not match.
  return file.canonical.compare(0, name_at, as_directory_prefix(temp_dir_canonical)) == 0 &&
         is_run_file_name(std::string_view(file.canonical).substr(name_at));
}

}  // namespace

void refuse_file_clashes(const MergeJob& job, const std::string& log_path) {
  const Location output(job.out_path);
  const Location log(log_path);
  const std::string temp_dir =
      comparable_path(canonical_path(job.temp_dir.empty() ? "." : job.temp_dir));
  for (const InputEntry& entry : job.inputs) {
    const Location input(entry.path);
    if (input.same_as(output)) fatal_error(Message::kOutputIsInput, job.out_path);
    if (input.same_as(log)) fatal_error(Message::kOutputIsInput, log_path);
    if (is_run_file_in(input, temp_dir)) fatal_error(Message::kOutputIsInput, entry.path);
  }
  if (output.same_as(log) || is_run_file_in(output, temp_dir)) {
    fatal_error(Message::kOutputIsWorkFile, job.out_path);
  }
}

}  // namespace termsift
