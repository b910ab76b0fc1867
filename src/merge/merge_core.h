// The merge of sorted sources shared by the run merger and the direct merge:
// the sources kept in order of their current words, and the group rule that
// collapses equal words and applies deletions.
//
// Thread safety: a merge runs on one thread, which alone uses its sources and its
// sink while it runs; merge_in_order runs so on each lane of a run merge
// (merge/threaded_merge.h), merge_sources on the merging thread.
#ifndef TERMSIFT_MERGE_MERGE_CORE_H_
#define TERMSIFT_MERGE_MERGE_CORE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "coding/dictionary_line.h"
#include "job/merge_job.h"
#include "platform/text_file.h"
#include "rejectlog/reject_log.h"
#include "rejectlog/reject_reason.h"

namespace termsift {

// The bytes that may be read from a source's word however short it is.
inline constexpr size_t kWordReadAhead = 16;

// One source of a merge and its current word. Exhaustion is a flag of its
// own: every byte value can begin a code word.
class MergeSource {
 public:
  virtual ~MergeSource() = default;

  // Opens the source's file; false when it cannot be opened. Nothing is
  // read yet, so a pass can find out how many sources it can hold open
  // before it reads (and logs) anything.
  virtual bool open() = 0;
  // Reads up to the first word. Read errors are fatal.
  virtual void start() { advance(); }
  // Moves to the next word, or sets exhausted(). Read errors are fatal.
  virtual void advance() = 0;

  // The current word. kWordReadAhead bytes may be read from it however
  // short it is; those past its length are left over from anything.
  const uint8_t* word() const { return word_at_; }
  size_t length() const { return length_; }
  bool exhausted() const { return exhausted_; }
  // The role of the input the source's words come from.
  InputRole role() const { return role_; }
  bool subtracts() const { return role_ == InputRole::kSubtract; }
  // Where the current word came from, for records that name a line: the
  // file name and the line number in it.
  virtual const std::string& name() const = 0;
  int64_t line_no() const { return line_no_; }

 protected:
  // What a merge looks at with every word comes first, in one cache line.
  // Where word() is: word_, unless the source's words lie readable in
  // memory of its own until it advances.
  const uint8_t* word_at_ = word_;
  size_t length_ = 0;
  bool exhausted_ = false;
  InputRole role_ = InputRole::kAdd;
  int64_t line_no_ = 0;
  // Room for a word, its newline and a NUL: words are encoded or read
  // straight into it.
  uint8_t word_[kMaxLinePiece + 2] = {};
};

// Receives what a merge produces.
class MergeSink {
 public:
  virtual ~MergeSink() = default;
  virtual void write_word(const uint8_t* word, size_t length) = 0;
  // A group that a deletion removed, or a deletion that matched nothing.
  // `file_name` and `line_no` are those of a line of the group that a
  // subtracted input holds.
  virtual void reject_word(const uint8_t* word, size_t length, RejectReason reason,
                           const std::string& file_name, int64_t line_no) = 0;
  // A comment or invalid line that a source met, for a source read on a
  // thread of its own: logged in the order of the merge's other calls.
  virtual void reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                           RejectReason reason, RecordText text) = 0;
};

enum class Deletions {
  kApply,  // a group holding a word of a subtracted input is rejected
  kKeep,   // every group is written: merging sources of one kind only
};

using MergeSources = std::vector<std::unique_ptr<MergeSource>>;

// Makes sources 0, 1, ... with `make` and opens them, until one cannot be
// opened, `count` are open or `limit` are.
MergeSources open_sources(size_t count, size_t limit,
                          const std::function<std::unique_ptr<MergeSource>(size_t)>& make);

// Starts every source, then merges them into `sink`; returns what
// merge_sources does.
int64_t start_and_merge(const MergeSources& sources, Duplicates duplicates, Deletions deletions,
                        MergeSink& sink);

// Merges `sources`, each started at its first word (or exhausted), in order
// of their words; equal words form one group unless duplicates are kept.
// Returns the duplicates dropped: the words of adding sources beyond the
// first such word of their group.
int64_t merge_sources(std::span<MergeSource* const> sources, Duplicates duplicates,
                      Deletions deletions, MergeSink& sink);

// Receives the words of a merge one by one, before any grouping.
class OrderSink {
 public:
  virtual ~OrderSink() = default;
  // `source` stands at the next word; it is advanced once this returns.
  virtual void take(const MergeSource& source) = 0;
};

// Hands every word of `sources` (each started) to `sink`, in the order that
// merge_sources groups them in. A source that fails to advance throws right
// after its last word was taken, as in merge_sources.
void merge_in_order(std::span<MergeSource* const> sources, OrderSink& sink);

}  // namespace termsift

#endif  // TERMSIFT_MERGE_MERGE_CORE_H_
