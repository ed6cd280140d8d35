#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/env.h"

namespace tavlin {
namespace platform {

namespace {

// Opens `path` and takes a non-blocking exclusive flock on it; -1 when
// either fails.
int OpenLocked(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { close(fd_); }

  bool Size(uint64_t* size) override {
    struct stat info;
    if (FileFaultInjected(FileOperation::kSize) || fstat(fd_, &info) != 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
    if (FileFaultInjected(FileOperation::kRead)) return 0;
    size_t done = 0;
    while (done < length) {
      ssize_t got = pread(fd_, static_cast<char*>(buffer) + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) close(fd_);
  }

  bool Append(const void* data, size_t length) override {
    if (FileFaultInjected(FileOperation::kWrite)) return false;
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
      ssize_t put = write(fd_, bytes, length);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes += put;
      length -= static_cast<size_t>(put);
    }
    return true;
  }

  bool Sync() override { return !FileFaultInjected(FileOperation::kSync) && fsync(fd_) == 0; }

  bool Close() override {
    int fd = fd_;
    fd_ = -1;
    bool closed = close(fd) == 0;
    return !FileFaultInjected(FileOperation::kClose) && closed;
  }

 private:
  int fd_;
};

// Makes a rename in the folder of `path` durable. Best effort, and it
// allocates nothing: the rename has already happened and must not be
// reported as failed.
void SyncDirectoryOf(const std::string& path) {
  char directory[PATH_MAX] = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash + 1 < sizeof(directory)) {
    std::memcpy(directory, path.data(), slash + 1);
    directory[slash + 1] = '\0';
  }
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::unique_ptr<ReadableFile> OpenExclusiveForRead(const std::string& path) {
  if (FileFaultInjected(FileOperation::kOpen)) return nullptr;
  int fd = OpenLocked(path, O_RDONLY);
  if (fd < 0) return nullptr;
  std::unique_ptr<ReadableFile> file(new (std::nothrow) PosixReadableFile(fd));
  if (!file) close(fd);
  return file;
}

std::unique_ptr<WritableFile> CreateExclusiveForWrite(const std::string& path) {
  if (FileFaultInjected(FileOperation::kCreate)) return nullptr;
  // Lock before truncating, so that a file another writer holds is left
  // alone.
  int fd = OpenLocked(path, O_WRONLY | O_CREAT);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<WritableFile> file(new (std::nothrow) PosixWritableFile(fd));
  if (!file) {
    // Created and locked here, so ours to take back.
    unlink(path.c_str());
    close(fd);
  }
  return file;
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to) {
  if (FileFaultInjected(FileOperation::kReplace)) return false;
  // An existing target that a reader or writer holds is not replaced;
  // holding its lock across the rename keeps them out meanwhile.
  int target = OpenLocked(to, O_RDONLY);
  if (target < 0 && errno != ENOENT) return false;
  bool replaced = rename(from.c_str(), to.c_str()) == 0;
  if (target >= 0) close(target);
  if (replaced) SyncDirectoryOf(to);
  return replaced;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
}  // namespace tavlin
