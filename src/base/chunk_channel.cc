#include "base/chunk_channel.h"

#include "base/waiting.h"

namespace termsift {

ChunkChannel::ChunkChannel(size_t chunk_count, size_t chunk_bytes, size_t slack)
    : chunk_bytes_(chunk_bytes),
      memory_(new uint8_t[chunk_count * (chunk_bytes + slack)]),
      ring_(chunk_count) {
  for (size_t k = 0; k < chunk_count; ++k) {
    ring_[k].bytes = memory_.get() + k * (chunk_bytes + slack);
  }
}

ChunkChannel::Chunk& ChunkChannel::next_to_fill() {
  const auto has_room = [&] {
    return published_.load(std::memory_order_acquire) < ring_.size() ||
           cancelled_.load(std::memory_order_relaxed);
  };
  // A filling thread that finds the ring full naps between looks once it
  // has polled: a full ring holds more of the reading side's work than a nap
  // takes, and a filler that polled through it would burn a CPU while the
  // reader works (a merge lane on two CPUs spent a fifth of the run's CPU
  // time so).
  wait_napping(has_room);
  if (cancelled_.load(std::memory_order_relaxed)) throw Cancelled{};
  Chunk& chunk = ring_[fill_at_];
  chunk.used = 0;
  chunk.last = false;
  chunk.failure = nullptr;
  return chunk;
}

void ChunkChannel::publish() {
  fill_at_ = (fill_at_ + 1) % ring_.size();
  // Both this and the reading side's flag are sequentially consistent: either
  // the flag is seen here, or the reading side sees the count before it
  // sleeps.
  published_.fetch_add(1, std::memory_order_seq_cst);
  if (reader_waits_.load(std::memory_order_seq_cst)) {
    std::lock_guard lock(mutex_);
    published_more_.notify_one();
  }
}

const ChunkChannel::Chunk& ChunkChannel::next_to_read() {
  const auto has_chunk = [&] { return published_.load(std::memory_order_acquire) > 0; };
  wait_sleeping(has_chunk, [&] {
    std::unique_lock lock(mutex_);
    reader_waits_.store(true, std::memory_order_seq_cst);
    published_more_.wait(lock, [&] { return published_.load(std::memory_order_seq_cst) > 0; });
    reader_waits_.store(false, std::memory_order_relaxed);
  });
  return ring_[read_at_];
}

void ChunkChannel::release() {
  read_at_ = (read_at_ + 1) % ring_.size();
  published_.fetch_sub(1, std::memory_order_release);
}

void ChunkChannel::cancel() { cancelled_.store(true, std::memory_order_relaxed); }

}  // namespace termsift
