#include "codec/app_directory.h"

#include "platform/env.h"

namespace tavlin {

std::string DirectoryOf(const std::string& path, char separator) {
  size_t last = path.rfind(separator);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string GetAppDirectory() {
  // Sessions on several threads ask at once; the answer is kept once found
  // and asked again while it is empty.
  static platform::RecursiveMutex lock;
  static std::string cached;
  platform::RecursiveLockGuard guard(lock);
  if (cached.empty()) {
    cached = DirectoryOf(platform::ExecutablePath(), platform::kPathSeparator);
  }
  return cached;
}

}  // namespace tavlin
