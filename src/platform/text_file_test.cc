#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace termsift {
namespace {

using testing::TempDir;

TEST(TextReaderTest, Placeholder) { EXPECT_TRUE(true); }

}  // namespace
}  // namespace termsift
