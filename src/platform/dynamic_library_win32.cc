#include <windows.h>

#include "platform/env.h"

namespace tavlin {
namespace platform {

void* LoadDynamicLibrary(const std::string& path) {
  return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace platform
}  // namespace tavlin
