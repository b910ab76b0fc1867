/*
 * Makes each call of a small table and compares the text and status of the FatalError it throws
 * with those expected.
 */
#include "base/fatal_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace termsift {
namespace {

// What each way of ending throws: the text main writes and its status.
TEST(FatalErrorTest, EachEndCarriesItsTextAndStatus) {
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string text;
    int status;
  };
  // The second case expects the bare format, which holds only while that text has no %s for the
  // empty argument to replace.
  const std::vector<Case> cases = {
      {"a message with its file", [] { fatal_error(Message::kDiskFull, "o.txt"); },
       format_message(Message::kDiskFull, "o.txt"), kExitFatal},
      {"a message without an argument", [] { fatal_error(Message::kOutOfMemory); },
       std::string(message_format(Message::kOutOfMemory)), kExitFatal},
  };
  for (const Case& c : cases) {
    try {
      c.end();
      // Reached only when the call comes back without throwing.
      ADD_FAILURE() << c.name << ": returned";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.text(), c.text) << c.name;
      EXPECT_EQ(error.status(), c.status) << c.name;
    }
  }
}

}  // namespace
}  // namespace termsift
