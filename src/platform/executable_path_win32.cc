#include <windows.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

std::string ExecutablePath() {
  char path[MAX_PATH];
  // A null module is the host executable, not this library.
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(path, length);
}

}  // namespace platform
}  // namespace tavlin
