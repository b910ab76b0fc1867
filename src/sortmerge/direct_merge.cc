#include "sortmerge/direct_merge.h"

#include "base/fatal_error.h"
#include "coding/format.h"
#include "platform/file_system.h"
#include "sortmerge/code_word_file.h"
#include "sortmerge/merge_output.h"
#include "sortmerge/run_file.h"
#include "sortmerge/run_merger.h"
#include "sortmerge/word_reader.h"

namespace termsift {

namespace {

// Several inputs are open at once, so each gets a modest buffer.
constexpr size_t kInputReadBuffer = 8 * 1024;
static_assert(kInputReadBuffer >= kDetectLook, "the look at an input's start grows no buffer");

// An input file read as a merge source: each line is encoded as it is read.
class InputSource final : public MergeSource {
 public:
  InputSource(const InputEntry& entry, ConversionMode conversion,
              RejectLog& reject_log, TopComments& top_comments,
              std::unique_ptr<InputFile> opened)
      : words_(entry, conversion, reject_log, top_comments,
               kInputReadBuffer, std::move(opened)) {
    delete_flag_ = entry.delete_flag;
  }

  bool open() override { return words_.open(); }

  void advance() override {
    if (!words_.next_word(word_)) {
      exhausted_ = true;
      return;
    }
    length_ = words_.length();
    line_no_ = words_.line_counter();
  }

  const std::string& name() const override { return words_.entry().path; }

 private:
  WordReader words_;
};

// An entry of the merge list: an input of the user's, or an intermediate
// file that holds code words the merge wrote itself.
struct MergeEntry {
  enum class Kind { kInput, kIntermediate };
  InputEntry input;
  Kind kind = Kind::kInput;
  // The input's file when it came opened; its first source takes it.
  std::unique_ptr<InputFile> opened = nullptr;
};

class DirectMerge {
 public:
  DirectMerge(const MergeJob& job, std::unique_ptr<InputFile> first_input,
              TextWriter& out, RejectLog& reject_log)
      : job_(job), out_(out), reject_log_(reject_log) {
    for (const InputEntry& input : job.inputs) entries_.push_back({input});
    entries_.front().opened = std::move(first_input);
  }

  void run();

 private:
  MergeSources open_entries(const std::vector<size_t>& indexes,
                            TopComments& top_comments);
  bool final_pass();
  void intermediate_pass();
  std::vector<size_t> entries_to_keep() const;

  const MergeJob& job_;
  TextWriter& out_;
  RejectLog& reject_log_;
  std::vector<MergeEntry> entries_;
  int intermediate_count_ = 0;
  // The first entry that the last final pass could not open.
  size_t unopened_ = 0;
};

MergeSources DirectMerge::open_entries(const std::vector<size_t>& indexes,
                                       TopComments& top_comments) {
  return open_sources(
      indexes.size(), kMaxMergeSources,
      [&](size_t k) -> std::unique_ptr<MergeSource> {
        MergeEntry& entry = entries_[indexes[k]];
        if (entry.kind == MergeEntry::Kind::kIntermediate) {
          return std::make_unique<CodeWordFileSource>(
              entry.input.path, CodeWordFileSource::Header::kNone,
              entry.input.path);
        }
        return std::make_unique<InputSource>(entry.input, job_.conversion,
                                             reject_log_, top_comments,
                                             std::move(entry.opened));
      });
}

std::vector<size_t> DirectMerge::entries_to_keep() const {
  std::vector<size_t> indexes;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].input.delete_flag) indexes.push_back(i);
  }
  return indexes;
}

// Merges every entry into the output, applying the deletions; false (with
// nothing read) when they cannot all be open at once.
bool DirectMerge::final_pass() {
  TopComments top_comments;
  if (job_.keep_top_comments) top_comments = TopComments(out_, job_.out_path);
  std::vector<size_t> all(entries_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  MergeSources sources = open_entries(all, top_comments);
  // The reject log may open in the middle of the pass and needs a
  // descriptor then; without one, merge fewer inputs first when possible.
  const bool can_shrink = entries_to_keep().size() >= 2;
  if (sources.size() < entries_.size() ||
      (!reject_log_.can_record() && can_shrink)) {
    unopened_ = sources.size();
    return false;
  }
  MergeOutput output(out_, job_.out_path, job_.out_form, std::nullopt, reject_log_);
  start_and_merge(sources, job_.duplicates, Deletions::kApply, output);
  top_comments.stop();
  output.finish();
  return true;
}

// Merges inputs that carry no deletions into a new intermediate file, which
// takes their place in the list. Inputs to subtract are left for the final
// pass, so each of them is read once and every record names its line.
void DirectMerge::intermediate_pass() {
  const std::vector<size_t> candidates = entries_to_keep();
  if (candidates.size() < 2) {
    fatal_error(Message::msg_cannot_open, entries_[unopened_].input.path);
  }
  TextWriter out;
  const std::string path = open_run_file(out, job_.temp_dir, intermediate_count_);
  ++intermediate_count_;
  TopComments no_top_comments;
  MergeSources sources = open_entries(candidates, no_top_comments);
  // Comment and invalid lines are logged as they are read, so the reject
  // log may need a descriptor in the middle of this pass too.
  if (!sources.empty() && !reject_log_.can_record()) {
    sources.pop_back();
  }
  if (sources.size() < 2) {
    fatal_error(Message::msg_cannot_open,
                entries_[candidates[sources.size()]].input.path);
  }
  const size_t merged = sources.size();
  MergeOutput output(out, path, DictionaryForm::kCod, std::nullopt, reject_log_);
  start_and_merge(sources, job_.duplicates, Deletions::kKeep, output);
  output.finish();
  close_run_file(out, path);
  sources.clear();

  std::vector<bool> absorbed(entries_.size(), false);
  for (size_t k = 0; k < merged; ++k) absorbed[candidates[k]] = true;
  std::vector<MergeEntry> rebuilt;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!absorbed[i]) rebuilt.push_back(std::move(entries_[i]));
  }
  rebuilt.push_back({InputEntry{path}, MergeEntry::Kind::kIntermediate});
  entries_ = std::move(rebuilt);
}

void DirectMerge::run() {
  while (!final_pass()) intermediate_pass();
  for (int k = 0; k < intermediate_count_; ++k) {
    remove_file(run_file_name(job_.temp_dir, k));
  }
}

}  // namespace

void direct_merge(const MergeJob& job, std::unique_ptr<InputFile> first_input,
                  TextWriter& out, RejectLog& reject_log) {
  DirectMerge(job, std::move(first_input), out, reject_log).run();
}

}  // namespace termsift
