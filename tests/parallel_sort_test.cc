// The batch sort on several threads against the same binary held to one
// CPU (as `taskset -c 0` holds it): the same bytes everywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sched.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

// Runs of the binary started while the test process is held to its first
// allowed CPU, a mask the child inherits.
class OneCpu {
 public:
  OneCpu() {
    CPU_ZERO(&all_);
    if (::sched_getaffinity(0, sizeof all_, &all_) != 0) return;
    cpus_ = CPU_COUNT(&all_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    held_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCpu() {
    if (held_) ::sched_setaffinity(0, sizeof all_, &all_);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

  int cpus_before() const { return cpus_; }
  bool held() const { return held_; }

 private:
  cpu_set_t all_;
  int cpus_ = 0;
  bool held_ = false;
};

TEST_F(EndToEnd, ThreadedSortWritesWhatOneCpuWrites) {
  // About 2.4 MB: some thirty batches, each sorted on several threads, so
  // the output comes from the merge of their run files.
  const std::vector<std::string> words = random_words(300000, 11, 3);
  put("BIG.TXT", as_lines(words));
  const RunResult threaded = run({"BIG.TXT", "o.txt"});
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  const std::string threaded_output = get("o.txt");
  erase("o.txt");

  RunResult single;
  {
    OneCpu one_cpu;
    if (one_cpu.cpus_before() < 2) GTEST_SKIP() << "one CPU only: nothing to compare";
    ASSERT_TRUE(one_cpu.held());
    single = run({"BIG.TXT", "o.txt"});
  }
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_TRUE(same_bytes(threaded_output, get("o.txt")));
  // The progress display of every batch's sort, write and the merge.
  EXPECT_TRUE(same_bytes(threaded.out, single.out));
  EXPECT_NE(single.out.find("merge"), std::string::npos);
  EXPECT_EQ(threaded.err, single.err);
  EXPECT_FALSE(has("tmp/SF0000.TMP"));
  EXPECT_FALSE(has("DEL_WORD.!!!"));
}

}  // namespace
}  // namespace termsift::testing
