#include <windows.h>

#include "platform/env.h"
#include "platform/text_win32.h"

namespace tavlin {
namespace platform {

void* LoadDynamicLibrary(const std::string& path) {
  // A relative name would go through the DLL search order.
  std::wstring wide = WideFrom(path, CP_UTF8);
  if (!IsAbsolutePath(wide)) return nullptr;
  std::wstring full = FullWidePath(wide);
  if (full.empty()) return nullptr;
  return reinterpret_cast<void*>(LoadLibraryW(full.c_str()));
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadDynamicLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace platform
}  // namespace tavlin
