// The sources and the sink of a merge held in memory, for the tests of the
// merges: code words given as strings in, what the sink is told out.
#ifndef TERMSIFT_TESTS_MEMORY_MERGE_H_
#define TERMSIFT_TESTS_MEMORY_MERGE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "merge/merge_core.h"

namespace termsift::testing {

// A source over sorted code words held in memory. It fails as a read error
// would, with std::runtime_error, instead of reading its word `fail_at`.
class MemorySource final : public MergeSource {
 public:
  // An input's words have line numbers, their places from 1; a run's, sorted
  // apart from their lines, have none (0).
  enum class Lines { kNumbered, kNone };

  MemorySource(std::vector<std::string> words, InputRole role, std::string name,
               Lines lines = Lines::kNumbered, size_t fail_at = SIZE_MAX)
      : words_(std::move(words)), name_(std::move(name)), lines_(lines), fail_at_(fail_at) {
    role_ = role;
  }
  bool open() override { return true; }
  void advance() override {
    if (next_ == fail_at_) throw std::runtime_error("read error");
    if (next_ == words_.size()) {
      exhausted_ = true;
      return;
    }
    const std::string& word = words_[next_++];
    std::memcpy(word_, word.data(), word.size());
    length_ = word.size();
    if (lines_ == Lines::kNumbered) line_no_ = static_cast<int64_t>(next_);
  }
  const std::string& name() const override { return name_; }

 private:
  std::vector<std::string> words_;
  size_t next_ = 0;
  std::string name_;
  Lines lines_;
  size_t fail_at_;
};

// A deleted or not-found word, as the sink is told of it.
struct WordRecord {
  std::string word;
  RejectReason reason;
  std::string name;
  int64_t line_no;

  bool operator==(const WordRecord&) const = default;
  friend void PrintTo(const WordRecord& record, std::ostream* out) {
    *out << static_cast<int>(record.reason) << " " << ::testing::PrintToString(record.word) << " "
         << record.name << ":" << record.line_no;
  }
};

// How the sink fails, as a full disk would.
struct SinkError {};

// What the sink is told, as the two files it writes: the words written and
// the records of words. It fails with SinkError at the write
// `fail_at_write`. Under /ND a written word and a record of the same word
// may come in either order, as neither file shows it.
class MemorySink final : public MergeSink {
 public:
  explicit MemorySink(size_t fail_at_write = SIZE_MAX) : fail_at_write_(fail_at_write) {}
  // Sources in memory have no lines to log.
  void reject_line(const std::string&, const uint8_t*, int64_t, RejectReason, RecordText) override {
    ADD_FAILURE() << "a line record from a merge of code words";
  }
  void write_word(const uint8_t* word, size_t length) override {
    ++calls;
    if (written.size() == fail_at_write_) throw SinkError{};
    written.emplace_back(reinterpret_cast<const char*>(word), length);
  }
  void reject_word(const uint8_t* word, size_t length, RejectReason reason,
                   const std::string& file_name, int64_t line_no) override {
    ++calls;
    records.push_back(
        {std::string(reinterpret_cast<const char*>(word), length), reason, file_name, line_no});
  }

  std::vector<std::string> written;
  std::vector<WordRecord> records;
  // Failed calls among them: none may come after the first failure.
  size_t calls = 0;

 private:
  size_t fail_at_write_;
};

}  // namespace termsift::testing

#endif  // TERMSIFT_TESTS_MEMORY_MERGE_H_
