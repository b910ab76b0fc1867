#include "sort/block_pool.h"

#include <algorithm>
#include <cstdlib>

#include "ui/fatal_error.h"

namespace termsift {

BlockPool::BlockPool(size_t max_blocks, PoolShortfall shortfall) {
  const size_t wanted = std::min(max_blocks, kPoolSlots);
  for (size_t slot = 0; slot < wanted; ++slot) {
    // malloc rather than new (std::nothrow): a failed new spends the memory
    // kept back for the out-of-memory message. Blocks hold WordRef arrays
    // too; malloc aligns them for any type.
    blocks_[slot].reset(static_cast<uint8_t*>(std::malloc(kBlockSize)));
    if (!blocks_[slot]) break;
    ++size_;
  }
  if (shortfall == PoolShortfall::kFatalBelowTwo && size_ < 2) fatal_error(Message::kOutOfMemory);
}

}  // namespace termsift
