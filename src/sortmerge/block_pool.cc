#include "sortmerge/block_pool.h"

#include <algorithm>
#include <new>

#include "base/fatal_error.h"

namespace termsift {

BlockPool::BlockPool(size_t max_blocks) {
  const size_t wanted = std::min(max_blocks, kPoolSlots);
  for (size_t slot = 0; slot < wanted; ++slot) {
    // Blocks hold WordRef arrays too, so they are aligned for them.
    blocks_[slot].reset(new (std::nothrow) uint8_t[kBlockSize]);
    if (!blocks_[slot]) break;
    ++size_;
  }
  if (size_ < 2) fatal_error(Message::msg_out_of_memory);
}

}  // namespace termsift
