// Conversions between the texts the library is given or keeps and the
// UTF-16 that Windows' wide-character calls take. Win32 files only.
#ifndef TAVLIN_PLATFORM_TEXT_WIN32_H_
#define TAVLIN_PLATFORM_TEXT_WIN32_H_

#include <string>

namespace tavlin {
namespace platform {

// `code_page` is CP_UTF8 or CP_ACP. Invalid input gives an empty text.
std::wstring WideFrom(const std::string& text, unsigned code_page);
std::string NarrowFrom(const std::wstring& text, unsigned code_page);

// Whether `path` starts with a drive and a separator, or is a UNC path.
bool IsAbsolutePath(const std::wstring& path);

// The full path, against the current folder, that every wide call takes
// whatever its length: "." and ".." resolved, and beyond MAX_PATH the
// "\\?\" prefix. Empty when the system cannot tell.
std::wstring FullWidePath(const std::wstring& path);

}  // namespace platform
}  // namespace tavlin

#endif  // TAVLIN_PLATFORM_TEXT_WIN32_H_
