#include "bench/commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace tarvelo::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string ReadTail(int fd, std::size_t keep) {
  std::string all;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
    if (all.size() > 2 * keep) all.erase(0, all.size() - keep);
  }
  if (all.size() > keep) all.erase(0, all.size() - keep);
  return all;
}

}  // namespace

bool HaveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

CommandRun RunCommand(const std::vector<std::string>& argv,
                      const std::string& folder) {
  CommandRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(ErrnoText("pipe"));
  const int err = ::memfd_create("tarvelo-bench-stderr", MFD_CLOEXEC);
  if (err < 0) throw std::runtime_error(ErrnoText("memfd_create"));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err);
    run.error_output = std::strerror(spawned);
    return run;
  }
  run.started = true;

  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    const ssize_t n = ::read(out[0], buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output_bytes += static_cast<std::uint64_t>(n);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(out[0]);
  run.exit_code = WIFEXITED(status)     ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : -1;
  run.error_output = ReadTail(err, 400);
  ::close(err);
  return run;
}

ReadRun ReadEveryFile(const std::string& folder,
                      const std::vector<std::string>& names) {
  ReadRun run;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw std::runtime_error(ErrnoText(folder));
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  const auto start = Clock::now();
  for (const std::string& name : names) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ::close(dir);
      throw std::runtime_error(ErrnoText(folder + "/" + name));
    }
    for (;;) {
      const ssize_t n = ::read(fd, buffer.get(), kBufferSize);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        ::close(dir);
        throw std::runtime_error(ErrnoText(folder + "/" + name));
      }
      if (n == 0) break;
      run.bytes += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(dir);
  return run;
}

}  // namespace tarvelo::bench
