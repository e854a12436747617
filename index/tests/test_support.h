// Helpers of the index tests: temporary folders, files and the current
// folder, all on the real file system, on POSIX systems and on Windows.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvelo::testing {

#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// A fresh folder under the system's temporary folder, removed with all its
// content at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          base / ("tarvelo-index-" + std::to_string(random() % 1000000000u));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
    }
    if (path_.empty()) ADD_FAILURE() << "no temporary folder could be made";
  }
  ~TempFolder() {
    std::error_code ignored;
    // Make every entry writable again so that the removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
#if defined(_WIN32)
      ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        ::chmod(it->path().c_str(), 0755);
      }
#endif
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + kSeparator + name; }

 private:
  std::string path_;
};

// Makes folder the current folder for the life of the object.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) {
    std::error_code error;
    previous_ = std::filesystem::current_path(error);
    std::filesystem::current_path(folder, error);
    if (error) ADD_FAILURE() << "changing to " << folder << " failed";
  }
  ~ScopedCurrentFolder() {
    std::error_code error;
    if (!previous_.empty()) std::filesystem::current_path(previous_, error);
    if (error) std::abort();
  }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "writing " << path;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a folder; false when it can't be made.
inline bool MakeFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::create_directory(path, error);
}

// The names in folder, hidden ones included, "." and ".." left out.
inline std::vector<std::string> AllNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Makes a file read-only: no write bits (POSIX), the read-only attribute
// (Windows).
inline bool MakeReadOnly(const std::string& path) {
#if defined(_WIN32)
  return ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
#else
  return ::chmod(path.c_str(), 0444) == 0;
#endif
}

// Hides a file from the listing as the system marks hidden files: a name
// that starts with "." is hidden already on POSIX systems; Windows sets
// the hidden attribute.
inline bool MakeHidden(const std::string& path) {
#if defined(_WIN32)
  return ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
#else
  return std::filesystem::path(path).filename().string().rfind('.', 0) == 0;
#endif
}

// A file held open by "another program" (another open of this process):
// for writing, so that a scan must fail with I/O error 32 (POSIX: with the
// exclusive lock a writer takes; Windows: opened for writing, sharing
// reading and writing, so only the scan's refusal of writers can fail it),
// or for reading (POSIX: with a shared lock), which a scan must not mind.
class HeldOpen {
 public:
  enum class Mode { kWriting, kReading };
  HeldOpen(const std::string& path, Mode mode) {
#if defined(_WIN32)
    const DWORD access = mode == Mode::kWriting ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE handle = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(handle);
#else
    const int fd = ::open(path.c_str(), (mode == Mode::kWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, (mode == Mode::kWriting ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      handle_ = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
#endif
  }
  ~HeldOpen() { Release(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  bool held() const { return handle_ != -1; }
  void Release() {
    if (handle_ == -1) return;
#if defined(_WIN32)
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
    handle_ = -1;
  }

 private:
  std::intptr_t handle_ = -1;
};

#if !defined(_WIN32)
// Runs body in a forked child and returns its exit status (or 128 + signal).
// The child's result is its return value; gtest assertions don't cross.
inline int RunInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Leaves root's privileges in a child, so that permission checks hold;
// true when the process then runs as an ordinary user.
inline bool BecomeUnprivileged() {
  if (::geteuid() != 0) return true;
  return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}
#endif

inline const std::string kHeaderBytes =
    "<HTML>\r\n<HEAD><TITLE>Index created with Tarvelo</TITLE></HEAD>\r\n<BODY>\r\n";
inline const std::string kFooterBytes = "</BODY></HTML>\r\n";

}  // namespace tarvelo::testing
