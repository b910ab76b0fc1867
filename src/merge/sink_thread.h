// The calls of a merge to its sink, made in the same order on a thread of
// their own: writing the output (the codes turned into the output form, the
// progress display, the system's writes) and the reject log leaves the
// thread that merges, and what the sink shows comes out as it would from a
// merge on one thread.
#ifndef TERMSIFT_MERGE_SINK_THREAD_H_
#define TERMSIFT_MERGE_SINK_THREAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

#include "base/chunk_channel.h"
#include "merge/merge_core.h"

namespace termsift {

class SinkThread final : public MergeSink {
 public:
  // Starts the thread that calls `sink`; throws std::system_error when the
  // system refuses it.
  explicit SinkThread(MergeSink& sink);
  // Waits for the calls handed over so far, when finish() was not called.
  ~SinkThread();
  SinkThread(const SinkThread&) = delete;
  SinkThread& operator=(const SinkThread&) = delete;

  void write_word(const uint8_t* word, size_t length) override;
  void reject_word(const uint8_t* word, size_t length, RejectReason reason,
                   const std::string& file_name, int64_t line_no) override;
  void reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                   RejectReason reason, RecordText text) override;

  // Waits until every call has been made. The sink's failure, if it failed,
  // came before `failure` (what ended the merge, if anything did) and is
  // thrown instead; otherwise `failure` is thrown.
  void finish(std::exception_ptr failure);

 private:
  // Thrown to stop the merge once the sink has failed: nothing after the
  // failure can reach the output.
  struct SinkFailed {};

  uint8_t* room(size_t size);
  void hand_over_last();
  void make_calls();
  void make_calls_of(const ChunkChannel::Chunk& chunk);

  MergeSink& sink_;
  ChunkChannel channel_;
  ChunkChannel::Chunk* chunk_;
  // Set by the sink's thread; read by the merging thread once it is joined.
  std::exception_ptr sink_failure_;
  std::atomic<bool> sink_failed_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace termsift

#endif  // TERMSIFT_MERGE_SINK_THREAD_H_
