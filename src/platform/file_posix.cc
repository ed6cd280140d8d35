#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/env.h"
#include "platform/test_hooks.h"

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
  PosixReadableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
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

  // The lock stays with the open file after its name goes.
  bool RemoveWhileHeld() override {
    return !path_.empty() && !FileFaultInjected(FileOperation::kRemove) && unlink(path_.c_str()) == 0;
  }

  // A second name first, so an existing entry is never replaced.
  bool RenameWhileHeld(const std::string& path) override {
    if (path_.empty() || link(path_.c_str(), path.c_str()) != 0) return false;
    if (unlink(path_.c_str()) != 0) {
      unlink(path.c_str());
      return false;
    }
    path_ = path;
    return true;
  }

 private:
  int fd_;
  std::string path_;  // empty unless opened for removal
};

// Whether a file of this mode may be written by this process. Root may
// write anything, so for root a file is read-only when nobody has the
// write bit, as Windows' read-only attribute would say.
bool WritableByUs(const std::string& path, const struct stat& info) {
  if (geteuid() == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return access(path.c_str(), W_OK) == 0;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.size() - FileNameOf(path).size()); }

// A short name of its own in the target's folder; O_EXCL makes it new.
std::string TemporaryName(const std::string& folder, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long tag = static_cast<unsigned long>(getpid()) * 2654435761u ^
                      static_cast<unsigned long>(now.tv_nsec) ^ (counter.fetch_add(1) + 1 + attempt) * 40503u;
  char name[32];
  std::snprintf(name, sizeof(name), ".tvr%08lx.tmp", tag & 0xffffffffu);
  return folder + name;
}

bool WriteAll(int fd, const void* data, size_t length) {
  if (FileFaultInjected(FileOperation::kWrite)) return false;
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t put = write(fd, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

bool SyncFile(int fd) { return !FileFaultInjected(FileOperation::kSync) && fsync(fd) == 0; }

// Creates `path` as a new file of `mode` (less the umask), locked for this
// process; -1 on failure.
int CreateNewLocked(const std::string& path, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  // New, so nobody else holds it; the lock keeps our readers out.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    unlink(path.c_str());
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

class PosixLockedFile final : public LockedFile {
 public:
  PosixLockedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLockedFile() override { close(fd_); }
  bool Append(const void* data, size_t length) override { return WriteAll(fd_, data, length); }
  bool Sync() override { return SyncFile(fd_); }
  // The lock is held across the unlink: a reader that opened the name just
  // before takes the lock only on a file that has no name any more, which
  // OpenExclusiveForRead refuses.
  bool RemoveWhileLocked() override {
    return !FileFaultInjected(FileOperation::kRemove) && unlink(path_.c_str()) == 0;
  }
  bool Empty() override { return ftruncate(fd_, 0) == 0 && SyncFile(fd_); }

 private:
  int fd_;
  std::string path_;
};

class PosixReplacementFile final : public ReplacementFile {
 public:
  explicit PosixReplacementFile(std::string target) : target_(std::move(target)) {}
  ~PosixReplacementFile() override {
    if (fd_ < 0) return;
    if (!committed_) unlink(path_.c_str());
    close(fd_);
  }

  // Creates `path` as a new locked file of `mode`. Allocates nothing, so a
  // file it created is always the object's to remove.
  bool Create(std::string& path, mode_t mode) {
    fd_ = CreateNewLocked(path, mode);
    if (fd_ < 0) return false;
    // The umask does not apply to a mode kept from the file replaced.
    if (mode != kNewReplayMode && fchmod(fd_, mode) != 0) return false;
    path_.swap(path);
    return true;
  }

  static constexpr mode_t kNewReplayMode = 0644;

  bool Append(const void* data, size_t length) override { return WriteAll(fd_, data, length); }
  bool Sync() override { return SyncFile(fd_); }

  bool Commit() override;

 private:
  int fd_ = -1;
  std::string path_;
  std::string target_;
  bool committed_ = false;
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

namespace {

// Whether the open file `fd` still has a name: its writer unlinks it while
// holding its lock, so an open that came before the removal finds it gone.
bool StillLinked(int fd) {
  struct stat held;
  return fstat(fd, &held) == 0 && held.st_nlink > 0;
}

// Whether the open file `fd` is still the one named `path`: not unlinked,
// nor replaced by another file of that name.
bool StillNamed(int fd, const std::string& path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Closes `fd` keeping errno, and says why the open failed.
std::unique_ptr<ReadableFile> Refuse(int fd, OpenFailure why, OpenFailure* failure) {
  int error = errno;
  close(fd);
  errno = error;
  *failure = why;
  return nullptr;
}

std::unique_ptr<ReadableFile> OpenExclusive(const std::string& path, bool for_removal, OpenFailure* failure,
                                            bool shared = false) {
  OpenFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = OpenFailure::kOther;
  if (FileFaultInjected(FileOperation::kOpen)) {
    errno = EIO;
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) *failure = OpenFailure::kGone;
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) return Refuse(fd, OpenFailure::kOther, failure);
  if (!S_ISREG(info.st_mode)) return Refuse(fd, OpenFailure::kNotFile, failure);
  if (FileFaultInjected(FileOperation::kLock)) {
    errno = EIO;
    return Refuse(fd, OpenFailure::kOther, failure);
  }
  if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    return Refuse(fd, errno == EWOULDBLOCK ? OpenFailure::kInUse : OpenFailure::kOther, failure);
  }
  // The file may have been removed between our open and lock, by its writer
  // or by another reader; one about to be removed must also still be the
  // file of its name.
  if (!(for_removal ? StillNamed(fd, path) : StillLinked(fd))) return Refuse(fd, OpenFailure::kGone, failure);
  std::unique_ptr<ReadableFile> file;
  try {
    file.reset(new PosixReadableFile(fd, for_removal ? path : std::string()));
  } catch (const std::bad_alloc&) {
    Refuse(fd, OpenFailure::kOther, failure);
  }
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

bool PathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool PosixReplacementFile::Commit() {
  if (FileFaultInjected(FileOperation::kReplace)) return false;
  // An existing target that a reader or writer holds is not replaced;
  // holding its lock across the rename keeps them out meanwhile. Our own
  // file stays open and locked until it is in place.
  int target = OpenLocked(target_, O_RDONLY | O_NONBLOCK);
  if (target < 0 && errno != ENOENT) return false;
  committed_ = rename(path_.c_str(), target_.c_str()) == 0;
  if (target >= 0) close(target);
  if (committed_) SyncDirectoryOf(target_);
  return committed_;
}

std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& target, bool owner_only) {
  if (FileFaultInjected(FileOperation::kCreate)) return nullptr;
  struct stat info;
  mode_t mode = owner_only ? 0600 : PosixReplacementFile::kNewReplayMode;
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || !WritableByUs(target, info)) {
      errno = S_ISREG(info.st_mode) ? EACCES : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
      return nullptr;
    }
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return nullptr;
  }
  try {
    auto file = std::make_unique<PosixReplacementFile>(target);
    std::string folder = FolderOf(target);
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
      std::string path = TemporaryName(folder, attempt);
      if (file->Create(path, mode)) return file;
      if (errno != EEXIST) return nullptr;
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

std::unique_ptr<LockedFile> CreateLockedFile(const std::string& path) {
  if (FileFaultInjected(FileOperation::kCreate)) return nullptr;
  try {
    // Made and locked under a name of its own, then linked to `path`,
    // which fails when `path` exists: nobody sees it there unlocked.
    std::string folder = FolderOf(path);
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
      std::string temporary = TemporaryName(folder, attempt);
      int fd = CreateNewLocked(temporary, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return nullptr;
      }
      bool named = link(temporary.c_str(), path.c_str()) == 0;
      int error = errno;
      unlink(temporary.c_str());
      std::unique_ptr<LockedFile> file;
      if (named) file.reset(new (std::nothrow) PosixLockedFile(fd, path));
      if (!file) {
        if (named) unlink(path.c_str());
        close(fd);
        errno = named ? ENOMEM : error;
        return nullptr;
      }
      SyncDirectoryOf(path);
      return file;
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

bool RemoveFile(const std::string& path) {
  return !FileFaultInjected(FileOperation::kRemove) && unlink(path.c_str()) == 0;
}

bool CreateDirectories(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  if (slash != std::string::npos && slash > 0 && !CreateDirectories(trimmed.substr(0, slash))) return false;
  return mkdir(trimmed.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof(folder)) == nullptr) return std::string();
  std::string absolute(folder);
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

bool CreateOwnFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ListFiles(const std::string& folder, std::vector<std::string>* names) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return false;
  names->clear();
  while (dirent* entry = readdir(directory)) {
    struct stat info;
    std::string path = folder + "/" + entry->d_name;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names->push_back(entry->d_name);
  }
  closedir(directory);
  return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* files, std::vector<std::string>* folders) {
  files->clear();
  folders->clear();
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return false;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems leave the kind to a stat of its own.
      struct stat info;
      if (lstat((folder + "/" + name).c_str(), &info) != 0) continue;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG) files->push_back(name);
    if (type == DT_DIR) folders->push_back(name);
  }
  closedir(directory);
  return true;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
}  // namespace tavlin
