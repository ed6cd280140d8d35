/*
 * Loads DLLs, finds their exports and frees them through the Win32 loader, taking UTF-8 paths and
 * converting them for the wide calls.
 */
#include <windows.h>

#include "platform/env.h"
#include "platform/text_win32.h"

namespace tavlin {
namespace platform {

void* LoadDynamicLibrary(const std::string& path, std::string* error) {
  // A relative name would go through the DLL search order.
  std::wstring wide = WideFrom(path, CP_UTF8);
  // Only an absolute path is expanded; anything else, or an expansion that comes back empty,
  // leaves `full` empty and is refused below.
  std::wstring full = IsAbsolutePath(wide) ? FullWidePath(wide) : std::wstring();
  if (full.empty()) {
    if (error != nullptr) *error = "not a full path";
    return nullptr;
  }
  void* library = reinterpret_cast<void*>(LoadLibraryW(full.c_str()));
  // The loader's text names the file by its last path component wherever it has a "%1" place.
  if (library == nullptr && error != nullptr) *error = LastErrorText(FileNameOf(path));
  return library;
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadDynamicLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace platform
}  // namespace tavlin
