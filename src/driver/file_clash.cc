#include "driver/file_clash.h"

#include <optional>

#include "base/fatal_error.h"
#include "platform/file_system.h"
#include "platform/run_directory.h"

namespace termsift {

namespace {

// Where a path leads, for comparing two paths of which either may not
// exist yet.
struct Location {
  std::string canonical;
  std::optional<FileId> id;

  explicit Location(const std::string& path) : canonical(canonical_path(path)), id(file_id(path)) {}

  bool same_as(const Location& other) const {
    if (id && other.id && *id == *other.id) return true;
    return !canonical.empty() && canonical == other.canonical;
  }
};

bool is_run_file_in(const Location& file, const std::string& temp_dir_canonical) {
  const size_t slash = file.canonical.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string dir = slash == 0 ? "/" : file.canonical.substr(0, slash);
  return dir == temp_dir_canonical &&
         is_run_file_name(std::string_view(file.canonical).substr(slash + 1));
}

}  // namespace

void refuse_file_clashes(const MergeJob& job, const std::string& log_path) {
  const Location output(job.out_path);
  const Location log(log_path);
  const std::string temp_dir = canonical_path(job.temp_dir.empty() ? "." : job.temp_dir);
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
