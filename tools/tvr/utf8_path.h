// tvr holds paths in UTF-8 on every system (its arguments, the folder it
// runs from), so that a folder named outside the Windows ANSI code page
// works too. The standard library reads a narrow path in the ANSI code page
// on Windows: every std::filesystem and fstream use in tvr makes its path
// through these. The library's own file functions take UTF-8 too.
#ifndef TAVLIN_TOOLS_TVR_UTF8_PATH_H_
#define TAVLIN_TOOLS_TVR_UTF8_PATH_H_

#include <filesystem>
#include <string>

namespace tavlin {
namespace tvr {

inline std::filesystem::path PathFromUtf8(const std::string& utf8) { return std::filesystem::u8path(utf8); }

inline std::string Utf8FromPath(const std::filesystem::path& path) { return path.u8string(); }

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_UTF8_PATH_H_
