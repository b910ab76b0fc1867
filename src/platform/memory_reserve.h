// A little heap kept back for the way out when memory runs short.
//
// Throwing std::bad_alloc needs heap itself: the C++ runtime takes the
// exception object from malloc, and only when that fails from an emergency
// pool that it tries to claim at start-up. Under an address-space limit that
// lets the libraries load but leaves almost no heap, that pool is never
// claimed, and the first failed `new` ends the process in std::terminate
// instead of reaching the out-of-memory message. The reserve makes the way
// out independent of that pool.
#ifndef TERMSIFT_PLATFORM_MEMORY_RESERVE_H_
#define TERMSIFT_PLATFORM_MEMORY_RESERVE_H_

#include <cstddef>

namespace termsift {

// Enough for the exception object, the error message and the clean-up.
inline constexpr size_t kMemoryReserveSize = 64 * 1024;

// Claims the reserve and installs a new-handler that, when an allocation
// fails, releases the reserve and throws std::bad_alloc at once (the failed
// request never gets the reserve). False when not even the reserve can be
// had: the caller then reports the shortage without allocating.
// REQUIRES: called once, before the allocations it is to cover. Code that
// probes how much memory it can get must use std::malloc, not
// `new (std::nothrow)`, which runs the handler and would spend the reserve.
bool claim_memory_reserve();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_MEMORY_RESERVE_H_
