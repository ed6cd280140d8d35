// The key text comes from TAVLIN_REPLAY_KEY, or the default when it is
// unset or empty. CTest runs this once per setting and passes the answer
// expected in TAVLIN_EXPECTED_KEY. With TAVLIN_HOST_SETS_KEY the test sets
// the key itself first, through the system's own environment, as a host
// does before it loads the library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codec/component_binding.h"
#include "platform/env.h"

namespace tavlin {
namespace {

TEST(KeySettingTest, ComesFromTheEnvironment) {
  const char* expected = std::getenv("TAVLIN_EXPECTED_KEY");
  ASSERT_NE(expected, nullptr);
  if (std::getenv("TAVLIN_HOST_SETS_KEY") != nullptr) {
    ASSERT_TRUE(platform::WriteSetting("TAVLIN_REPLAY_KEY", expected));
  }
  EXPECT_EQ(ReplayKeyText(), expected);
}

}  // namespace
}  // namespace tavlin
