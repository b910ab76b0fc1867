// The calls of a merge to its sink as kinds of call (base/call_log.h): a
// sink that records them, and a target that makes them again, so that the
// sink's calls can be made on another thread, or later, in their order.
#ifndef TERMSIFT_MERGE_SINK_CALLS_H_
#define TERMSIFT_MERGE_SINK_CALLS_H_

#include <cstdint>
#include <string>

#include "base/call_log.h"
#include "merge/merge_core.h"
#include "rejectlog/reject_log.h"

namespace termsift {

// write_word: the word, read kPaddedCopy bytes far (the merge's word buffer
// holds a whole line piece).
struct WriteWordCall : CallKind<PaddedBytes> {};
// reject_word: the reason, the line number, the word, the file name.
struct RejectWordCall : CallKind<RejectReason, int64_t, Bytes, Bytes> {};
// reject_line: the reason, how it shows, the line number, the file name,
// the line with its NUL.
struct RejectLineCall : CallKind<RejectReason, RecordText, int64_t, Bytes, Bytes> {};
using SinkCallKinds = CallKinds<WriteWordCall, RejectWordCall, RejectLineCall>;

// A sink that records each call made on it through its `Recorder`, a class
// derived from it with a member
//   template <class Kind, class... Values> void add(const Values&... arguments);
template <class Recorder>
class RecordingSink : public MergeSink {
 public:
  void write_word(const uint8_t* word, size_t length) final {
    recorder().template add<WriteWordCall>(PaddedBytes{word, length});
  }
  void reject_word(const uint8_t* word, size_t length, RejectReason reason,
                   const std::string& file_name, int64_t line_no) final {
    recorder().template add<RejectWordCall>(reason, line_no, Bytes{word, length},
                                            bytes_of(file_name));
  }
  void reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                   RejectReason reason, RecordText text) final {
    recorder().template add<RejectLineCall>(reason, text, line_no, bytes_of(file_name),
                                            bytes_with_nul(line));
  }

 private:
  static Bytes bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }
  Recorder& recorder() { return static_cast<Recorder&>(*this); }
};

// Makes recorded sink calls on `sink`.
class SinkReplay {
 public:
  explicit SinkReplay(MergeSink& sink) : sink_(sink) {}

  void operator()(WriteWordCall, Bytes word) const { sink_.write_word(word.data, word.size); }
  void operator()(RejectWordCall, RejectReason reason, int64_t line_no, Bytes word,
                  Bytes file_name) const {
    sink_.reject_word(word.data, word.size, reason, string_of(file_name), line_no);
  }
  void operator()(RejectLineCall, RejectReason reason, RecordText text, int64_t line_no,
                  Bytes file_name, Bytes line) const {
    sink_.reject_line(string_of(file_name), line.data, line_no, reason, text);
  }

 private:
  static std::string string_of(Bytes bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
  }

  MergeSink& sink_;
};

}  // namespace termsift

#endif  // TERMSIFT_MERGE_SINK_CALLS_H_
