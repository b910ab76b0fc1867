#include "platform/memory_reserve.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace termsift {

namespace {

void* reserve = nullptr;

void release_reserve_and_fail() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool claim_memory_reserve() {
  reserve = std::malloc(kMemoryReserveSize);
  if (reserve == nullptr) return false;
  // Touched, so that it is really there and not only promised.
  std::memset(reserve, 0, kMemoryReserveSize);
  std::set_new_handler(release_reserve_and_fail);
  return true;
}

}  // namespace termsift
