/*
 * Counts the CPUs the calling thread may run on, or gives 1 if that fails.
 */
#include "platform/cpu_set.h"

#include <sched.h>

namespace termsift {

size_t usable_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<size_t>(count) : 1;
}

}  // namespace termsift
