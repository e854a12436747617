// The index core's system calls on POSIX systems (Linux).
#include "index/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iterator>
#include <thread>

#include "index/errors.h"
#include "index/temporary_name.h"

namespace tarvelo {

int InOutCodeFromErrno(int err) noexcept {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    default:
      return err;
  }
}

namespace platform {

const char kPathSeparator = '/';
const bool kLinkKeepsHighBytes = false;
const bool kLinkEncodesSeparators = true;
const bool kReadsAt = true;

namespace {

[[noreturn]] void ThrowErrno(int err) { throw EInOutError(InOutCodeFromErrno(err)); }

// The I/O code of a file held locked by another program, as a sharing
// violation reports it.
constexpr int kSharingViolation = 32;

int CloseRetryless(int fd) {
  // close() must not be retried on EINTR on Linux: the descriptor is gone.
  return ::close(fd);
}

}  // namespace

std::string FolderWithSeparator(std::string_view folder_text) {
  std::string result(folder_text);
  if (result.empty() || result.back() != kPathSeparator) result += kPathSeparator;
  return result;
}

ScanFile::ScanFile(const std::string& name) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the fstat below
  // refuses it anyway.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) ThrowErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    CloseRetryless(fd);
    ThrowErrno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    CloseRetryless(fd);
    throw EInOutError(5);
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EWOULDBLOCK) {
    CloseRetryless(fd);
    throw EInOutError(kSharingViolation);
  }
  // Any other flock failure (a file system without locks) leaves the file
  // unlocked but readable: the lock only guards against writers.
  handle_ = fd;
  size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

ScanFile::~ScanFile() {
  if (handle_ >= 0) CloseRetryless(static_cast<int>(handle_));
}

std::size_t ScanFile::Read(char* buffer, std::size_t size) {
  // A file that reported its size and has given all of it is at its end:
  // skip the final zero-length read. Files reporting no size (0), such as
  // those of /proc, are read until read() returns 0.
  if (size_ != 0 && read_ >= size_) return 0;
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) {
      read_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) ThrowErrno(errno);
  }
}

std::size_t ScanFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(static_cast<int>(handle_), buffer + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void ScanFile::Close() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (fd >= 0 && CloseRetryless(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

void ReadFolderInBatches(const std::string& folder,
                         const std::function<void(std::vector<FolderEntry>&)>& take) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) ThrowErrno(errno);
  // Closes the folder however the reading ends, also when take raises.
  struct Closer {
    DIR* dir;
    ~Closer() { ::closedir(dir); }
  } closer{dir};
  std::vector<FolderEntry> entries;
  entries.reserve(kFolderBatchSize);
  const int dir_fd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) ThrowErrno(errno);
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
      continue;
    }
    EntryKind kind = EntryKind::kOther;
    switch (entry->d_type) {
      case DT_REG:
        kind = EntryKind::kFile;
        break;
      case DT_DIR:
        kind = EntryKind::kFolder;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // Follow the link (or ask the file system that gives no type).
        struct stat st;
        if (::fstatat(dir_fd, name, &st, 0) == 0) {
          if (S_ISREG(st.st_mode)) kind = EntryKind::kFile;
          else if (S_ISDIR(st.st_mode)) kind = EntryKind::kFolder;
        }
        break;
      }
      default:
        break;
    }
    entries.push_back(FolderEntry{name, kind, name[0] == '.'});
    if (entries.size() >= kFolderBatchSize) {
      take(entries);
      entries.clear();
    }
  }
  if (!entries.empty()) take(entries);
}

std::vector<FolderEntry> ReadFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  ReadFolderInBatches(folder, [&entries](std::vector<FolderEntry>& batch) {
    entries.insert(entries.end(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
  });
  return entries;
}

std::string CurrentFolder() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.data()));
      return buffer;
    }
    if (errno != ERANGE) ThrowErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
}

void ChangeFolder(const std::string& folder) {
  if (::chdir(folder.c_str()) != 0) ThrowErrno(errno);
}

namespace {

// Writes all of data to fd; false on any failure (a full disk, a file size
// limit, an I/O error).
bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string_view final_name) {
    TemporaryNames names(static_cast<std::uint64_t>(::getpid()));
    for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
      std::string name = names.Next(final_name);
      // Mode 0666 so that the umask decides, as for any new file.
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd >= 0) {
        fd_ = fd;
        name_ = std::move(name);
        return;
      }
      if (errno != EEXIST) return;
    }
  }
  ~TemporaryFile() {
    if (fd_ >= 0) CloseRetryless(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  const std::string& name() const noexcept { return name_; }

  bool Close() noexcept {
    int fd = fd_;
    fd_ = -1;
    return CloseRetryless(fd) == 0 || errno == EINTR;
  }
  // The file now has its final name: nothing to remove.
  void Release() noexcept { name_.clear(); }

 private:
  int fd_ = -1;
  std::string name_;
};

void SyncCurrentFolder() noexcept {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  CloseRetryless(fd);
}

}  // namespace

void ReplaceFile(std::string_view name, std::string_view content) {
  const std::string target(name);
  bool keep_mode = false;
  mode_t mode = 0;
  struct stat st;
  if (::fstatat(AT_FDCWD, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) throw EFCreateError(name);
    if (S_ISREG(st.st_mode)) {
      // A read-only index stays read-only, also for a user (root) whom the
      // permission check would let through.
      if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
          ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw EFCreateError(name);
      }
      keep_mode = true;
      mode = st.st_mode & 07777;
    }
    // A symbolic link (or any other kind of entry) is replaced by the new
    // file, never written through.
  }

  TemporaryFile temporary(name);
  if (!temporary.created()) throw EFCreateError(name);
  if (!WriteAll(temporary.fd(), content) || ::fsync(temporary.fd()) != 0) {
    throw EWriteError();
  }
  if (keep_mode) (void)::fchmod(temporary.fd(), mode);  // best effort
  if (!temporary.Close()) throw EWriteError();
  if (::rename(temporary.name().c_str(), target.c_str()) != 0) throw EFCreateError(name);
  temporary.Release();
  SyncCurrentFolder();
}

void WriteStandardOutput(std::string_view content) {
  if (!WriteAll(STDOUT_FILENO, content)) throw EWriteError();
}

bool UseOwnDescriptorTable() noexcept {
#ifdef CLONE_FILES
  return ::unshare(CLONE_FILES) == 0;
#else
  return false;
#endif
}

unsigned UsableCores() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

}  // namespace platform
}  // namespace tarvelo
