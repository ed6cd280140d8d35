#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/env.h"
#include "platform/test_hooks.h"
#include "platform/text_win32.h"

namespace tavlin {
namespace platform {

namespace {

// Paths are UTF-8 inside the library; every call takes them wide, as full
// paths (beyond MAX_PATH with the "\\?\" prefix). Empty when `path` is
// not UTF-8 or has no full form, which makes the call fail.
std::wstring WidePath(const std::string& path) { return FullWidePath(WideFrom(path, CP_UTF8)); }

// Share mode 0: nobody else may open the file while we hold it.
HANDLE OpenUnshared(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileW(WidePath(path).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool RenameOpenFile(HANDLE handle, const std::string& target, bool replace);

class Win32ReadableFile final : public ReadableFile {
 public:
  Win32ReadableFile(HANDLE handle, bool may_remove) : handle_(handle), may_remove_(may_remove) {}
  ~Win32ReadableFile() override { CloseHandle(handle_); }

  bool Size(uint64_t* size) override {
    LARGE_INTEGER length;
    if (FileFaultInjected(FileOperation::kSize) || !GetFileSizeEx(handle_, &length)) return false;
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
    if (FileFaultInjected(FileOperation::kRead)) return 0;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN)) return 0;
    size_t done = 0;
    while (done < length) {
      DWORD chunk = length - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length - done);
      DWORD got = 0;
      if (!ReadFile(handle_, static_cast<char*>(buffer) + done, chunk, &got, nullptr) || got == 0) break;
      done += got;
    }
    return done;
  }

  // Marked for deletion through the handle, which nobody else may share:
  // the name goes when it closes, and no one can open it meanwhile.
  bool RemoveWhileHeld() override {
    if (!may_remove_ || FileFaultInjected(FileOperation::kRemove)) return false;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
  }

  bool RenameWhileHeld(const std::string& path) override {
    if (!may_remove_) return false;
    try {
      return RenameOpenFile(handle_, path, false);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 private:
  HANDLE handle_;
  bool may_remove_;
};

std::string FolderOf(const std::string& path) { return path.substr(0, path.size() - FileNameOf(path).size()); }

// A short name of its own in the target's folder; CREATE_NEW makes it new.
std::string TemporaryName(const std::string& folder, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  unsigned tag = GetCurrentProcessId() * 2654435761u ^ GetTickCount() ^ (counter.fetch_add(1) + 1 + attempt) * 40503u;
  char name[32];
  std::snprintf(name, sizeof(name), "~tvr%08x.tmp", tag);
  return folder + name;
}

// The rename goes through the open handle, so the file is never closed,
// and never unlocked, before it is in place.
bool RenameOpenFile(HANDLE handle, const std::string& target, bool replace) {
  std::wstring full = WidePath(target);
  if (full.empty()) return false;
  size_t name_bytes = full.size() * sizeof(wchar_t);
  std::string storage(sizeof(FILE_RENAME_INFO) + name_bytes, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(&storage[0]);
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  memcpy(info->FileName, full.data(), name_bytes);
  return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(storage.size())) != 0;
}

bool WriteAll(HANDLE handle, const void* data, size_t length) {
  if (FileFaultInjected(FileOperation::kWrite)) return false;
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD put = 0;
    if (!WriteFile(handle, bytes, chunk, &put, nullptr) || put == 0) return false;
    bytes += put;
    length -= put;
  }
  return true;
}

bool SyncFile(HANDLE handle) { return !FileFaultInjected(FileOperation::kSync) && FlushFileBuffers(handle); }

class Win32LockedFile final : public LockedFile {
 public:
  explicit Win32LockedFile(HANDLE handle) : handle_(handle) {}
  ~Win32LockedFile() override { CloseHandle(handle_); }
  bool Append(const void* data, size_t length) override { return WriteAll(handle_, data, length); }
  bool Sync() override { return SyncFile(handle_); }
  // Marked for deletion through a second handle to the same file (never
  // by its name, which may meanwhile name another): nobody may open it
  // from then on, and it goes when the last handle closes. The writing
  // handle has no DELETE access, so that readers sharing only read and
  // write may still open the file while it lives.
  bool RemoveWhileLocked() override {
    if (FileFaultInjected(FileOperation::kRemove)) return false;
    HANDLE deleter = ReOpenFile(handle_, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (deleter == INVALID_HANDLE_VALUE) return false;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    bool marked = SetFileInformationByHandle(deleter, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
    CloseHandle(deleter);
    return marked;
  }
  bool Empty() override {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle_) && SyncFile(handle_);
  }

 private:
  HANDLE handle_;
};

class Win32ReplacementFile final : public ReplacementFile {
 public:
  explicit Win32ReplacementFile(std::string target) : target_(std::move(target)) {}
  ~Win32ReplacementFile() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle_);
    if (!committed_) DeleteFileW(path_.c_str());
  }

  // Creates `path` as a new file that nobody else may open (share mode 0).
  // Allocates nothing once the file exists, so a file it created is
  // always the object's to remove. DELETE access lets the open handle
  // rename it into place.
  bool Create(std::wstring& path) {
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    path_.swap(path);
    return true;
  }

  bool Append(const void* data, size_t length) override { return WriteAll(handle_, data, length); }
  bool Sync() override { return SyncFile(handle_); }

  bool Commit() override {
    if (FileFaultInjected(FileOperation::kReplace)) return false;
    // A target open elsewhere (share mode 0) makes the rename fail.
    try {
      committed_ = RenameOpenFile(handle_, target_, true);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (committed_) FlushFileBuffers(handle_);
    return committed_;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
  std::string target_;
  bool committed_ = false;
};

}  // namespace

namespace {

OpenFailure FailureOf(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return OpenFailure::kInUse;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DELETE_PENDING:
      return OpenFailure::kGone;
    default:
      return OpenFailure::kOther;
  }
}

std::unique_ptr<ReadableFile> OpenExclusive(const std::string& path, bool for_removal, OpenFailure* failure,
                                            bool shared = false) {
  OpenFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = OpenFailure::kOther;
  if (FileFaultInjected(FileOperation::kOpen)) {
    SetLastError(ERROR_IO_DEVICE);
    return nullptr;
  }
  HANDLE handle = shared ? CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)
                         : OpenUnshared(path, GENERIC_READ | (for_removal ? DELETE : 0), OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    *failure = FailureOf(GetLastError());
    return nullptr;
  }
  // Only files on a disk: never a pipe or a device, whose reads may block.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    *failure = OpenFailure::kNotFile;
    return nullptr;
  }
  std::unique_ptr<ReadableFile> file(new (std::nothrow) Win32ReadableFile(handle, for_removal));
  if (!file) CloseHandle(handle);
  return file;
}

}  // namespace

std::unique_ptr<ReadableFile> OpenExclusiveForRead(const std::string& path) {
  return OpenExclusive(path, false, nullptr);
}

std::unique_ptr<ReadableFile> OpenSharedForRead(const std::string& path) {
  return OpenExclusive(path, false, nullptr, true);
}

std::unique_ptr<ReadableFile> OpenExclusiveForRemoval(const std::string& path, OpenFailure* failure) {
  return OpenExclusive(path, true, failure);
}

bool PathExists(const std::string& path) { return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& target, bool) {
  if (FileFaultInjected(FileOperation::kCreate)) return nullptr;
  DWORD attributes = GetFileAttributesW(WidePath(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  try {
    auto file = std::make_unique<Win32ReplacementFile>(target);
    std::string folder = FolderOf(target);
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
      std::wstring path = WidePath(TemporaryName(folder, attempt));
      if (file->Create(path)) return file;
      if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

std::unique_ptr<LockedFile> CreateLockedFile(const std::string& path) {
  if (FileFaultInjected(FileOperation::kCreate)) return nullptr;
  // Share mode: others may read or remove it, but never open it for
  // themselves alone, which is how a reader tells that it is in use.
  std::wstring wide = WidePath(path);
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  std::unique_ptr<LockedFile> file(new (std::nothrow) Win32LockedFile(handle));
  if (!file) {
    CloseHandle(handle);
    DeleteFileW(wide.c_str());
  }
  return file;
}

bool RemoveFile(const std::string& path) {
  return !FileFaultInjected(FileOperation::kRemove) && DeleteFileW(WidePath(path).c_str()) != 0;
}

bool CreateDirectories(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::string trimmed = path;
  while (trimmed.size() > 3 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
  size_t separator = trimmed.find_last_of("\\/");
  if (separator != std::string::npos && separator > 2 && !CreateDirectories(trimmed.substr(0, separator))) {
    return false;
  }
  return CreateDirectoryW(WidePath(trimmed).c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string AbsolutePath(const std::string& path) {
  std::wstring wide = WideFrom(path, CP_UTF8);
  DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (wide.empty() || length == 0) return std::string();
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
  if (length == 0 || length >= full.size()) return std::string();
  full.resize(length);
  return NarrowFrom(full, CP_UTF8);
}

bool CreateOwnFolder(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool ListFiles(const std::string& folder, std::vector<std::string>* names) {
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(WidePath(pattern + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  names->clear();
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0) {
      names->push_back(NarrowFrom(entry.cFileName, CP_UTF8));
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* files, std::vector<std::string>* folders) {
  files->clear();
  folders->clear();
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(WidePath(pattern + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    DWORD attributes = entry.dwFileAttributes;
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." || (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
      continue;
    }
    ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? folders : files)->push_back(NarrowFrom(name, CP_UTF8));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return true;
}

std::string FileNameOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace platform
}  // namespace tavlin
