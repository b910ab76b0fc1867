// The channel between two threads of a merge: a lane and the merge of the
// lanes, an input read ahead and the merge, the merge and its sink thread.
#ifndef TERMSIFT_MERGE_MERGE_CHANNEL_H_
#define TERMSIFT_MERGE_MERGE_CHANNEL_H_

#include <cstddef>

#include "base/chunk_channel.h"
#include "base/chunk_records.h"

namespace termsift {

// The filling side runs up to four chunks of 16 KiB ahead of the reading
// side: enough to ride out the other's stalls (a read, a write, a batch of
// records), little enough that the memory stays small. Each chunk has the
// slack that words handed over as PaddedBytes need.
class MergeChannel : public ChunkChannel {
 public:
  static constexpr size_t kChunks = 4;
  static constexpr size_t kChunkBytes = 16 * 1024;

  MergeChannel() : ChunkChannel(kChunks, kChunkBytes, kPaddedCopy) {}
};

}  // namespace termsift

#endif  // TERMSIFT_MERGE_MERGE_CHANNEL_H_
