#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/env.h"
#include "platform/text_win32.h"

namespace tavlin {
namespace platform {

namespace {

// Share mode 0: nobody else may open the file while we hold it.
HANDLE OpenUnshared(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  static unsigned counter = 0;
  unsigned tag = GetCurrentProcessId() * 2654435761u ^ GetTickCount() ^ (++counter + attempt) * 40503u;
  char name[32];
  std::snprintf(name, sizeof(name), "~tvr%08x.tmp", tag);
  return folder + name;
}

// The rename goes through the open handle, so the file is never closed,
// and never unlocked, before it is in place.
bool RenameOpenFile(HANDLE handle, const std::string& target, bool replace) {
  std::wstring full = FullWidePath(WideFrom(target, CP_ACP));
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

class Win32LockedFile final : public WritableFile {
 public:
  explicit Win32LockedFile(HANDLE handle) : handle_(handle) {}
  ~Win32LockedFile() override { CloseHandle(handle_); }
  bool Append(const void* data, size_t length) override { return WriteAll(handle_, data, length); }
  bool Sync() override { return SyncFile(handle_); }

 private:
  HANDLE handle_;
};

class Win32ReplacementFile final : public ReplacementFile {
 public:
  explicit Win32ReplacementFile(std::string target) : target_(std::move(target)) {}
  ~Win32ReplacementFile() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle_);
    if (!committed_) DeleteFileA(path_.c_str());
  }

  // Creates `path` as a new file that nobody else may open (share mode 0).
  // Allocates nothing, so a file it created is always the object's to
  // remove. DELETE access lets the open handle rename it into place.
  bool Create(std::string& path) {
    handle_ = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  std::string path_;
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

std::unique_ptr<ReadableFile> OpenExclusive(const std::string& path, bool for_removal, OpenFailure* failure) {
  OpenFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = OpenFailure::kOther;
  if (FileFaultInjected(FileOperation::kOpen)) {
    SetLastError(ERROR_IO_DEVICE);
    return nullptr;
  }
  HANDLE handle = OpenUnshared(path, GENERIC_READ | (for_removal ? DELETE : 0), OPEN_EXISTING);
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

std::unique_ptr<ReadableFile> OpenExclusiveForRemoval(const std::string& path, OpenFailure* failure) {
  return OpenExclusive(path, true, failure);
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& target, bool) {
  if (FileFaultInjected(FileOperation::kCreate)) return nullptr;
  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  try {
    auto file = std::make_unique<Win32ReplacementFile>(target);
    std::string folder = FolderOf(target);
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
      std::string path = TemporaryName(folder, attempt);
      if (file->Create(path)) return file;
      if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

std::unique_ptr<WritableFile> CreateLockedFile(const std::string& path) {
  if (FileFaultInjected(FileOperation::kCreate)) return nullptr;
  // Share mode: others may read or remove it, but never open it for
  // themselves alone, which is how a reader tells that it is in use.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  std::unique_ptr<WritableFile> file(new (std::nothrow) Win32LockedFile(handle));
  if (!file) {
    CloseHandle(handle);
    DeleteFileA(path.c_str());
  }
  return file;
}

bool RemoveFile(const std::string& path) {
  return !FileFaultInjected(FileOperation::kRemove) && DeleteFileA(path.c_str()) != 0;
}

bool CreateDirectories(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::string trimmed = path;
  while (trimmed.size() > 3 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
  size_t separator = trimmed.find_last_of("\\/");
  if (separator != std::string::npos && separator > 2 && !CreateDirectories(trimmed.substr(0, separator))) {
    return false;
  }
  return CreateDirectoryA(trimmed.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool CreateOwnFolder(const std::string& path) {
  if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool ListFiles(const std::string& folder, std::vector<std::string>* names) {
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((pattern + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  names->clear();
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0) {
      names->push_back(entry.cFileName);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return true;
}

std::string FileNameOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace platform
}  // namespace tavlin
