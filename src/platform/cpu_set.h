// The CPUs the process may run on, which bounds how many threads are worth
// starting.
#ifndef TERMSIFT_PLATFORM_CPU_SET_H_
#define TERMSIFT_PLATFORM_CPU_SET_H_

#include <cstddef>

namespace termsift {

// The number of CPUs in the process's affinity mask (as `taskset` sets it);
// 1 when the mask cannot be read. Always at least 1.
size_t usable_cpu_count();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_CPU_SET_H_
