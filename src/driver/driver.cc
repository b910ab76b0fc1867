#include "driver/driver.h"

#include <cstdio>
#include <memory>
#include <new>

#include "base/fatal_error.h"
#include "driver/file_clash.h"
#include "driver/input_spec.h"
#include "driver/options.h"
#include "driver/settings.h"
#include "platform/file_system.h"
#include "platform/memory_reserve.h"
#include "rejectlog/reject_log.h"
#include "sortmerge/block_pool.h"
#include "sortmerge/direct_merge.h"
#include "sortmerge/input_file.h"
#include "sortmerge/run_builder.h"
#include "sortmerge/run_file.h"

namespace termsift {

namespace {

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Opens the first input, so that the output can take its form before
// anything is written; its reading then goes on from the same start, so a
// stream is opened once. Null when it cannot be opened: its reading tries
// again and reports that in its turn (the output is then full-width, the
// form of a file without words).
std::unique_ptr<InputFile> open_first_input(const InputEntry& entry) {
  auto file = std::make_unique<InputFile>(TextReader::kDefaultBufferSize);
  if (!file->open(entry.path)) return nullptr;
  return file;
}

}  // namespace

std::string prepare_temp_dir(const std::optional<std::string>& tmp,
                             const std::string& current_dir) {
  std::string dir = tmp && !tmp->empty() ? *tmp : current_dir;
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

void remove_leftover_runs(const std::string& temp_dir) {
  for (int k = 0; remove_file(run_file_name(temp_dir, k)); ++k) {
  }
}

void run_program(int argc, const char* const* argv, const RunLimits& limits) {
  Settings settings;
  parse_options(argc, argv, settings);
  MergeJob job;
  job.inputs = parse_input_spec(settings.input_spec, write_stderr);
  job.out_path = settings.out_path;
  job.conversion = settings.conversion;
  job.duplicates = settings.no_dup_check ? Duplicates::kKeep : Duplicates::kCollapse;
  job.keep_top_comments = settings.keep_top_comments && job.inputs.size() == 1;
  job.temp_dir = prepare_temp_dir(get_env("TMP"), current_directory());
  refuse_file_clashes(job, kRejectLogName);
  remove_leftover_runs(job.temp_dir);
  std::unique_ptr<InputFile> first_input = open_first_input(job.inputs.front());
  job.out_form = settings.out_form.value_or(
      first_input ? first_input->form() : DictionaryForm::kFullWidth);
  RejectLog reject_log(kRejectLogName, job.out_form);
  remove_file(job.out_path);

  try {
    if (settings.no_sort) {
      direct_merge(job, std::move(first_input), reject_log);
    } else {
      const BlockPool pool(limits.pool_blocks);
      sort_and_merge(job, std::move(first_input), pool, reject_log);
    }
    reject_log.close();
  } catch (...) {
    // A run that failed leaves no output: a dictionary cut short by a full
    // disk or a bad input would look like a good one. The old output is
    // gone already, so no file at all is what tells of the failure.
    remove_file(job.out_path);
    throw;
  }
}

int run_command_line(int argc, char** argv) {
  ensure_standard_descriptors();
  write_stderr(banner_text());
  if (!claim_memory_reserve()) {
    write_stderr(message_format(Message::msg_out_of_memory));
    return kExitFatal;
  }
  try {
    run_program(argc, argv, RunLimits{});
  } catch (const FatalError& error) {
    write_stderr(error.text());
    return error.status();
  } catch (const std::bad_alloc&) {
    // Only small allocations remain outside the pool (paths, buffers).
    write_stderr(format_message(Message::msg_out_of_memory));
    return kExitFatal;
  }
  return kExitSuccess;
}

}  // namespace termsift
