/*
 * Counts the CPUs in the process's affinity mask; a failed call or an empty mask counts as one, so
 * callers never get zero.
 */
#include "platform/cpu_set.h"

#include <bit>

#include <windows.h>

namespace termsift {

size_t usable_cpu_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  const int count = std::popcount(static_cast<unsigned long long>(process_mask));
  return count > 0 ? static_cast<size_t>(count) : 1;
}

}  // namespace termsift
