#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "platform/env.h"

namespace tavlin {
namespace platform {

std::string ExecutablePath() {
  // Grow until the link's whole text fits: install paths have no length limit.
  for (size_t capacity = 256; capacity <= (1u << 20); capacity *= 2) {
    std::vector<char> path(capacity);
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return std::string();
    if (static_cast<size_t>(length) < path.size()) return std::string(path.data(), static_cast<size_t>(length));
  }
  return std::string();
}

std::string ModulePathOf(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
  // The name the library was loaded by, which may be relative to the
  // working folder; made absolute now, so that callers get a full path.
  return AbsolutePath(info.dli_fname);
}

std::string InHostCodePage(const std::string& utf8) { return utf8; }

std::string FromHostCodePage(const std::string& text) { return text; }

}  // namespace platform
}  // namespace tavlin
