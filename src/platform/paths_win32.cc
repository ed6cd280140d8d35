/*
 * Implements the Windows side of the path and text helpers: conversions between UTF-8 or the ANSI
 * code page and UTF-16, an absolute-path test, full-path expansion with the long-path prefix, and
 * the paths of the executable and of the module holding an address. Narrow texts pass through
 * UTF-16 because the wide calls take any path length. The string helpers give an empty text when a
 * system call fails.
 */
#include <windows.h>

#include "platform/env.h"
#include "platform/text_win32.h"

namespace tavlin {
namespace platform {

// The first call, with no buffer, only measures; MB_ERR_INVALID_CHARS makes malformed input
// measure zero, hence empty. The second call fills exactly that many UTF-16 units, and no
// terminator is written.
std::wstring WideFrom(const std::string& text, unsigned code_page) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

// Same measure-then-fill as WideFrom, without the invalid-character flag, so only a zero measure
// gives an empty result.
std::string NarrowFrom(const std::wstring& text, unsigned code_page) {
  if (text.empty()) return std::string();
  int length = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), &narrow[0], length, nullptr, nullptr);
  return narrow;
}

bool IsAbsolutePath(const std::wstring& path) {
  bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  bool unc = path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
  return drive || unc;
}

std::wstring FullWidePath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  // An already prefixed path is returned unchanged, without resolving "." or "..".
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  // The measuring call counts the terminator and the filling call does not, so a result not below
  // the buffer size means the buffer no longer sufficed and the path is dropped.
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::wstring();
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
  if (length == 0 || length >= full.size()) return std::wstring();
  full.resize(length);
  // From MAX_PATH up the prefix is added: \\server\share\f becomes \\?\UNC\server\share\f, and
  // C:\long becomes \\?\C:\long.
  if (full.size() < MAX_PATH) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Capacities double from MAX_PATH (260, 520, … 33280); a length equal to the capacity means the
// name was cut, so only a shorter length is whole. The result is UTF-8.
std::string ExecutablePath() {
  // A null module is the host executable, not this library. The buffer
  // grows until the whole path fits: install folders may be long.
  for (DWORD capacity = MAX_PATH; capacity <= 32768 * 2; capacity *= 2) {
    std::wstring path(capacity, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], capacity);
    if (length == 0) return std::string();
    if (length < capacity) {
      path.resize(length);
      return NarrowFrom(path, CP_UTF8);
    }
  }
  return std::string();
}

// UNCHANGED_REFCOUNT finds the module without keeping it loaded; the cast to LPCWSTR is only how
// FROM_ADDRESS takes an address. The read then grows as in ExecutablePath.
std::string ModulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return std::string();
  }
  for (DWORD capacity = MAX_PATH; capacity <= 32768 * 2; capacity *= 2) {
    std::wstring path(capacity, L'\0');
    DWORD length = GetModuleFileNameW(module, &path[0], capacity);
    if (length == 0) return std::string();
    if (length < capacity) {
      path.resize(length);
      return NarrowFrom(path, CP_UTF8);
    }
  }
  return std::string();
}

// Two hops through UTF-16; invalid input at either step gives empty.
std::string InHostCodePage(const std::string& utf8) { return NarrowFrom(WideFrom(utf8, CP_UTF8), CP_ACP); }

std::string FromHostCodePage(const std::string& text) { return NarrowFrom(WideFrom(text, CP_ACP), CP_UTF8); }

}  // namespace platform
}  // namespace tavlin
