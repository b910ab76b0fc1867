/*
 * One posted job drains the channel on the worker while the merging thread fills it; that job ends
 * only after finish() or the destructor hands over the last chunk.
 */
#include "merge/sink_thread.h"

namespace termsift {

SinkThread::SinkThread(MergeSink& sink) : sink_(sink), calls_(channel_) {
  worker_.post([this] { make_calls(); });
}

SinkThread::~SinkThread() {
  if (!handed_over_last_) calls_.finish(nullptr);
}

void SinkThread::finish(std::exception_ptr failure) {
  calls_.finish(nullptr);
  handed_over_last_ = true;
  // After a merge stopped by SinkFailed, this throws the sink's own exception, so the private
  // marker never reaches the caller.
  if (const std::exception_ptr sink_failure = worker_.wait()) std::rethrow_exception(sink_failure);
  if (failure) std::rethrow_exception(failure);
}

void SinkThread::stop_if_failed(bool handed_over) const {
  // Calls recorded before the next handover still follow a failure; make_calls() discards them.
  if (handed_over && sink_failed_.load(std::memory_order_acquire)) throw SinkFailed{};
}

void SinkThread::make_calls() {
  ChunkReader calls(channel_);
  const SinkReplay replay(sink_);
  std::exception_ptr failure;
  while (calls.next()) {
    try {
      // Once the sink has failed, the calls are read and dropped.
      make_next_call<SinkCallKinds>(calls, [&](auto kind, const auto&... arguments) {
        if (!failure) replay(kind, arguments...);
      });
    } catch (...) {
      failure = std::current_exception();
      sink_failed_.store(true, std::memory_order_release);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace termsift
