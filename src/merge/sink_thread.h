// The calls of a merge to its sink, made in the same order on a thread of
// their own: writing the output (the codes turned into the output form, the
// progress display, the system's writes) and the reject log leaves the
// thread that merges, and what the sink shows comes out as it would from a
// merge on one thread.
//
// Thread safety: the merging thread makes the calls on this object, which
// records them (merge/sink_calls.h) into the chunk channel; the worker's
// thread (base/serial_worker.h) alone makes them on the sink, which it owns
// while it runs: no other thread may touch the sink, its output, the reject
// log or the progress display until finish() or the destructor returns.
// Only the channel and the flag that tells of the sink's failure are
// shared.
#ifndef TERMSIFT_MERGE_SINK_THREAD_H_
#define TERMSIFT_MERGE_SINK_THREAD_H_

#include <atomic>
#include <exception>

#include "base/chunk_records.h"
#include "base/serial_worker.h"
#include "merge/merge_channel.h"
#include "merge/merge_core.h"
#include "merge/sink_calls.h"

namespace termsift {

class SinkThread final : public RecordingSink<SinkThread> {
 public:
  // Starts the thread that calls `sink`; throws std::system_error when the
  // system refuses it.
  explicit SinkThread(MergeSink& sink);
  // Waits for the calls handed over so far, when finish() was not called.
  ~SinkThread();
  SinkThread(const SinkThread&) = delete;
  SinkThread& operator=(const SinkThread&) = delete;

  // Waits until every call has been made. The sink's failure, if it failed,
  // came before `failure` (what ended the merge, if anything did) and is
  // thrown instead; otherwise `failure` is thrown.
  void finish(std::exception_ptr failure);

  // Hands a call over to the sink's thread (RecordingSink).
  template <class Kind, class... Values>
  void add(const Values&... arguments) {
    stop_if_failed(write_call<SinkCallKinds, Kind>(calls_, arguments...));
  }

 private:
  // Thrown to stop the merge once the sink has failed: nothing after the
  // failure can reach the output.
  struct SinkFailed {};

  // Stops the merge when the sink has failed; looked at with each new chunk.
  void stop_if_failed(bool handed_over) const;
  // The body of the sink's thread: makes the calls until the last chunk,
  // and throws the sink's failure, if it failed.
  void make_calls();

  MergeSink& sink_;
  MergeChannel channel_;
  // The merging thread's.
  ChunkWriter calls_;
  bool handed_over_last_ = false;
  // Set by the sink's thread once the sink has failed.
  std::atomic<bool> sink_failed_ = false;
  SerialWorker worker_;  // last: joined before the rest goes
};

}  // namespace termsift

#endif  // TERMSIFT_MERGE_SINK_THREAD_H_
