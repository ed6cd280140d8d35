#include <windows.h>

#include <new>

#include "platform/env.h"

namespace tavlin {
namespace platform {

namespace {

// Share mode 0: nobody else may open the file while we hold it.
HANDLE OpenUnshared(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class Win32ReadableFile final : public ReadableFile {
 public:
  explicit Win32ReadableFile(HANDLE handle) : handle_(handle) {}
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

 private:
  HANDLE handle_;
};

class Win32WritableFile final : public WritableFile {
 public:
  explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
  ~Win32WritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  bool Append(const void* data, size_t length) override {
    if (FileFaultInjected(FileOperation::kWrite)) return false;
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
      DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
      DWORD put = 0;
      if (!WriteFile(handle_, bytes, chunk, &put, nullptr) || put == 0) return false;
      bytes += put;
      length -= put;
    }
    return true;
  }

  bool Sync() override { return !FileFaultInjected(FileOperation::kSync) && FlushFileBuffers(handle_); }

  bool Close() override {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    bool closed = CloseHandle(handle) != 0;
    return !FileFaultInjected(FileOperation::kClose) && closed;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<ReadableFile> OpenExclusiveForRead(const std::string& path) {
  if (FileFaultInjected(FileOperation::kOpen)) return nullptr;
  HANDLE handle = OpenUnshared(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  std::unique_ptr<ReadableFile> file(new (std::nothrow) Win32ReadableFile(handle));
  if (!file) CloseHandle(handle);
  return file;
}

std::unique_ptr<WritableFile> CreateExclusiveForWrite(const std::string& path) {
  if (FileFaultInjected(FileOperation::kCreate)) return nullptr;
  HANDLE handle = OpenUnshared(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  std::unique_ptr<WritableFile> file(new (std::nothrow) Win32WritableFile(handle));
  if (!file) {
    // Created here with share mode 0, so ours to take back.
    CloseHandle(handle);
    DeleteFileA(path.c_str());
  }
  return file;
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to) {
  if (FileFaultInjected(FileOperation::kReplace)) return false;
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

std::string FileNameOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace platform
}  // namespace tavlin
