/*
 * Checks which console code pages choose an encoding: 932 and 65001 (CP_UTF8) have one each, while
 * the others listed give nothing and leave the fallback to the caller.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/windows/wide_text.h"

namespace termsift {
namespace {

TEST(WindowsConsoleTest, CodePagesThatChooseTheEncoding) {
  struct Case {
    unsigned code_page;
    std::optional<ConsoleEncoding> encoding;
  };
  const std::vector<Case> cases = {
      {932, ConsoleEncoding::kShiftJis},
      {65001, ConsoleEncoding::kUtf8},
      {437, std::nullopt},
      {1252, std::nullopt},
      {936, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console_encoding_of_code_page(c.code_page), c.encoding) << c.code_page;
  }
}

}  // namespace
}  // namespace termsift
