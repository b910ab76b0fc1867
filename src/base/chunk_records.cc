/*
 * Ends a stream of records on both sides: what stopped `fill` travels as the failure of the last
 * chunk, and the reader throws it once that chunk's bytes are used up.
 */
#include "base/chunk_records.h"

#include <utility>

namespace termsift {

void ChunkWriter::finish(std::exception_ptr failure) {
  chunk_->last = true;
  chunk_->failure = std::move(failure);
  channel_.publish();
}

void fill_channel(ChunkChannel& channel, const std::function<void(ChunkWriter&)>& fill) {
  try {
    ChunkWriter writer(channel);
    std::exception_ptr failure;
    try {
      fill(writer);
    } catch (const ChunkChannel::Cancelled&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    writer.finish(std::move(failure));
  } catch (const ChunkChannel::Cancelled&) {
    // The reading side has ended on an error of its own.
  }
}

bool ChunkReader::next_chunk() {
  for (;;) {
    if (chunk_ != nullptr) {
      if (at_ < chunk_->bytes + chunk_->used) return true;
      // The last chunk is kept, not released, so another call ends the same way again.
      if (chunk_->last) {
        if (chunk_->failure) std::rethrow_exception(chunk_->failure);
        return false;
      }
      channel_.release();
    }
    chunk_ = &channel_.next_to_read();
    at_ = chunk_->bytes;
  }
}

}  // namespace termsift
