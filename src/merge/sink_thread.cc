/*
 * Packs each sink call into a record on the merging thread and replays it on a second thread,
 * which unpacks it and calls the real sink. A failure of the sink travels back by a flag, which
 * ends the merge early, and by a stored exception, which finish() throws after the join. Closing
 * the channel is what lets the second thread end.
 */
#include "merge/sink_thread.h"

#include <cstring>

#include "base/thread_start.h"

namespace termsift {

namespace {

// The calls, each a kind of record that begins with its call. A rejected
// line carries its NUL.
enum class SinkCall : uint8_t { kWriteWord, kRejectWord, kRejectLine };
using WriteWordCall = ChunkRecord<SinkCall, PaddedBytes>;
using RejectWordCall = ChunkRecord<SinkCall, RejectReason, int64_t, Bytes, Bytes>;
using RejectLineCall = ChunkRecord<SinkCall, RejectReason, RecordText, int64_t, Bytes, Bytes>;

Bytes bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string string_of(Bytes bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

}  // namespace

SinkThread::SinkThread(MergeSink& sink)
    : sink_(sink), calls_(channel_), thread_(start_thread([this] { make_calls(); })) {}

SinkThread::~SinkThread() {
  // After finish() the thread is no longer joinable and nothing is left to do; otherwise a failure
  // of the sink is dropped here, as a destructor cannot report it.
  if (thread_.joinable()) hand_over_last();
}

void SinkThread::write_word(const uint8_t* word, size_t length) {
  // The merge's word buffer holds a whole line piece.
  stop_if_failed(calls_.write<WriteWordCall>(SinkCall::kWriteWord, PaddedBytes{word, length}));
}

void SinkThread::reject_word(const uint8_t* word, size_t length, RejectReason reason,
                             const std::string& file_name, int64_t line_no) {
  stop_if_failed(calls_.write<RejectWordCall>(SinkCall::kRejectWord, reason, line_no,
                                              Bytes{word, length}, bytes_of(file_name)));
}

void SinkThread::reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                             RejectReason reason, RecordText text) {
  // The size counts the NUL, so the receiving side can pass the bytes on as a terminated line:
  // "AB" crosses as 3 bytes.
  const Bytes with_nul{line, std::strlen(reinterpret_cast<const char*>(line)) + 1};
  stop_if_failed(calls_.write<RejectLineCall>(SinkCall::kRejectLine, reason, text, line_no,
                                              bytes_of(file_name), with_nul));
}

void SinkThread::finish(std::exception_ptr failure) {
  hand_over_last();
  // The join in hand_over_last() makes this plain read of sink_failure_ safe from a race.
  if (sink_failure_) std::rethrow_exception(sink_failure_);
  if (failure) std::rethrow_exception(failure);
}

void SinkThread::stop_if_failed(bool handed_over) const {
  // The flag is tested only when a chunk is handed over, so the merge may make more calls after
  // the failure before it stops.
  if (handed_over && sink_failed_.load(std::memory_order_acquire)) throw SinkFailed{};
}

void SinkThread::hand_over_last() {
  // The channel must be finished before the join, or make_calls() would go on waiting for records
  // and the join would not return.
  calls_.finish(nullptr);
  thread_.join();
}

void SinkThread::make_calls() {
  ChunkReader calls(channel_);
  while (calls.next()) {
    const SinkCall call = calls.peek<SinkCall>();
    try {
      switch (call) {
        case SinkCall::kWriteWord: {
          // The record is read even after a failure, so that the reader moves past it and the loop
          // runs on to the channel's end; only the sink is left alone.
          const auto [kind, word] = calls.read<WriteWordCall>();
          if (!sink_failure_) sink_.write_word(word.data, word.size);
          break;
        }
        case SinkCall::kRejectWord: {
          const auto [kind, reason, line_no, word, name] = calls.read<RejectWordCall>();
          if (!sink_failure_)
            sink_.reject_word(word.data, word.size, reason, string_of(name), line_no);
          break;
        }
        case SinkCall::kRejectLine: {
          const auto [kind, reason, text, line_no, name, line] = calls.read<RejectLineCall>();
          if (!sink_failure_) sink_.reject_line(string_of(name), line.data, line_no, reason, text);
          break;
        }
      }
    } catch (...) {
      sink_failure_ = std::current_exception();
      sink_failed_.store(true, std::memory_order_release);
    }
  }
}

}  // namespace termsift
