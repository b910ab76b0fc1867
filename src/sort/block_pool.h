// The memory of the sort path: up to 40 blocks of 16 KiB, claimed once and
// reused by every batch as text blocks (packed code words) and pointer
// blocks (4096 word references each).
#ifndef TERMSIFT_SORT_BLOCK_POOL_H_
#define TERMSIFT_SORT_BLOCK_POOL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace termsift {

inline constexpr size_t kPoolSlots = 40;
inline constexpr size_t kBlockSize = 16384;
// A text block holds at most this many bytes of words; its last byte stays
// unused, which decides where batches are cut.
inline constexpr size_t kTextBlockLimit = kBlockSize - 1;
inline constexpr size_t kRefsPerBlock = 4096;
inline constexpr unsigned kRefsPerBlockShift = 12;

// A word reference: the pool slot of a text block and the word's offset in
// it, so that 4096 of them fill one pointer block.
using WordRef = uint32_t;
inline constexpr unsigned kOffsetBits = 14;

inline WordRef make_word_ref(size_t slot, size_t offset) {
  return static_cast<WordRef>((slot << kOffsetBits) | offset);
}

// What a pool that gets fewer blocks than it asked for does.
enum class PoolShortfall {
  kFatalBelowTwo,  // fewer than two is the fatal out-of-memory error
  kAccepted,       // the caller looks at size()
};

class BlockPool {
 public:
  // Claims blocks for slots 0, 1, ... up to `max_blocks` (at most 40); a
  // failed request leaves the rest of the pool empty. `max_blocks` below 40
  // exists for tests.
  explicit BlockPool(size_t max_blocks = kPoolSlots,
                     PoolShortfall shortfall = PoolShortfall::kFatalBelowTwo);

  // The number of filled slots, from slot 0.
  size_t size() const { return size_; }
  uint8_t* block(size_t slot) const { return blocks_[slot].get(); }
  WordRef* pointer_block(size_t slot) const {
    return reinterpret_cast<WordRef*>(blocks_[slot].get());
  }
  const char* word(WordRef ref) const {
    return reinterpret_cast<const char*>(blocks_[ref >> kOffsetBits].get() +
                                         (ref & ((1u << kOffsetBits) - 1)));
  }

 private:
  struct FreeDeleter {
    void operator()(uint8_t* block) const { std::free(block); }
  };
  std::array<std::unique_ptr<uint8_t[], FreeDeleter>, kPoolSlots> blocks_;
  size_t size_ = 0;
};

// One batch: its pointer blocks in the order taken form the word array.
struct Batch {
  explicit Batch(const BlockPool& p) : pool(p) {}

  WordRef& at(size_t k) const {
    return pointer_blocks[k >> kRefsPerBlockShift][k & (kRefsPerBlock - 1)];
  }
  const char* word(size_t k) const { return pool.word(at(k)); }

  const BlockPool& pool;
  std::array<WordRef*, kPoolSlots> pointer_blocks{};
  size_t pointer_block_count = 0;
  size_t size = 0;  // N, the number of words
};

}  // namespace termsift

#endif  // TERMSIFT_SORT_BLOCK_POOL_H_
