#include "driver/driver.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>

#include "base/thread_start.h"
#include "coding/format.h"
#include "driver/file_clash.h"
#include "driver/input_check.h"
#include "driver/input_spec.h"
#include "driver/options.h"
#include "driver/settings.h"
#include "driver/summary.h"
#include "input/input_file.h"
#include "job/run_report.h"
#include "merge/direct_merge.h"
#include "merge/sort_path.h"
#include "platform/atomic_output.h"
#include "platform/console.h"
#include "platform/cpu_set.h"
#include "platform/file_system.h"
#include "platform/interrupt_cleanup.h"
#include "platform/memory_reserve.h"
#include "platform/run_directory.h"
#include "rejectlog/reject_log.h"
#include "sort/block_pool.h"
#include "sort/run_file.h"
#include "ui/fatal_error.h"
#include "ui/progress_display.h"

namespace termsift {

namespace {

// The answer to --help or --version, on standard output so that it can be
// piped; nothing goes to standard error unless the text cannot be written.
int write_info(std::string_view text) {
  // Into a standard output that was closed the text would be lost.
  if (is_stand_in_descriptor(kStandardOutputDescriptor) || !write_to_stdout_now(text)) {
    write_to_stderr(format_message(Message::kAccessError, "stdout"));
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
  if (!file->open(entry.path, entry.form)) return nullptr;
  return file;
}

// Where the progress display goes: nowhere when the dictionary itself goes
// to standard output, where it would mix with the words.
enum class ConsoleUse { kNone, kPlain, kTerminal };

ConsoleUse console_use(const AtomicOutput& output) {
  if (output.is_standard_output()) return ConsoleUse::kNone;
  return stdout_is_terminal() ? ConsoleUse::kTerminal : ConsoleUse::kPlain;
}

// About 20 redraws a second: more than the eye follows, and few enough
// that a console which draws slowly (Windows') never holds the run up.
constexpr std::chrono::milliseconds kLeastRedrawInterval{50};

std::unique_ptr<ProgressDisplay> make_progress_display(ConsoleUse use) {
  switch (use) {
    case ConsoleUse::kNone: return std::make_unique<SilentProgressDisplay>();
    case ConsoleUse::kPlain: return std::make_unique<PlainProgressDisplay>(write_to_console);
    case ConsoleUse::kTerminal:
      return std::make_unique<TerminalProgressDisplay>(write_to_console, terminal_columns,
                                                       console_encoding(), kLeastRedrawInterval,
                                                       file_name_offset);
  }
  return nullptr;
}

SummaryCounts summary_counts(const MergeJob& job, const RunReport& report,
                             const RejectLog& reject_log) {
  SummaryCounts counts;
  counts.output = job.out_path;
  counts.written = report.words_written;
  counts.duplicates = report.duplicates_dropped;
  counts.deleted = reject_log.records(RejectReason::kDeleted);
  counts.not_found = reject_log.records(RejectReason::kNotFound);
  counts.comments = reject_log.records(RejectReason::kComment);
  counts.invalid = reject_log.records(RejectReason::kInvalidWord);
  for (const InputEntry& input : job.inputs) {
    counts.inputs.push_back({input.path,
                             std::string(form_name(input.tally->form, input.tally->utf16)),
                             input.tally->words, input.tally->invalid_lines});
  }
  if (reject_log.written()) counts.reject_log = reject_log.path();
  return counts;
}

}  // namespace

std::string prepare_temp_dir(const std::optional<std::string>& tmp,
                             const std::string& current_dir) {
  return as_directory_prefix(tmp && !tmp->empty() ? *tmp : current_dir);
}

void run_program(int argc, const char* const* argv, const RunLimits& limits) {
  Settings settings;
  parse_options(argc, argv, settings);
  for (const std::string& option : settings.unknown_options) {
    write_to_stderr(format_message(Message::kUnknownOption, option));
  }
  MergeJob job;
  job.inputs = parse_input_spec(settings.input_spec, write_to_stderr);
  for (InputEntry& entry : job.inputs) {
    if (!entry.form) entry.form = settings.in_form;
  }
  job.out_path = settings.out_path;
  job.conversion = settings.conversion;
  job.duplicates = settings.no_dup_check ? Duplicates::kKeep : Duplicates::kCollapse;
  job.keep_top_comments = settings.keep_top_comments && job.inputs.size() == 1;
  const std::optional<std::string> tmp = temp_directory_variable();
  const bool tmp_given = tmp && !tmp->empty();
  job.temp_dir = prepare_temp_dir(tmp, current_directory());
  job.thread_budget = usable_cpu_count();
  refuse_file_clashes(job, kRejectLogName);
  check_inputs_openable(job.inputs);

  // The new output is made beside the old one before any input is read, so
  // that a place it cannot be written fails at once; the old output stays
  // until the new one is whole, and after any failure. Leaving this scope
  // by a fatal error removes the unfinished file.
  AtomicOutput output;
  if (const std::optional<FileError> error =
          output.open(job.out_path, AtomicOutput::Unfinished::kUnnamed, tell_waiting_for_reader)) {
    file_failed(job.out_path, failure_cause(error->error_number), Message::kCannotOpen);
  }
  const ConsoleUse console = console_use(output);
  const std::unique_ptr<ProgressDisplay> progress = make_progress_display(console);
  // The log's new file is made by its first record; a name it could not
  // take fails now all the same.
  if (const std::optional<FileError> error = AtomicOutput::check(kRejectLogName)) {
    file_failed(error->path, failure_cause(error->error_number), Message::kCannotOpen);
  }

  // The run's files go to a directory of its own, made now, so that a temp
  // directory that cannot take it fails before any input is read. Leaving
  // this scope removes it with everything in it. The current directory is
  // reached as ".", whatever the length of its name.
  RunDirectory run_directory;
  if (const std::optional<int> error = run_directory.make(tmp_given ? *tmp : ".", job.temp_dir)) {
    file_failed(tmp_given ? *tmp : current_directory(), failure_cause(*error),
                Message::kCannotOpen);
  }
  job.run_directory = &run_directory;

  std::unique_ptr<InputFile> first_input = open_first_input(job.inputs.front());
  job.out_form = settings.out_form.value_or(first_input ? first_input->output_form()
                                                        : DictionaryForm::kFullWidth);
  RejectLog reject_log(kRejectLogName, job.out_form);
  WordFile out(job.out_form, job.out_path);
  out.writer().adopt(output.take_descriptor(), output.writeback());
  RunReport report(*progress);
  if (settings.no_sort) {
    direct_merge(job, std::move(first_input), out, reject_log, report);
  } else {
    const BlockPool pool(limits.pool_blocks);
    sort_and_merge(job, std::move(first_input), pool, out, reject_log, report);
  }
  // Both files are stored before either is renamed, the output first: a
  // failure on the way keeps the old output and the old log together.
  reject_log.prepare_commit();
  // Handed back open: an unnamed new output can be named only while open.
  const int written = out.writer().release();
  if (written < 0) write_failed(job.out_path, failure_cause(out.writer().error()));
  if (const std::optional<AtomicOutput::CommitError> error = output.prepare(written)) {
    commit_failed(*error);
  }
  // From here the run either commits its output or fails with a message: a
  // signal that comes now stays pending, so that an output in place is never
  // reported as an interrupted run. The data is on the disk already, so
  // what is left is quick.
  block_cleanup_signals_to_the_end();
  reject_log.publish_with(output);
  // A person at a terminal learns what happened without counting the lines
  // of the files; a pipe or a file gets the progress lines alone, which a
  // script reads line by line.
  if (console == ConsoleUse::kTerminal) {
    write_to_console(closing_summary(summary_counts(job, report, reject_log), terminal_columns()));
  }
}

int run_command_line(int argc, char** argv) {
  ensure_standard_descriptors();
  const char* const* const args = program_arguments(argc, argv);
  set_console_encoding(console_encoding_of_locale());
  set_name_showing(name_in_console_encoding);
  switch (find_info_request(argc, args)) {
    case InfoRequest::kHelp: return write_info(help_text(installed_manual_form()));
    case InfoRequest::kVersion: return write_info(version_text());
    case InfoRequest::kNone: break;
  }
  // Before any file of the run exists, so that an interrupt never leaves one.
  install_interrupt_cleanup();
  // The clean-up handler then runs on this thread alone, never beside the
  // work it undoes.
  set_thread_creation_guard(with_cleanup_signals_blocked);
  write_to_stderr(banner_text());
  if (!claim_memory_reserve()) {
    write_to_stderr(message_format(Message::kOutOfMemory));
    return kExitFatal;
  }
  try {
    run_program(argc, args, RunLimits{});
  } catch (const FatalError& error) {
    // The run's files are gone with the unwinding; a closed pipe ends the
    // program as the signal it would have had.
    if (error.ending() == FatalError::Ending::kBrokenPipe) end_by_broken_pipe();
    write_to_stderr(error.text());
    return error.status();
  } catch (const std::bad_alloc&) {
    // Only small allocations remain outside the pool (paths, buffers).
    write_to_stderr(format_message(Message::kOutOfMemory));
    return kExitFatal;
  }
  return kExitSuccess;
}

}  // namespace termsift
