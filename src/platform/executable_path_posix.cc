/*
 * Returns the running executable's path through the /proc/self/exe link, or an empty string on
 * failure.
 */
#include <limits.h>
#include <unistd.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

std::string ExecutablePath() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
  // A length that fills the buffer may be truncated.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) return std::string();
  return std::string(path, static_cast<size_t>(length));
}

}  // namespace platform
}  // namespace tavlin
