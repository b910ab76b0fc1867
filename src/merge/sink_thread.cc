#include "merge/sink_thread.h"

#include <cstring>

#include "base/thread_start.h"

namespace termsift {

namespace {

// The sink's thread runs up to this far behind the merge.
constexpr size_t kChunkBytes = 16 * 1024;
constexpr size_t kChunks = 4;
// Short words are copied as a fixed 16 bytes, which compiles to moves.
constexpr size_t kFixedCopy = 16;

// Item kinds and the sizes of their heads. A length is two bytes, a line
// number eight. A written word: the kind, its length, its codes. A rejected
// word: the kind, the reason, the lengths of the word and the file name,
// the line number, the word and the name. A rejected line: the kind, the
// reason, the record text, the line number, the lengths of the name and of
// the line with its NUL, the name and the line.
constexpr uint8_t kWriteItem = 0;
constexpr uint8_t kRejectWordItem = 1;
constexpr uint8_t kRejectLineItem = 2;
constexpr size_t kWriteHead = 3;
constexpr size_t kRejectWordHead = 14;
constexpr size_t kRejectLineHead = 15;

void put_length(uint8_t* at, size_t length) {
  at[0] = static_cast<uint8_t>(length);
  at[1] = static_cast<uint8_t>(length >> 8);
}

size_t get_length(const uint8_t* at) { return at[0] | static_cast<size_t>(at[1]) << 8; }

}  // namespace

SinkThread::SinkThread(MergeSink& sink)
    : sink_(sink),
      channel_(kChunks, kChunkBytes, kFixedCopy),
      chunk_(&channel_.next_to_fill()),
      thread_(start_thread([this] { make_calls(); })) {}

SinkThread::~SinkThread() {
  if (thread_.joinable()) hand_over_last();
}

void SinkThread::write_word(const uint8_t* word, size_t length) {
  uint8_t* item = room(kWriteHead + length);
  item[0] = kWriteItem;
  put_length(item + 1, length);
  // The merge's word buffer holds a whole line piece, the chunk has slack.
  std::memcpy(item + kWriteHead, word, length <= kFixedCopy ? kFixedCopy : length);
  chunk_->used += kWriteHead + length;
}

void SinkThread::reject_word(const uint8_t* word, size_t length, RejectReason reason,
                             const std::string& file_name, int64_t line_no) {
  const size_t size = kRejectWordHead + length + file_name.size();
  uint8_t* item = room(size);
  item[0] = kRejectWordItem;
  item[1] = static_cast<uint8_t>(reason);
  put_length(item + 2, length);
  put_length(item + 4, file_name.size());
  std::memcpy(item + 6, &line_no, sizeof line_no);
  std::memcpy(item + kRejectWordHead, word, length);
  std::memcpy(item + kRejectWordHead + length, file_name.data(), file_name.size());
  chunk_->used += size;
}

void SinkThread::reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                             RejectReason reason, RecordText text) {
  const size_t line_size = std::strlen(reinterpret_cast<const char*>(line)) + 1;
  const size_t size = kRejectLineHead + file_name.size() + line_size;
  uint8_t* item = room(size);
  item[0] = kRejectLineItem;
  item[1] = static_cast<uint8_t>(reason);
  item[2] = static_cast<uint8_t>(text);
  std::memcpy(item + 3, &line_no, sizeof line_no);
  put_length(item + 11, file_name.size());
  put_length(item + 13, line_size);
  std::memcpy(item + kRejectLineHead, file_name.data(), file_name.size());
  std::memcpy(item + kRejectLineHead + file_name.size(), line, line_size);
  chunk_->used += size;
}

void SinkThread::finish(std::exception_ptr failure) {
  hand_over_last();
  if (sink_failure_) std::rethrow_exception(sink_failure_);
  if (failure) std::rethrow_exception(failure);
}

uint8_t* SinkThread::room(size_t size) {
  if (chunk_->used + size > channel_.chunk_bytes()) {
    channel_.publish();
    chunk_ = &channel_.next_to_fill();
    if (sink_failed_.load(std::memory_order_acquire)) throw SinkFailed{};
  }
  return chunk_->bytes + chunk_->used;
}

void SinkThread::hand_over_last() {
  chunk_->last = true;
  channel_.publish();
  thread_.join();
}

void SinkThread::make_calls() {
  for (;;) {
    const ChunkChannel::Chunk& chunk = channel_.next_to_read();
    if (!sink_failure_) {
      try {
        make_calls_of(chunk);
      } catch (...) {
        sink_failure_ = std::current_exception();
        sink_failed_.store(true, std::memory_order_release);
      }
    }
    const bool last = chunk.last;
    channel_.release();
    if (last) return;
  }
}

void SinkThread::make_calls_of(const ChunkChannel::Chunk& chunk) {
  size_t at = 0;
  while (at < chunk.used) {
    const uint8_t* item = chunk.bytes + at;
    int64_t line_no;
    switch (item[0]) {
      case kWriteItem: {
        const size_t length = get_length(item + 1);
        sink_.write_word(item + kWriteHead, length);
        at += kWriteHead + length;
        break;
      }
      case kRejectWordItem: {
        const size_t length = get_length(item + 2);
        const size_t name_length = get_length(item + 4);
        std::memcpy(&line_no, item + 6, sizeof line_no);
        const std::string name(reinterpret_cast<const char*>(item + kRejectWordHead + length),
                               name_length);
        sink_.reject_word(item + kRejectWordHead, length, static_cast<RejectReason>(item[1]), name,
                          line_no);
        at += kRejectWordHead + length + name_length;
        break;
      }
      default: {
        std::memcpy(&line_no, item + 3, sizeof line_no);
        const size_t name_length = get_length(item + 11);
        const size_t line_size = get_length(item + 13);
        const std::string name(reinterpret_cast<const char*>(item + kRejectLineHead), name_length);
        sink_.reject_line(name, item + kRejectLineHead + name_length, line_no,
                          static_cast<RejectReason>(item[1]), static_cast<RecordText>(item[2]));
        at += kRejectLineHead + name_length + line_size;
        break;
      }
    }
  }
}

}  // namespace termsift
