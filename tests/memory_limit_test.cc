// The shipped binary under address-space limits from below the least it can
// start with up to where it runs: at every limit it either runs and writes
// the right dictionary, or ends with the out-of-memory message and status 1.
// An abort, a crash or a wrong output at any limit is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "dictionary_text.h"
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
  const std::string out_of_memory_utf8 =
      std::string(kBannerUtf8) + "\nメモリの空き容量が足りません。\n";
  // Three batches: the sort and the merge of the runs start threads, each
  // with a stack of its own, which a limit may leave no room for.
  std::vector<std::string> words = random_words(150000, 3, 4);
  put("BIG.TXT", as_lines(words));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  struct Case {
    std::vector<std::string> args;
    std::string output;
    long step;  // bytes between the limits tried
    // Stop at the first limit that runs, or sweep on to the end: where
    // threads find no room the program may run at a limit and not at a
    // higher one, and every limit must still give one of the two.
    bool whole_sweep;
    // The console: its texts stay in its encoding at every limit, also
    // where the locale's own tables find no room.
    const char* locale = "C";
  };
  const std::vector<Case> cases = {
      {{"A.TXT", "o.txt"}, dos_text("あい\nさくら\n"), 8 * 1024, false},
      {{"/NS", "S.TXT-D.TXT", "o.txt"}, dos_text("あい\nさくら\n"), 8 * 1024, false},
      {{"BIG.TXT", "o.txt"}, as_lines(words), 1024 * 1024, true},
      {{"A.TXT", "o.txt"}, dos_text("あい\nさくら\n"), 8 * 1024, false, "C.UTF-8"},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.args) + " under " + c.locale;
    const bool utf8 = std::string(c.locale) != "C";
    if (utf8 && !locale_installed(c.locale)) {
      std::cerr << label << " left out: the locale is not installed\n";
      continue;
    }
    int short_of_memory = 0;
    bool ran = false;
    const long end = c.whole_sweep ? 48L << 20 : 256L << 20;
    for (long limit = 2L << 20; (c.whole_sweep || !ran) && limit < end; limit += c.step) {
      erase("o.txt");
      RunOptions options;
      options.env = {{"TMP", dir_.file("tmp")}, {"LC_ALL", c.locale}};
      options.address_space_limit = limit;
      const RunResult r = run(c.args, options);
      const std::string context = label + " at " + std::to_string(limit / 1024) + " KiB";
      // Below some limit the dynamic loader cannot map the libraries: the
      // program never starts, and says nothing of its own.
      if (r.status == 127 &&
          r.err.find(utf8 ? std::string(kBannerUtf8) : banner()) == std::string::npos)
        continue;
      if (r.status == 0) {
        ran = true;
        EXPECT_EQ(r.err, utf8 ? std::string(kBannerUtf8) : banner()) << context;
        EXPECT_TRUE(has("o.txt") && same_bytes(get("o.txt"), c.output)) << context;
      } else {
        ++short_of_memory;
        EXPECT_EQ(r.status, 1) << context;
        EXPECT_EQ(r.err, utf8 ? out_of_memory_utf8 : out_of_memory) << context;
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
