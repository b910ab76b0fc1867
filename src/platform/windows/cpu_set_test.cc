/*
 * Sets the affinity of the test's own process to several masks, compares the count for each, and
 * puts the first mask back at the end.
 */
#include "platform/cpu_set.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include <windows.h>

namespace termsift {
namespace {

TEST(WindowsCpuSetTest, CountsTheCpusOfTheProcessAffinity) {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask));
  // The lowest CPU alone, the lowest two, and every CPU of the system.
  const DWORD_PTR lowest = system_mask & (~system_mask + 1);
  const DWORD_PTR rest = system_mask & ~lowest;
  std::vector<DWORD_PTR> masks = {lowest, system_mask};
  // The lowest bit of the rest makes a second CPU: a system mask of 1110 gives 0010, then 0110.
  // With one CPU there is no rest.
  if (rest != 0) masks.push_back(lowest | (rest & (~rest + 1)));
  for (const DWORD_PTR mask : masks) {
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), mask));
    EXPECT_EQ(usable_cpu_count(),
              static_cast<size_t>(std::popcount(static_cast<unsigned long long>(mask))))
        << mask;
  }
  ::SetProcessAffinityMask(::GetCurrentProcess(), process_mask);
}

}  // namespace
}  // namespace termsift
