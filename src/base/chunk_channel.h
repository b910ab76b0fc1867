// Chunks of bytes handed from one thread that fills them to one thread that
// reads them, through a fixed ring: the filling thread runs ahead by at most
// the ring's size, and the memory stays what the ring holds.
//
// The reading thread is meant to be the busy one, so it never wakes the
// other: a filling thread that finds the ring full polls it a little and
// then naps between looks (waking a sleeping thread costs the waker more
// than a chunk's worth of work on a virtual machine), while a reading
// thread that finds it empty polls a little and then sleeps until the
// filling thread wakes it.
//
// Thread safety: one thread fills, one other reads; a chunk belongs to the side
// that holds it, handed over by publish() and release(). The records in
// them are written and read through base/chunk_records.h.
#ifndef TERMSIFT_BASE_CHUNK_CHANNEL_H_
#define TERMSIFT_BASE_CHUNK_CHANNEL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace termsift {

class ChunkChannel {
 public:
  struct Chunk {
    uint8_t* bytes = nullptr;  // chunk_bytes() to fill, and the slack after them
    size_t used = 0;
    // The filling thread's last chunk; `failure` is what stopped it early.
    bool last = false;
    std::exception_ptr failure;
  };

  // Thrown to the filling thread once the reading thread has given up.
  struct Cancelled {};

  // `slack` bytes after each chunk may be read (never used): room for
  // fixed-size copies that run past the end of the data.
  // REQUIRES: chunk_count >= 1.
  ChunkChannel(size_t chunk_count, size_t chunk_bytes, size_t slack);

  size_t chunk_bytes() const { return chunk_bytes_; }

  // The filling side. The next chunk to fill, emptied (used 0), once the
  // reading side has released it; Cancelled after cancel().
  Chunk& next_to_fill();
  // Hands the chunk from next_to_fill() to the reading side.
  void publish();
  // True when publish() and next_to_fill() would not wait: a chunk besides
  // the one being filled is free (or the channel is cancelled). Lets one
  // thread fill several channels, turning to another while one is full.
  bool has_free_chunk() const {
    return published_.load(std::memory_order_acquire) + 1 < ring_.size() ||
           cancelled_.load(std::memory_order_relaxed);
  }

  // The reading side. The next published chunk, waiting for it.
  const Chunk& next_to_read();
  // Gives the chunk from next_to_read() back for filling.
  void release();
  // Tells the filling side to stop: its waits throw Cancelled from now on.
  void cancel();

 private:
  // Each side's own state, and the state they share, lie in cache lines of
  // their own: a line that both write would travel between their cores on
  // every write, and the waiting side looks at the shared one all the time.
  static constexpr size_t kLine = 64;

  const size_t chunk_bytes_;
  std::unique_ptr<uint8_t[]> memory_;
  std::vector<Chunk> ring_;
  alignas(kLine) size_t fill_at_ = 0;  // the filling side's
  alignas(kLine) size_t read_at_ = 0;  // the reading side's
  std::mutex mutex_;                   // for the reading side's sleep
  std::condition_variable published_more_;
  alignas(kLine) std::atomic<size_t> published_ = 0;  // handed over, not released
  std::atomic<bool> cancelled_ = false;
  std::atomic<bool> reader_waits_ = false;
  alignas(kLine) char end_of_shared_line_ = 0;  // keeps what follows off that line
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_CHUNK_CHANNEL_H_
