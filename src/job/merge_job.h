// What the sort path and the direct merge are given to do: the input list,
// the output, the temp directory, the run's directory of run files and the
// switches. The driver fills it in
// from the command line; nothing here knows about the command line.
#ifndef TERMSIFT_JOB_MERGE_JOB_H_
#define TERMSIFT_JOB_MERGE_JOB_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coding/dictionary_form.h"
#include "coding/input_form.h"
#include "platform/run_directory.h"

namespace termsift {

// What an input's words do to the result; a run file or a merge source
// carries the role of the input its words come from.
enum class InputRole : uint8_t {
  kAdd,       // the first input, or one joined with '+': its words are merged in
  kSubtract,  // an input after '-': its words are taken out of the result
};

// What reading an input found: the form it was read in, its words and its
// invalid lines; read by the driver once every thread has ended.
// Thread safety: the form is written by the one reader of the whole input
// as it opens it; the counts are added to at its end by each reader, also
// by the readers of parts of it that a key-range merge runs at once.
struct InputTally {
  DictionaryForm form = DictionaryForm::kFullWidth;
  std::optional<Utf16Order> utf16;
  std::atomic<int64_t> words = 0;
  std::atomic<int64_t> invalid_lines = 0;
};

struct InputEntry {
  // Named by its path alone, an input adds its words and tells its form.
  InputEntry(std::string path_ = {}, InputRole role_ = InputRole::kAdd,
             std::optional<NamedForm> form_ = std::nullopt)
      : path(std::move(path_)), role(role_), form(form_), tally(std::make_shared<InputTally>()) {}

  std::string path;
  InputRole role = InputRole::kAdd;
  // The form the user named for the input; without one it is told from
  // the file.
  std::optional<NamedForm> form;
  // Shared by the entry's copies, so that the list the driver keeps shows
  // what the readers of the copies found.
  std::shared_ptr<InputTally> tally;
};

// The most entries an input list may hold.
inline constexpr size_t kMaxInputs = 128;

using InputList = std::vector<InputEntry>;

// What a merge does with equal words.
enum class Duplicates {
  kCollapse,  // equal words form one group, written once
  kKeep,      // /ND: every word is a group of its own
};

struct MergeJob {
  InputList inputs;  // at least one entry
  std::string out_path;
  std::string temp_dir;  // empty or ending in '/'
  // Where the run files and intermediate files go; the caller's. Its file
  // numbers are reserved on the main thread (RunDirectory).
  RunDirectory* run_directory = nullptr;
  DictionaryForm out_form = DictionaryForm::kFullWidth;
  ConversionMode conversion;
  Duplicates duplicates = Duplicates::kCollapse;
  bool keep_top_comments = false;  // /TC with a single input
  // The threads a run may keep busy at once: the CPUs the process may run
  // on (1 under `taskset -c 0`). Each stage starts at most this many, the
  // merging or calling thread among them, and no more than it gains from;
  // with 1 the run starts no thread at all.
  size_t thread_budget = 1;
};

}  // namespace termsift

#endif  // TERMSIFT_JOB_MERGE_JOB_H_
