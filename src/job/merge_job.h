// What the sort path and the direct merge are given to do: the input list,
// the output, the temp directory, the run's directory of run files and the
// switches. The driver fills it in
// from the command line; nothing here knows about the command line.
#ifndef TERMSIFT_JOB_MERGE_JOB_H_
#define TERMSIFT_JOB_MERGE_JOB_H_

#include <cstddef>
#include <string>
#include <vector>

#include "coding/dictionary_form.h"
#include "platform/run_directory.h"

namespace termsift {

struct InputEntry {
  std::string path;
  bool delete_flag = false;  // the file's words are subtracted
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
  // Where the run files and intermediate files go; the caller's.
  const RunDirectory* run_directory = nullptr;
  DictionaryForm out_form = DictionaryForm::kFullWidth;
  ConversionMode conversion;
  Duplicates duplicates = Duplicates::kCollapse;
  bool keep_top_comments = false;  // /TC with a single input
};

}  // namespace termsift

#endif  // TERMSIFT_JOB_MERGE_JOB_H_
