// The index core's system calls on POSIX systems (Linux).
#include "index/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <iterator>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "index/errors.h"
#include "index/temporary_name.h"

namespace tarvelo {

namespace {

// The code of the table for an errno value the table lists, or 0.
int ListedCode(int err) noexcept {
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
      return 0;
  }
}

}  // namespace

int InOutCodeFromErrno(int err) noexcept {
  const int code = ListedCode(err);
  return code != 0 ? code : err;
}

EInOutError InOutErrorFromErrno(int err) {
  const int code = ListedCode(err);
  return code != 0 ? EInOutError(code) : EInOutError::Unlisted(err);
}

namespace platform {

const char kPathSeparator = '/';
const bool kLinkKeepsHighBytes = false;
const bool kLinkEncodesSeparators = true;
const bool kReadsAt = true;

namespace {

[[noreturn]] void ThrowErrno(int err) { throw InOutErrorFromErrno(err); }

[[noreturn]] void ThrowErrno(int err, const std::string& file_name) {
  EInOutError error = InOutErrorFromErrno(err);
  error.SetFileName(file_name);
  throw error;
}

// The I/O code of a file held locked by another program, as a sharing
// violation reports it.
constexpr int kSharingViolation = 32;

int CloseRetryless(int fd) {
  // close() must not be retried on EINTR on Linux: the descriptor is gone.
  return ::close(fd);
}

// The ScanFiles of the process that are open, so that an open meeting the
// descriptor limit knows whether waiting can help: every open one will be
// closed when its scan ends.
class OpenScanFiles {
 public:
  static void Opened() noexcept { open_.fetch_add(1); }

  static void Closed() noexcept {
    open_.fetch_sub(1);
    if (waiting_.load() > 0) {
      std::lock_guard<std::mutex> lock(Mutex());
      ++closes_;
      ClosedCondition().notify_all();
    }
  }

  // Waits until some open ScanFile closes; false at once when none is open,
  // where waiting could not help.
  static bool WaitForAClose() {
    std::unique_lock<std::mutex> lock(Mutex());
    waiting_.fetch_add(1);
    const std::uint64_t seen = closes_;
    // Looked at after waiting_ was raised: a close either sees this thread
    // waiting or has lowered the count already.
    const bool any_open = open_.load() > 0;
    if (any_open) {
      ClosedCondition().wait(lock, [&] { return closes_ != seen || open_.load() == 0; });
    }
    waiting_.fetch_sub(1);
    return any_open;
  }

 private:
  // Never destroyed: a pass thread the window gave up on may close its file
  // while the process exits.
  static std::mutex& Mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
  }
  static std::condition_variable& ClosedCondition() {
    static std::condition_variable* const closed = new std::condition_variable;
    return *closed;
  }

  static inline std::atomic<long> open_{0};
  static inline std::atomic<long> waiting_{0};
  static inline std::uint64_t closes_ = 0;
};

// Opens name relative to dir_fd for a scan, as ScanFile describes; the
// descriptor, and the size the file reports in *size.
int OpenForScan(int dir_fd, const std::string& name, std::uint64_t* size, std::uint64_t* device,
                std::uint64_t* inode) {
  int fd;
  for (;;) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the fstat
    // below refuses it anyway.
    fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if ((err == EMFILE || err == ENFILE) && OpenScanFiles::WaitForAClose()) continue;
    ThrowErrno(err);
  }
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
  *size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  *device = static_cast<std::uint64_t>(st.st_dev);
  *inode = static_cast<std::uint64_t>(st.st_ino);
  return fd;
}

}  // namespace

std::string FolderWithSeparator(std::string_view folder_text) {
  std::string result(folder_text);
  if (result.empty() || result.back() != kPathSeparator) result += kPathSeparator;
  return result;
}

ScanFile::ScanFile(const std::string& name) {
  handle_ = OpenForScan(AT_FDCWD, name, &size_, &device_, &inode_);
  OpenScanFiles::Opened();
}

ScanFile::ScanFile(const Folder& folder, const std::string& name) {
  handle_ = OpenForScan(static_cast<int>(folder.Handle()), name, &size_, &device_, &inode_);
  OpenScanFiles::Opened();
}

ScanFile::~ScanFile() {
  if (handle_ >= 0) {
    CloseRetryless(static_cast<int>(handle_));
    OpenScanFiles::Closed();
  }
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

std::string ScanFile::SameFileName() const {
#ifdef SYS_gettid
  // The descriptor as this thread's table has it, which outlives any
  // change of the file's name.
  if (handle_ < 0 || ::access("/proc/self/task", F_OK) != 0) return std::string();
  return "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/fd/" +
         std::to_string(handle_);
#else
  return std::string();
#endif
}

std::unique_ptr<ScanFile> ScanFile::OpenSame(const std::string& name,
                                             const ScanFile& original) noexcept {
  if (name.empty()) return nullptr;
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != original.device_ ||
      static_cast<std::uint64_t>(st.st_ino) != original.inode_) {
    CloseRetryless(fd);
    return nullptr;
  }
  std::unique_ptr<ScanFile> file;
  try {
    file.reset(new ScanFile);
  } catch (...) {
    CloseRetryless(fd);
    return nullptr;
  }
  file->handle_ = fd;
  file->size_ = original.size_;
  file->device_ = original.device_;
  file->inode_ = original.inode_;
  OpenScanFiles::Opened();
  return file;
}

void ScanFile::Close() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (fd < 0) return;
  const int rc = CloseRetryless(fd);
  const int err = errno;
  OpenScanFiles::Closed();
  if (rc != 0 && err != EINTR) ThrowErrno(err);
}

namespace {

// Every entry of an open folder stream but "." and "..", handed to take a
// batch at a time; closes dir however the reading ends.
void ReadEntries(DIR* dir, const std::function<void(std::vector<FolderEntry>&)>& take) {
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
    bool link = entry->d_type == DT_LNK;
    switch (entry->d_type) {
      case DT_REG:
        kind = EntryKind::kFile;
        break;
      case DT_DIR:
        kind = EntryKind::kFolder;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // Follow the link (or ask the file system that gives no type, and
        // then whether it is a link).
        struct stat st;
        if (!link && ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          link = S_ISLNK(st.st_mode);
        }
        if (::fstatat(dir_fd, name, &st, 0) == 0) {
          if (S_ISREG(st.st_mode)) kind = EntryKind::kFile;
          else if (S_ISDIR(st.st_mode)) kind = EntryKind::kFolder;
        }
        break;
      }
      default:
        break;
    }
    entries.push_back(FolderEntry{name, kind, name[0] == '.', link});
    if (entries.size() >= kFolderBatchSize) {
      take(entries);
      entries.clear();
    }
  }
  if (!entries.empty()) take(entries);
}

std::vector<FolderEntry> ReadEntries(DIR* dir) {
  std::vector<FolderEntry> entries;
  ReadEntries(dir, [&entries](std::vector<FolderEntry>& batch) {
    entries.insert(entries.end(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
  });
  return entries;
}

DIR* OpenFolderStream(const Folder& folder) {
  // A stream of its own, at the folder's start, whatever read it before.
  const int fd = ::openat(static_cast<int>(folder.Handle()), ".",
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, folder.Path());
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    CloseRetryless(fd);
    ThrowErrno(err, folder.Path());
  }
  return dir;
}

}  // namespace

std::vector<FolderEntry> ReadFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) ThrowErrno(errno);
  return ReadEntries(dir);
}

std::vector<FolderEntry> ReadFolder(const Folder& folder) {
  return ReadEntries(OpenFolderStream(folder));
}

void ReadFolderInBatches(const std::string& folder,
                         const std::function<void(std::vector<FolderEntry>&)>& take) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) ThrowErrno(errno);
  ReadEntries(dir, take);
}

void ReadFolderInBatches(const Folder& folder,
                         const std::function<void(std::vector<FolderEntry>&)>& take) {
  ReadEntries(OpenFolderStream(folder), take);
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

// Folder ----------------------------------------------------------------

}  // namespace platform

Folder::Folder(const std::string& path) : path_(path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be searched but not read still has files to scan.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) platform::ThrowErrno(errno, path);
  handle_ = fd;
}

Folder::Folder(const Folder& parent, const std::string& name)
    : path_(parent.Path().empty() || parent.Path().back() == '/' ? parent.Path() + name
                                                                 : parent.Path() + '/' + name) {
  const int parent_fd = static_cast<int>(parent.Handle());
  int fd;
  do {
    // O_NOFOLLOW: a link in the last place fails (ELOOP) instead of being
    // entered; name holds no "/", so there is no other place.
    fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
      fd = ::openat(parent_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) platform::ThrowErrno(errno, path_);
  // O_PATH with O_NOFOLLOW would give the link itself: only a folder will do.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    platform::CloseRetryless(fd);
    platform::ThrowErrno(ENOTDIR, path_);
  }
  handle_ = fd;
}

Folder::Folder(Enter, const std::string& path) : handle_(AT_FDCWD), path_(path) {
  int rc;
  do {
    rc = ::chdir(path.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) platform::ThrowErrno(errno, path);
}

Folder::~Folder() {
  if (handle_ >= 0) platform::CloseRetryless(static_cast<int>(handle_));
}

void Folder::MakeCurrent() const {
  if (handle_ == AT_FDCWD) return;  // it is
  if (::fchdir(static_cast<int>(handle_)) != 0) platform::ThrowErrno(errno, path_);
}

namespace platform {
namespace {

// Writes all of data to fd; false on any failure (a full disk, a file size
// limit, an I/O error, a write that stores nothing). A non-blocking
// descriptor that is full is waited on. *written, when given, receives how
// many bytes were stored.
bool WriteAll(int fd, std::string_view data, std::size_t* written = nullptr) {
  const char* p = data.data();
  std::size_t left = data.size();
  auto done = [&](bool ok) {
    if (written != nullptr) *written = data.size() - left;
    return ok;
  };
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return done(false);
        continue;
      }
      return done(false);
    }
    if (n == 0) return done(false);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return done(true);
}

// The catchable signals whose default action ends the process: the
// standard ones here, the real-time ones from SIGRTMIN to SIGRTMAX.
constexpr int kTerminatingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Those that the system raises for a fault of the program itself.
bool IsFaultSignal(int signal_number) noexcept {
  return signal_number == SIGILL || signal_number == SIGTRAP || signal_number == SIGBUS ||
         signal_number == SIGFPE || signal_number == SIGSEGV || signal_number == SIGSYS;
}

volatile sig_atomic_t caught_stop_signal = 0;

extern "C" void NoteStopSignal(int signal_number, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code > 0 && IsFaultSignal(signal_number)) {
    // A fault of the program, not a signal sent to it: held off, it would
    // come back at once for ever. It ends the process as it would have,
    // when this handler returns.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
    return;
  }
  if (caught_stop_signal == 0) caught_stop_signal = signal_number;
}

// While it lives, every terminating signal that has its default action is
// only noted; when it ends, the signals' former handling is back and a
// noted signal is sent again, so that the process ends as that signal ends
// it. A signal the process ignores or handles itself is left alone.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    struct sigaction note {};
    note.sa_sigaction = NoteStopSignal;
    note.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&note.sa_mask);
    ForEachSignal([&](int signal_number) { sigaddset(&note.sa_mask, signal_number); });
    ForEachSignal([&](int signal_number) {
      struct sigaction former {};
      if (::sigaction(signal_number, nullptr, &former) != 0) return;
      if ((former.sa_flags & SA_SIGINFO) != 0 || former.sa_handler != SIG_DFL) return;
      installed_[signal_number] = ::sigaction(signal_number, &note, nullptr) == 0;
    });
  }
  ~StopSignalsHeld() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ForEachSignal([&](int signal_number) {
      if (installed_[signal_number]) ::sigaction(signal_number, &default_action, nullptr);
    });
    const int noted = caught_stop_signal;
    caught_stop_signal = 0;
    if (noted == 0) return;
    // To this thread where it may take it; else to the process, whose
    // thread that took it first will take it again.
    sigset_t blocked;
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && !sigismember(&blocked, noted)) {
      ::raise(noted);
    } else {
      ::kill(::getpid(), noted);
    }
  }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

  static bool Caught() noexcept { return caught_stop_signal != 0; }

 private:
  template <typename Take>
  static void ForEachSignal(Take take) {
    for (int signal_number : kTerminatingSignals) take(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
      if (signal_number < kSignalLimit) take(signal_number);
    }
  }

  static constexpr int kSignalLimit = 65;  // above SIGRTMAX on Linux
  bool installed_[kSignalLimit] = {};
};

// One save at a time: the signal handling is the process's.
std::mutex save_mutex;
std::atomic<void (*)(SaveStep)> save_step_hook{nullptr};
std::atomic<bool> unnamed_temporary_allowed{true};

void AtStep(SaveStep step) {
  if (auto hook = save_step_hook.load()) hook(step);
}

// The process's umask, read without changing it where the system says it.
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Whether a failure to make or rename an entry is the folder refusing it to
// this user (no right to write the folder; a sticky folder's file of
// another user), rather than the medium or the system failing.
bool IsRefusal(int err) noexcept { return err == EACCES || err == EPERM; }

// The temporary file of one save in a folder: first without a name where
// the file system allows it, else under a hidden name with mode 0600. It is
// removed (or, without a name, simply vanishes) unless it was renamed into
// place. error() tells why the file could not be made.
class TemporaryFile {
 public:
  TemporaryFile(int dir_fd, std::string_view final_name)
      : dir_fd_(dir_fd), names_(static_cast<std::uint64_t>(::getpid())), final_name_(final_name) {
    // An unnamed file is linked through /proc (AT_EMPTY_PATH needs a
    // privilege): without /proc the named file is the one that works.
    if (unnamed_temporary_allowed.load() && ::access("/proc/self/fd", F_OK) == 0) {
      fd_ = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd_ >= 0) return;
      error_ = errno;
      // EOPNOTSUPP: a file system without such files; EISDIR, EINVAL: a
      // system that does not know the flag. Anything else (no right to
      // write, a read-only medium) would fail for a named file too.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
    }
    for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
      std::string name = names_.Next(final_name_);
      name_ = name;  // before the file exists, so that it can't be left behind
      const int fd = ::openat(dir_fd, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                              0600);
      if (fd >= 0) {
        fd_ = fd;
        return;
      }
      error_ = errno;
      name_.clear();
      if (errno != EEXIST) return;
    }
  }
  ~TemporaryFile() { Discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  int error() const noexcept { return error_; }

  // Closes and removes the file, unless it was renamed into place.
  void Discard() noexcept {
    if (fd_ >= 0) CloseRetryless(fd_);
    fd_ = -1;
    if (!name_.empty()) ::unlinkat(dir_fd_, name_.c_str(), 0);
    name_.clear();
  }

  // Gives a file without a name its hidden name; false, errno set, when it
  // can't.
  bool Link() {
    if (!name_.empty()) return true;
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd_);
    for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
      std::string name = names_.Next(final_name_);
      name_ = name;
      // AT_EMPTY_PATH needs a privilege; the descriptor's entry under /proc
      // does the same for anyone.
      if (::linkat(fd_, "", dir_fd_, name.c_str(), AT_EMPTY_PATH) == 0 ||
          ::linkat(AT_FDCWD, proc_path, dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
      }
      name_.clear();
      if (errno != EEXIST) return false;
    }
    return false;
  }

  bool Close() noexcept {
    int fd = fd_;
    fd_ = -1;
    return CloseRetryless(fd) == 0 || errno == EINTR;
  }
  // False, errno set, when the rename fails.
  bool RenameTo(const std::string& target) {
    if (::renameat(dir_fd_, name_.c_str(), dir_fd_, target.c_str()) != 0) return false;
    name_.clear();  // the file now has its final name: nothing to remove
    return true;
  }

 private:
  int dir_fd_;
  TemporaryNames names_;
  std::string final_name_;
  int fd_ = -1;
  int error_ = 0;
  std::string name_;
};

// Gives the new file what the old one had: its owner and group where this
// process may set them (a user who is not root may set a group of its own),
// then its mode, which a change of owner would clear of set-id bits.
void TakeOwnerAndMode(int fd, const struct stat* old, mode_t new_mode) {
  if (old != nullptr) {
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
      if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, -1, old->st_gid);
    }
    (void)::fchmod(fd, old->st_mode & 07777);
  } else {
    (void)::fchmod(fd, new_mode);
  }
}

// A descriptor closed when it goes.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) noexcept : fd_(fd) {}
  ~OwnedDescriptor() {
    if (fd_ >= 0) CloseRetryless(fd_);
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int get() const noexcept { return fd_; }
  void Reset(int fd) noexcept {
    if (fd_ >= 0) CloseRetryless(fd_);
    fd_ = fd;
  }
  int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens the folder path names relative to dir_fd, for the entries a save
// makes in it: readable where it may be (so that it can be synced), else by
// path only.
int OpenFolderAt(int dir_fd, const std::string& path) {
  int fd;
  do {
    fd = ::openat(dir_fd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
      fd = ::openat(dir_fd, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Follows the symbolic link *name in dir_fd, and every link it leads to,
// to the entry at its end: *folder then holds that entry's folder and
// *name its name in it. False when a link can't be read or leads through
// something that is no folder, or too many links follow one another.
bool FollowLinks(int dir_fd, std::string* name, OwnedDescriptor* folder) {
  int at = dir_fd;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat entry {};
    if (::fstatat(at, name->c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(entry.st_mode)) return true;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(at, name->c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = target.rfind('/');
    if (slash != std::string::npos) {
      const std::string parent = slash == 0 ? std::string("/") : target.substr(0, slash);
      const int next = OpenFolderAt(at, parent);
      if (next < 0) return false;
      folder->Reset(next);
      at = next;
      target.erase(0, slash + 1);
      if (target.empty()) return false;  // a link to a folder ("dir/")
    }
    *name = std::move(target);
  }
  return false;
}

// Writes content into the existing file target of dir_fd, which is the file
// old describes: room for all of it first where the file system can give
// it (so that a full disk or a size limit fails before a byte is lost), then
// written from the start, cut to its length and sent to the disk. Owner,
// group and mode stay. A write that fails midway leaves the file holding
// the first part of content only.
void WriteInPlace(int dir_fd, const std::string& target, const struct stat& old,
                  std::string_view name, std::string_view content) {
  OwnedDescriptor file;
  do {
    file.Reset(::openat(dir_fd, target.c_str(),
                        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  } while (file.get() < 0 && errno == EINTR);
  if (file.get() < 0) throw EFCreateError(name);
  struct stat now {};
  if (::fstat(file.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != old.st_dev ||
      now.st_ino != old.st_ino) {
    throw EFCreateError(name);  // no longer the file that was checked
  }
  const auto size = static_cast<off_t>(content.size());
  if (size > now.st_size) {
    int rc;
    do {
      rc = ::fallocate(file.get(), 0, 0, size);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
      (void)::ftruncate(file.get(), now.st_size);  // as it was
      throw EWriteError();
    }
    // Any other failure: a file system that can't say; the write will.
  }
  std::size_t written = 0;
  if (!WriteAll(file.get(), content, &written) || ::ftruncate(file.get(), size) != 0 ||
      ::fsync(file.get()) != 0) {
    (void)::ftruncate(file.get(), static_cast<off_t>(written));
    throw EWriteError();
  }
  if (CloseRetryless(file.Release()) != 0 && errno != EINTR) throw EWriteError();
}

}  // namespace

void SetSaveStepHook(void (*hook)(SaveStep)) { save_step_hook.store(hook); }

void AllowUnnamedTemporaryFiles(bool allowed) { unnamed_temporary_allowed.store(allowed); }

// fsync of a folder's entries, also of the current folder (AT_FDCWD).
void SyncFolder(int dir_fd) noexcept;

void ReplaceFile(std::string_view name, std::string_view content, const ReplaceOptions& options) {
  const Folder here(".");
  ReplaceFile(here, name, content, options);
}

void ReplaceFile(const Folder& folder, std::string_view name, std::string_view content,
                 const ReplaceOptions& options) {
  int dir_fd = static_cast<int>(folder.Handle());
  std::string target(name);
  OwnedDescriptor link_folder;  // the folder a followed link leads to
  struct stat old {};
  bool has_old = false;
  if (::fstatat(dir_fd, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    struct stat pointed {};
    if (S_ISLNK(old.st_mode) && options.through_link &&
        ::fstatat(dir_fd, target.c_str(), &pointed, 0) == 0) {
      // A link that leads to a file: that file is the one replaced.
      if (!S_ISREG(pointed.st_mode) || !FollowLinks(dir_fd, &target, &link_folder) ||
          ::fstatat(link_folder.get() >= 0 ? link_folder.get() : dir_fd, target.c_str(), &old,
                    AT_SYMLINK_NOFOLLOW) != 0) {
        throw EFCreateError(name);
      }
      if (link_folder.get() >= 0) dir_fd = link_folder.get();
    }
    if (S_ISDIR(old.st_mode)) throw EFCreateError(name);
    if (S_ISREG(old.st_mode)) {
      // A read-only file stays read-only, also for a user (root) whom the
      // permission check would let through.
      if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
          ::faccessat(dir_fd, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw EFCreateError(name);
      }
      has_old = true;
    }
    // Otherwise (a link not followed, any other kind of entry) the entry is
    // replaced by the new file, never written through.
  }
  const mode_t new_mode = options.new_file_mode >= 0
                              ? static_cast<mode_t>(options.new_file_mode) & 07777
                              : 0666 & ~CurrentUmask();
  // Where the folder refuses the new entry, the file itself is written
  // instead: only an existing one, and only when asked for.
  const bool may_write_in_place = has_old && options.in_place_when_refused;

  // Declared in this order so that the temporary file is gone before a
  // held-off signal is raised again.
  std::lock_guard<std::mutex> one_save(save_mutex);
  StopSignalsHeld signals;
  {
    TemporaryFile temporary(dir_fd, target);
    int refused = 0;  // the errno of the folder's refusal
    if (!temporary.created()) {
      refused = temporary.error();
    } else {
      if (!WriteAll(temporary.fd(), content) || ::fsync(temporary.fd()) != 0) {
        throw EWriteError();
      }
      AtStep(SaveStep::kWritten);
      TakeOwnerAndMode(temporary.fd(), has_old ? &old : nullptr, new_mode);
      // A stop signal before the file has its name ends the save here.
      if (StopSignalsHeld::Caught()) throw EWriteError();
      if (!temporary.Link()) {
        refused = errno;
      } else {
        AtStep(SaveStep::kLinked);
        if (!temporary.Close()) throw EWriteError();
        if (StopSignalsHeld::Caught()) throw EWriteError();
        if (temporary.RenameTo(target)) {
          AtStep(SaveStep::kRenamed);
          SyncFolder(dir_fd);  // the rename reaches the disk
          return;
        }
        refused = errno;
      }
    }
    if (!may_write_in_place || !IsRefusal(refused)) throw EFCreateError(name);
    // Gone before the file is written, so that its room is free again.
    temporary.Discard();
  }
  if (StopSignalsHeld::Caught()) throw EWriteError();
  // From here on a stop signal waits for the whole new content.
  AtStep(SaveStep::kInPlace);
  WriteInPlace(dir_fd, target, old, name, content);
}

void SyncFolder(int dir_fd) noexcept {
  // The process's current folder has no descriptor of its own: one for the
  // sync alone. A path-only handle can't say, and nothing is lost but the
  // wait.
  const int fd = dir_fd == AT_FDCWD ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : dir_fd;
  if (fd < 0) return;
  (void)::fsync(fd);
  if (fd != dir_fd) CloseRetryless(fd);
}

namespace {

// The umask of every prepared replacement: read once, as a tool's process
// does not change it.
mode_t UmaskOnce() {
  static const mode_t mask = CurrentUmask();
  return mask;
}

// The temporary file of one prepared replacement: without a name and open
// until it is committed; or, where none could be made, nothing (fd_ -1),
// the file having been replaced whole already.
class PosixPreparedReplace final : public PreparedReplace {
 public:
  PosixPreparedReplace(int dir_fd, std::uint64_t device, std::string_view name, int fd)
      : dir_fd_(dir_fd), device_(device), name_(name), fd_(fd) {}
  ~PosixPreparedReplace() override {
    if (fd_ >= 0) CloseRetryless(fd_);
    if (!hidden_.empty()) ::unlinkat(dir_fd_, hidden_.c_str(), 0);
  }
  PosixPreparedReplace(const PosixPreparedReplace&) = delete;
  PosixPreparedReplace& operator=(const PosixPreparedReplace&) = delete;

  std::uint64_t Device() const noexcept override { return device_; }
  bool Done() const noexcept { return fd_ < 0; }
  int DirFd() const noexcept { return dir_fd_; }

  // Links the file under a hidden name and renames that over the final
  // one; on failure the hidden name is gone again and the old file stays.
  void Commit() {
    if (fd_ < 0) return;
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd_);
    TemporaryNames names(static_cast<std::uint64_t>(::getpid()));
    for (int attempt = 0; attempt < TemporaryNames::kAttempts && hidden_.empty(); ++attempt) {
      std::string hidden = names.Next(name_);
      if (::linkat(AT_FDCWD, proc_path, dir_fd_, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        hidden_ = std::move(hidden);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (hidden_.empty()) throw EFCreateError(name_);
    const int fd = fd_;
    fd_ = -1;
    if (CloseRetryless(fd) != 0 && errno != EINTR) throw EWriteError();
    if (::renameat(dir_fd_, hidden_.c_str(), dir_fd_, name_.c_str()) != 0) {
      throw EFCreateError(name_);
    }
    hidden_.clear();
  }

 private:
  const int dir_fd_;
  const std::uint64_t device_;
  const std::string name_;
  int fd_;
  std::string hidden_;
};

// Whether name in dir_fd is the regular file old (as fstatat saw it) and
// holds exactly content. Any doubt (it can't be opened or read, it changed
// meanwhile) is a no.
bool HoldsExactly(int dir_fd, const std::string& name, const struct stat& old,
                  std::string_view content) {
  if (static_cast<std::uint64_t>(old.st_size) != content.size()) return false;
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now {};
  bool same = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_ino == old.st_ino &&
              now.st_dev == old.st_dev;
  char buffer[16384];
  std::size_t at = 0;
  while (same) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = got == 0 && at == content.size();
      break;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    same = size <= content.size() - at && std::memcmp(buffer, content.data() + at, size) == 0;
    at += size;
  }
  ::close(fd);
  return same;
}

}  // namespace

std::unique_ptr<PreparedReplace> PrepareReplace(const Folder& folder, std::string_view name,
                                                std::string_view content) {
  const int dir_fd = static_cast<int>(folder.Handle());
  const std::string target(name);
  struct stat old {};
  bool has_old = false;
  // The same refusals as ReplaceFile's.
  if (::fstatat(dir_fd, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(old.st_mode)) throw EFCreateError(name);
    if (S_ISREG(old.st_mode)) {
      if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
          ::faccessat(dir_fd, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw EFCreateError(name);
      }
      has_old = true;
    }
  }
  struct stat here {};
  const std::uint64_t device =
      ::fstat(dir_fd, &here) == 0 ? static_cast<std::uint64_t>(here.st_dev) : 0;
  // A page that already holds these bytes is left as it is: a second run
  // over a tree rewrites nothing, and no old file is freed (on a disk
  // mounted with discard, every freed file costs a wait).
  if (has_old && HoldsExactly(dir_fd, target, old, content)) {
    return std::make_unique<PosixPreparedReplace>(dir_fd, device, name, -1);
  }
  int fd = -1;
  // Linked through /proc when committed (AT_EMPTY_PATH needs a privilege).
  if (unnamed_temporary_allowed.load() && ::access("/proc/self/fd", F_OK) == 0) {
    fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Anything but a file system or system without such files would fail
    // a named file too.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      throw EFCreateError(name);
    }
  }
  if (fd < 0) {
    ReplaceFile(folder, name, content);
    return std::make_unique<PosixPreparedReplace>(dir_fd, device, name, -1);
  }
  auto prepared = std::make_unique<PosixPreparedReplace>(dir_fd, device, name, fd);
  if (!WriteAll(fd, content)) throw EWriteError();
  TakeOwnerAndMode(fd, has_old ? &old : nullptr, 0666 & ~UmaskOnce());
  return prepared;
}

void CommitPrepared(std::vector<std::unique_ptr<PreparedReplace>>& batch,
                    const std::function<void(std::size_t, std::exception_ptr)>& failed) {
  // One sync of each file system, so that every content is on the disk
  // before a rename can make it the file.
  std::vector<std::pair<std::uint64_t, bool>> synced;  // device, whether it failed
  std::vector<char> fails(batch.size(), 0);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    auto& file = static_cast<PosixPreparedReplace&>(*batch[i]);
    if (file.Done()) continue;
    auto it = std::find_if(synced.begin(), synced.end(),
                           [&](const auto& entry) { return entry.first == file.Device(); });
    if (it == synced.end()) {
      synced.emplace_back(file.Device(), ::syncfs(file.DirFd()) != 0);
      it = synced.end() - 1;
    }
    fails[i] = it->second;
  }
  std::lock_guard<std::mutex> one_save(save_mutex);
  StopSignalsHeld signals;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    auto& file = static_cast<PosixPreparedReplace&>(*batch[i]);
    try {
      // A stop signal ends the batch; the files not yet in place vanish
      // with the process.
      if (fails[i] || StopSignalsHeld::Caught()) throw EWriteError();
      file.Commit();
    } catch (...) {
      failed(i, std::current_exception());
    }
  }
}

void SyncFileSystem(const Folder& folder) {
  if (::syncfs(static_cast<int>(folder.Handle())) != 0) throw EWriteError();
}

void WriteStandardOutput(std::string_view content) {
  if (!WriteAll(STDOUT_FILENO, content)) throw EWriteError();
}

bool SameEntryName(std::string_view a, std::string_view b) { return a == b; }

std::size_t FreeDescriptors() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::size_t{1} << 20;
  }
  // The open ones, counted in /proc, less the listing's own descriptor.
  std::size_t open = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 1;
  while (struct dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++open;
  }
  ::closedir(dir);
  if (open > 0) --open;
  const auto cap = static_cast<std::size_t>(limit.rlim_cur);
  return cap > open ? cap - open : 1;
}

namespace {

bool AddressSpaceLimited() noexcept {
  rlimit limit{};
  return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

std::size_t FreeAddressSpace() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // The first number of statm: the pages mapped now.
  unsigned long long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  if (!read) return 0;
  const unsigned long long mapped = pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  const auto cap = static_cast<unsigned long long>(limit.rlim_cur);
  return cap > mapped ? static_cast<std::size_t>(cap - mapped) : 0;
}

void PrepareWorkerThreads() noexcept {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  // glibc gives each thread an arena of its own, up to eight per core; each
  // reserves 64 MB of address space, and 128 MB for a moment while it is
  // made. Four serve the workers nearly as well (most small blocks come
  // from each thread's cache). Under an address-space limit even one
  // such reservation can leave too little for the pass, and whether it is
  // made depends on the limit: there every thread shares the main arena,
  // so that the memory a pass needs is the same whatever the limit. glibc
  // fixes the number when a second thread first allocates, so this runs
  // before the first worker starts.
  static std::once_flag once;
  std::call_once(once, [] {
    (void)::mallopt(M_ARENA_MAX, AddressSpaceLimited() ? 1 : 4);
    // Blocks of a megabyte and more (a page's pieces, a sort's tables) from
    // the system and back to it when freed, so that a page made in pieces
    // and then joined costs its size once, not twice. (A threshold set
    // here stays; glibc's own rises with every large block freed.)
    (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  });
#endif
}

// ThreadSanitizer keeps one table of descriptors for the whole process: a
// number closed in one thread's own table and read in another's would look
// like a race on one file to it. Its builds keep the shared table.
#if defined(__SANITIZE_THREAD__)
#define TARVELO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVELO_THREAD_SANITIZER 1
#endif
#endif

namespace {

#if defined(CLONE_FILES) && !defined(TARVELO_THREAD_SANITIZER)
// Closes descriptors first to last of the calling thread's table; false
// where the system has no close_range.
bool CloseRange(unsigned first, unsigned last) noexcept {
#ifdef SYS_close_range
  return first > last || ::syscall(SYS_close_range, first, last, 0u) == 0;
#else
  (void)first;
  (void)last;
  return false;
#endif
}

// Closes every descriptor of the calling thread's own table but the
// standard three and keep.
void CloseAllBut(int keep) noexcept {
  const unsigned k = keep >= 0 ? static_cast<unsigned>(keep) : 0u;
  if (k < 3 ? CloseRange(3, ~0u) : CloseRange(3, k - 1) && CloseRange(k + 1, ~0u)) return;
  // Without close_range: the numbers listed for this thread in /proc.
  DIR* dir = ::opendir("/proc/thread-self/fd");
  if (dir == nullptr) return;  // the copies stay, as a plain copy would have them
  const int own = ::dirfd(dir);
  while (const struct dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (fd >= 3 && fd != keep && fd != own) ::close(static_cast<int>(fd));
  }
  ::closedir(dir);
}
#endif

}  // namespace

bool UseOwnDescriptorTable(const Folder& folder) noexcept {
#if defined(CLONE_FILES) && !defined(TARVELO_THREAD_SANITIZER)
  if (::unshare(CLONE_FILES) != 0) return false;
  CloseAllBut(static_cast<int>(folder.Handle()));
  return true;
#else
  (void)folder;
  return false;
#endif
}

// WorkerThread -------------------------------------------------------------

struct WorkerThreadState {};

namespace {

constexpr std::size_t kWorkerStackSize = std::size_t{512} << 10;

void* RunWork(void* arg) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
  (*work)();
  return nullptr;
}

}  // namespace

WorkerThread::WorkerThread() noexcept = default;

WorkerThread::WorkerThread(std::function<void()> work) {
  auto held = std::make_unique<std::function<void()>>(std::move(work));
  pthread_attr_t attr;
  int rc = ::pthread_attr_init(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category());
  ::pthread_attr_setstacksize(&attr, kWorkerStackSize);
  pthread_t id;
  rc = ::pthread_create(&id, &attr, RunWork, held.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category());
  held.release();  // the thread's now
  id_ = static_cast<std::uintptr_t>(id);
  started_ = true;
}

WorkerThread::~WorkerThread() { join(); }

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : started_(other.started_), id_(other.id_) {
  other.started_ = false;
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    join();
    started_ = other.started_;
    id_ = other.id_;
    other.started_ = false;
  }
  return *this;
}

void WorkerThread::join() noexcept {
  if (!started_) return;
  ::pthread_join(static_cast<pthread_t>(id_), nullptr);
  started_ = false;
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
