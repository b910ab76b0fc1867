// The shipped binary under address-space limits from below the least it can
// start with up to where it runs: at every limit it either runs and writes
// the right dictionary, or ends with the out-of-memory message and status 1.
// An abort, a crash or a wrong output at any limit is a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class MemoryLimit : public EndToEnd {};

TEST_F(MemoryLimit, EveryLimitGivesTheDictionaryOrTheOutOfMemoryMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve far more address space";
  put("A.TXT", dos_text("\\ 注\nさくら\nあい\nさくら\nabc\n"));
  put("S.TXT", dos_text("あい\nかき\nさくら\n"));
  put("D.TXT", dos_text("かき\n"));
  const std::string out_of_memory = banner() + sjis("\nメモリの空き容量が足りません。\n");
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"A.TXT", "o.txt"}, dos_text("あい\nさくら\n")},
      {{"/NS", "S.TXT-D.TXT", "o.txt"}, dos_text("あい\nさくら\n")},
  };
  constexpr long kStep = 8 * 1024;
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    int short_of_memory = 0;
    bool ran = false;
    for (long limit = 2L << 20; !ran && limit < 256L << 20; limit += kStep) {
      erase("o.txt");
      RunOptions options;
      options.env = {{"TMP", dir_.file("tmp")}, {"LC_ALL", "C"}};
      options.address_space_limit = limit;
      const RunResult r = run(c.args, options);
      const std::string context = label + " at " + std::to_string(limit / 1024) + " KiB";
      // Below some limit the dynamic loader cannot map the libraries: the
      // program never starts, and says nothing of its own.
      if (r.status == 127 && r.err.find(banner()) == std::string::npos) continue;
      if (r.status == 0) {
        ran = true;
        EXPECT_EQ(r.err, banner()) << context;
        EXPECT_TRUE(has("o.txt") && same_bytes(get("o.txt"), c.output)) << context;
      } else {
        ++short_of_memory;
        EXPECT_EQ(r.status, 1) << context;
        EXPECT_EQ(r.err, out_of_memory) << context;
        EXPECT_FALSE(has("o.txt")) << context;
      }
    }
    EXPECT_TRUE(ran) << label;
    // The sweep passed through the limits where memory runs short.
    EXPECT_GT(short_of_memory, 0) << label;
  }
}

}  // namespace
}  // namespace termsift::testing
