// The key text comes from TAVLIN_REPLAY_KEY, or the default when it is
// unset or empty. CTest runs this once per setting and passes the answer
// expected in TAVLIN_EXPECTED_KEY.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codec/component_binding.h"

namespace tavlin {
namespace {

TEST(KeySettingTest, ComesFromTheEnvironment) {
  const char* expected = std::getenv("TAVLIN_EXPECTED_KEY");
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(ReplayKeyText(), expected);
}

}  // namespace
}  // namespace tavlin
