/*
 * Tests how the application's folder is derived: DirectoryOf keeps a path up to and including its
 * last separator, and GetAppDirectory gives the running executable's folder, ending in the
 * platform separator and the same on each call.
 */
#include "codec/app_directory.h"

#include <gtest/gtest.h>

#include "platform/env.h"

namespace tavlin {
namespace {

TEST(AppDirectoryTest, DirectoryOfKeepsTheLastSeparator) {
  struct Case {
    const char* path;
    char separator;
    const char* directory;
  };
  // A path without the separator, or an empty one, gives an empty directory; a path ending in it
  // comes back whole.
  const Case cases[] = {
      {"D:\\Host\\bin\\host.exe", '\\', "D:\\Host\\bin\\"},
      {"/opt/game/bin/host", '/', "/opt/game/bin/"},
      {"host.exe", '\\', ""},
      {"", '\\', ""},
      {"C:\\", '\\', "C:\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryOf(c.path, c.separator), c.directory) << c.path;
}

TEST(AppDirectoryTest, IsTheTestExecutablesFolder) {
  std::string directory = GetAppDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), platform::kPathSeparator);
  EXPECT_EQ(platform::ExecutablePath().rfind(directory, 0), 0u);
  EXPECT_EQ(GetAppDirectory(), directory);
}

}  // namespace
}  // namespace tavlin
