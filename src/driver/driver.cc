#include "driver/driver.h"

#include <cstdio>
#include <memory>
#include <new>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "driver/file_clash.h"
#include "driver/input_check.h"
#include "driver/input_spec.h"
#include "driver/options.h"
#include "driver/settings.h"
#include "input/input_file.h"
#include "merge/direct_merge.h"
#include "merge/sort_path.h"
#include "platform/atomic_output.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/interrupt_cleanup.h"
#include "platform/memory_reserve.h"
#include "platform/run_lock.h"
#include "rejectlog/reject_log.h"
#include "sort/block_pool.h"
#include "sort/run_file.h"

namespace termsift {

namespace {

void write_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The answer to --help or --version, on standard output so that it can be
// piped; nothing goes to standard error unless the text cannot be written.
int write_info(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    write_stderr(format_message(Message::msg_access_error, "stdout"));
    return kExitFatal;
  }
  return kExitSuccess;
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
  check_inputs_openable(job.inputs);

  // The new output is made beside the old one before any input is read, so
  // that a place it cannot be written fails at once; the old output stays
  // until the new one is whole, and after any failure. Leaving this scope
  // by a fatal error removes the unfinished file.
  AtomicOutput output;
  if (output.open(job.out_path)) fatal_error(Message::msg_cannot_open, job.out_path);
  if (output.is_standard_output()) stop_progress();

  // Runs that share the temp directory or the current directory (the reject
  // log's) take turns; once the lock is held, a run file found there belongs
  // to a run that is gone.
  RunLock lock;
  const auto tell_waiting = [](const std::string& directory) {
    write_stderr(format_message(Message::msg_waiting_for_run, directory));
  };
  // Named as the waiting message shows it; "" (the current one) when unknown.
  const std::string current_dir = current_directory();
  if (const std::optional<FileError> error =
          lock.acquire({job.temp_dir, current_dir}, tell_waiting)) {
    fatal_error(Message::msg_cannot_open, error->path);
  }
  if (!set_cleanup_run_directory(job.temp_dir)) {
    fatal_error(Message::msg_cannot_open, job.temp_dir);
  }
  remove_leftover_runs(job.temp_dir);

  std::unique_ptr<InputFile> first_input = open_first_input(job.inputs.front());
  job.out_form = settings.out_form.value_or(first_input ? first_input->output_form()
                                                        : DictionaryForm::kFullWidth);
  RejectLog reject_log(kRejectLogName, job.out_form);
  WordFile out(job.out_form, job.out_path);
  out.writer().adopt(output.take_descriptor());
  if (settings.no_sort) {
    direct_merge(job, std::move(first_input), out, reject_log);
  } else {
    const BlockPool pool(limits.pool_blocks);
    sort_and_merge(job, std::move(first_input), pool, out, reject_log);
  }
  reject_log.close();
  // Handed back open: an unnamed new output can be named only while open.
  const int written = out.writer().release();
  if (written < 0) fatal_error(Message::msg_disk_full, job.out_path);
  if (const std::optional<AtomicOutput::CommitError> error = output.commit(written)) {
    fatal_error(error->step == AtomicOutput::CommitStep::kStoring ? Message::msg_disk_full
                                                                  : Message::msg_access_error,
                job.out_path);
  }
}

int run_command_line(int argc, char** argv) {
  ensure_standard_descriptors();
  set_console_encoding(console_encoding_of_locale());
  switch (find_info_request(argc, argv)) {
    case InfoRequest::kHelp: return write_info(usage_text());
    case InfoRequest::kVersion: return write_info(version_text());
    case InfoRequest::kNone: break;
  }
  // Before any file of the run exists, so that an interrupt never leaves one.
  install_interrupt_cleanup();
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
