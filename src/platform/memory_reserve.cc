#include "platform/memory_reserve.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace termsift {

namespace {

// Given back at exit too, so that a leak check sees every block freed.
struct Reserve {
  void* memory = nullptr;
  void release() {
    std::free(memory);
    memory = nullptr;
  }
  ~Reserve() { release(); }
};
Reserve reserve;

void release_reserve_and_fail() {
  reserve.release();
  throw std::bad_alloc();
}

}  // namespace

bool claim_memory_reserve() {
  reserve.memory = std::malloc(kMemoryReserveSize);
  if (reserve.memory == nullptr) return false;
  // Touched, so that it is really there and not only promised.
  std::memset(reserve.memory, 0, kMemoryReserveSize);
  std::set_new_handler(release_reserve_and_fail);
  return true;
}

}  // namespace termsift
