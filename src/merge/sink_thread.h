// The calls of a merge to its sink, made in the same order on a thread of
// their own: writing the output (the codes turned into the output form, the
// progress display, the system's writes) and the reject log leaves the
// thread that merges, and what the sink shows comes out as it would from a
// merge on one thread.
//
// Threads: the merging thread makes the calls on this object; its thread
// alone calls the sink, which it owns while it runs (no other thread may
// touch the sink, its output, the reject log or the progress display until
// finish() or the destructor returns). The calls cross as records of the
// chunk channel.
#ifndef TERMSIFT_MERGE_SINK_THREAD_H_
#define TERMSIFT_MERGE_SINK_THREAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

#include "base/chunk_records.h"
#include "merge/merge_channel.h"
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

  // Stops the merge when the sink has failed; looked at with each new chunk.
  void stop_if_failed(bool handed_over) const;
  void hand_over_last();
  void make_calls();

  MergeSink& sink_;
  MergeChannel channel_;
  ChunkWriter calls_;  // the merging thread's
  // Set by the sink's thread; read by the merging thread once it is joined.
  std::exception_ptr sink_failure_;
  std::atomic<bool> sink_failed_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace termsift

#endif  // TERMSIFT_MERGE_SINK_THREAD_H_
