// The user's files are safe, through the shipped binary: lines of any
// length are read as one line each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

using Safety = EndToEnd;

std::string repeated(const std::string& text, size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// A comment is one comment and any other long line one invalid line, however
// long and whether or not a line end ever comes; a record shows at most 256
// bytes of it, cut between characters, and ends with a line end.
TEST_F(Safety, ALineOfAnyLengthIsOneLine) {
  const std::string a = sjis("あ");
  // 1,000 bytes: the backslash, 499 kana and a blank. A record cuts it
  // inside the 128th kana, so shows 127.
  const std::string long_comment = "\\" + repeated(a, 499) + " ";
  const std::string ten_mb = repeated(a, 5 * 1000 * 1000);  // no line end
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string input;
    std::string output;
    std::string log;
  };
  const Case cases[] = {
      {"a long comment line", {}, long_comment + "\r\n" + dos_text("い\nう\n"), dos_text("い\nう\n"),
       record("IN", 1, kComment, "\\" + repeated(a, 127) + "\r\n")},
      {"a long comment line kept whole", {"/TC"}, long_comment + "\r\n" + dos_text("い\nう\n"),
       long_comment + "\r\n" + dos_text("い\nう\n"), ""},
      {"10 MB without a line end", {}, dos_text("い\nう\n") + ten_mb, dos_text("い\nう\n"),
       record("IN", 3, kInvalid, repeated(a, 128) + "\r\n")},
  };
  for (const Case& c : cases) {
    for (const bool direct : {false, true}) {
      const std::string context = std::string(c.label) + (direct ? " /NS" : "");
      put("IN", c.input);
      erase("DEL_WORD.!!!");
      std::vector<std::string> args = c.options;
      if (direct) args.push_back("/NS");
      args.insert(args.end(), {"IN", "o.txt"});
      const RunResult r = run(args);
      ASSERT_EQ(r.status, 0) << context << r.err;
      EXPECT_TRUE(same_bytes(get("o.txt"), c.output)) << context;
      EXPECT_EQ(has("DEL_WORD.!!!") ? log() : "", c.log) << context;
    }
  }
}

}  // namespace
}  // namespace termsift::testing
