// ctest labels for this file: threaded
#include "base/chunk_channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace termsift {
namespace {

TEST(ChunkChannelTest, ChunksArriveInOrderAndTheLastCarriesTheFailure) {
  ChunkChannel channel(3, 64, 0);
  constexpr int kChunks = 1000;
  std::thread filler([&] {
    for (int k = 0; k < kChunks; ++k) {
      ChunkChannel::Chunk& chunk = channel.next_to_fill();
      ASSERT_EQ(chunk.used, 0u);
      // Only the low eight bits are kept, here and in the reader's check: chunk 300 carries 44.
      chunk.bytes[0] = static_cast<uint8_t>(k);
      // Runs from 1 to 64, so completely full chunks are covered too.
      chunk.used = 1 + static_cast<size_t>(k % 64);
      if (k == kChunks - 1) {
        chunk.last = true;
        chunk.failure = std::make_exception_ptr(42);
      }
      channel.publish();
    }
  });
  for (int k = 0; k < kChunks; ++k) {
    const ChunkChannel::Chunk& chunk = channel.next_to_read();
    ASSERT_EQ(chunk.bytes[0], static_cast<uint8_t>(k));
    ASSERT_EQ(chunk.used, 1 + static_cast<size_t>(k % 64));
    ASSERT_EQ(chunk.last, k == kChunks - 1);
    if (chunk.last) {
      EXPECT_THROW(std::rethrow_exception(chunk.failure), int);
    } else {
      EXPECT_FALSE(chunk.failure);
    }
    // Comes after the last look at the chunk, since the filler may overwrite it from here on.
    channel.release();
  }
  filler.join();
}

TEST(ChunkChannelTest, CancelStopsAFillerThatWaitsForRoom) {
  ChunkChannel channel(2, 16, 0);
  bool cancelled = false;
  std::thread filler([&] {
    try {
      for (;;) {
        // Looks at the cancel flag after its wait even when there is room, so the loop ends
        // wherever cancel() catches it.
        channel.next_to_fill();
        channel.publish();
      }
    } catch (const ChunkChannel::Cancelled&) {
      cancelled = true;
    }
  });
  // Taking one chunk shows the filler has run; nothing is released, so it
  // ends up waiting for room.
  channel.next_to_read();
  channel.cancel();
  filler.join();
  // A plain bool is enough because join() orders the filler's write before this read.
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace termsift
