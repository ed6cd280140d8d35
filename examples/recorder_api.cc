/*
 * Finds the recorder library beside the running executable, loads it by full path with the system
 * loader, and fills RecorderApi with its exported functions. Each platform branch supplies the
 * same four helpers (executable folder, load, symbol lookup, unload), so LoadRecorderApi and
 * UnloadRecorderApi are written once on top of them. LoadRecorderApi stores the library handle
 * before resolving any names, so an api that failed part way through can still be passed to
 * UnloadRecorderApi.
 */
#include "recorder_api.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <vector>

namespace tavlin {

namespace {

#if defined(_WIN32)
// The executable's folder, wide: a game installed in a folder outside the
// ANSI code page, or deeper than MAX_PATH, loads too.
std::wstring ExecutableFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  DWORD length = 0;
  // GetModuleFileNameW returns the full buffer size when the path was cut, so the buffer doubles
  // (260, 520, …) until the path fits.
  while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
    path.resize(path.size() * 2);
  }
  // A failed call returns 0, which leaves the text and the folder empty.
  std::wstring text(path.data(), length);
  size_t slash = text.rfind(L'\\');
  // Keeps the trailing backslash, so the library name can be appended directly.
  return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
}

// Beyond MAX_PATH the loader takes a path only in its "\\?\" form.
std::wstring LongPathForm(const std::wstring& path) {
  // Short paths, and paths already in "\\?\" form, are returned unchanged.
  if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  // A UNC path such as "\\server\share" becomes "\\?\UNC\server\share".
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

std::string Utf8(const std::wstring& text) {
  // The first call measures the converted length and the second writes into a string of that size;
  // a length of 0 yields an empty string.
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(length > 0 ? length : 0, '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], length, nullptr, nullptr);
  return utf8;
}

// A full path, never a bare name: a bare name would go through the DLL
// search order, which may find a planted file first.
void* LoadRecorder(std::string* error) {
  std::wstring folder = ExecutableFolder();
  // Widens the name one char at a time, which assumes an ASCII name; sizeof - 1 leaves out the
  // terminating NUL.
  std::wstring path = folder + std::wstring(kRecorderLibraryName, kRecorderLibraryName + sizeof(kRecorderLibraryName) - 1);
  // With no folder, nothing is loaded rather than falling back to a bare name.
  HMODULE library = folder.empty() ? nullptr : LoadLibraryW(LongPathForm(path).c_str());
  if (library == nullptr) *error = "cannot load " + Utf8(path);
  return reinterpret_cast<void*>(library);
}

void* Symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void Unload(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
std::string ExecutableFolder() {
  std::vector<char> path(256);
  ssize_t length = 0;
  // readlink does not NUL-terminate and returns the buffer size when the path was cut, so the
  // buffer doubles until the path fits; -1 on failure is handled on the next line.
  while ((length = readlink("/proc/self/exe", path.data(), path.size())) == static_cast<ssize_t>(path.size())) {
    path.resize(path.size() * 2);
  }
  std::string text(path.data(), length > 0 ? static_cast<size_t>(length) : 0);
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// A full path, never a bare name: a bare name would go through the
// loader's search path.
void* LoadRecorder(std::string* error) {
  std::string folder = ExecutableFolder();
  std::string path = folder + kRecorderLibraryName;
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than at
  // the first call; RTLD_LOCAL keeps the library's symbols out of the global scope.
  void* library = folder.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) *error = "cannot load " + path;
  return library;
}

void* Symbol(void* library, const char* name) { return dlsym(library, name); }

void Unload(void* library) { dlclose(library); }
#endif

template <typename Fn>
bool Resolve(void* library, const char* name, Fn* out, std::string* error) {
  *out = reinterpret_cast<Fn>(Symbol(library, name));
  // Only the first missing name is reported, because LoadRecorderApi stops at the first failure.
  if (*out == nullptr) *error = std::string("missing export ") + name;
  return *out != nullptr;
}

}  // namespace

bool LoadRecorderApi(RecorderApi* api, std::string* error) {
  void* library = LoadRecorder(error);
  if (library == nullptr) return false;
  api->library = library;
  // The && chain stops at the first missing export, which leaves the later pointers null.
  return Resolve(library, "AddMsg", &api->AddMsg, error) &&
         Resolve(library, "AddMsgPlus", &api->AddMsgPlus, error) &&
         Resolve(library, "AddStaticInfo", &api->AddStaticInfo, error) &&
         Resolve(library, "ClearMessage", &api->ClearMessage, error) &&
         Resolve(library, "InitAll", &api->InitAll, error) &&
         Resolve(library, "InitNewRound", &api->InitNewRound, error) &&
         Resolve(library, "GetNextMsg", &api->GetNextMsg, error) &&
         Resolve(library, "GetLastMsg", &api->GetLastMsg, error) &&
         Resolve(library, "GetMsgByID", &api->GetMsgByID, error) &&
         Resolve(library, "GetNextMsgPlus", &api->GetNextMsgPlus, error) &&
         Resolve(library, "GetLastMsgPlus", &api->GetLastMsgPlus, error) &&
         Resolve(library, "GetMsgPlusByID", &api->GetMsgPlusByID, error) &&
         Resolve(library, "GetNextStaticInfo", &api->GetNextStaticInfo, error) &&
         Resolve(library, "SeekToBegin", &api->SeekToBegin, error) &&
         Resolve(library, "SaveReplay", &api->SaveReplay, error) &&
         Resolve(library, "OpenRepFile", &api->OpenRepFile, error);
}

void UnloadRecorderApi(RecorderApi* api) {
  // Resetting to a default RecorderApi nulls every pointer and the handle, so a second call does
  // nothing.
  if (api->library != nullptr) Unload(api->library);
  *api = RecorderApi();
}

}  // namespace tavlin
