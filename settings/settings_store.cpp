#include "settings/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "index/folder.h"
#include "index/platform.h"
#include "settings/ini_file.h"

namespace tarvelo {
namespace {

// The user's configuration folder, as the XDG base directory rules give it:
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (xdg != nullptr && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
      folder = home;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir) {
      folder = entry->pw_dir;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/.config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The levels of a key path, empty levels (a leading, trailing or doubled
// backslash) left out.
std::vector<std::string_view> KeyLevels(std::string_view key_path) {
  std::vector<std::string_view> levels;
  while (!key_path.empty()) {
    const size_t cut = key_path.find('\\');
    const std::string_view level = key_path.substr(0, cut);
    if (!level.empty()) levels.push_back(level);
    if (cut == std::string_view::npos) break;
    key_path.remove_prefix(cut + 1);
  }
  return levels;
}

bool IsSoftwareLevel(std::string_view level) {
  constexpr std::string_view kHead = "Software";
  return level.size() == kHead.size() &&
         strncasecmp(level.data(), kHead.data(), kHead.size()) == 0;
}

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Makes folder and the folders above it that are missing, as mkdir -p does.
bool MakeFolders(const std::string& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
  if (errno != ENOENT) return false;
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
    return false;
  }
  if (::mkdir(folder.c_str(), 0777) == 0) return true;
  return errno == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

enum class FileState { kMissing, kRegular, kOther };

// What stands at path, links followed. A FIFO or a device in place of the
// file counts as other: it would block a read or never end.
FileState StateOf(const std::string& path, struct stat* status) {
  if (::stat(path.c_str(), status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileState::kMissing : FileState::kOther;
  }
  return S_ISREG(status->st_mode) ? FileState::kRegular : FileState::kOther;
}

// The whole of a regular file; false when it can't be opened or read, or is
// no regular file after all.
bool ReadWholeFile(const std::string& path, std::string& content) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  content.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

// Holds an exclusive lock on a folder while it lives, so that copies of the
// program write the file one after another, each reading what the one
// before it wrote. The lock is on the folder itself: it leaves no file.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.get() >= 0) {
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  int fd() const noexcept { return fd_.get(); }

 private:
  Descriptor fd_;
};

// Puts content in place of the file path in one step, through the index
// core's replacement: a reader sees the old file or the new one, never a
// part; on every failure the old file is left as it was and nothing is left
// behind, also when a signal stops the program midway. A link in place of
// the file is kept and the file it leads to replaced; a new file has mode
// 0644. Raises ERegistryException(failed).
void ReplaceWhole(const std::string& path, std::string_view content, const std::string& failed) {
  const std::size_t slash = path.rfind('/');
  platform::ReplaceOptions options;
  options.new_file_mode = 0644;
  options.through_link = true;
  try {
    const Folder folder(slash == 0 ? std::string("/") : path.substr(0, slash));
    platform::ReplaceFile(folder, std::string_view(path).substr(slash + 1), content, options);
  } catch (const Error&) {
    throw ERegistryException(failed);
  }
}

}  // namespace

std::string SettingsFilePath(std::string_view key_path) {
  std::vector<std::string_view> levels = KeyLevels(key_path);
  // "Software\Organisation\Application" maps the way Qt maps an organisation
  // and an application; the head is dropped only when something follows it.
  if (levels.size() > 1 && IsSoftwareLevel(levels.front())) levels.erase(levels.begin());
  if (levels.empty()) levels.push_back("Software");

  std::string path = ConfigFolder();
  for (size_t i = 0; i < levels.size(); ++i) {
    path += '/';
    path += levels[i];
  }
  path += ".conf";
  return path;
}

void SaveSettingsString(std::string_view key_path, std::string_view name,
                        std::string_view text) {
  const std::string path = SettingsFilePath(key_path);
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder)) throw ERegistryException("Failed to create key ");
  const std::string failed = "Failed to set data for " + Quoted(name);

  // One writer at a time reads the file, changes its one value and puts the
  // whole new file in place, so no copy of the program undoes another's
  // write and a reader never sees a part of one.
  const FolderLock lock(folder);
  struct stat status {};
  const FileState state = StateOf(path, &status);
  if (state == FileState::kOther) throw ERegistryException(failed);
  std::string content;
  if (state == FileState::kRegular) {
    // A file that may not be written is left alone, also by a user (root)
    // whom the permission check alone would let through.
    if (::access(path.c_str(), W_OK) != 0 || (status.st_mode & 0222) == 0 ||
        !ReadWholeFile(path, content)) {
      throw ERegistryException(failed);
    }
  }
  // What can't be parsed of a damaged file is dropped: the write heals it.
  ini::Document document = ini::Parse(content);
  ini::SetGeneral(document, name, text);
  ReplaceWhole(path, ini::Serialize(document), failed);
}

std::string LoadSettingsString(std::string_view key_path, std::string_view name,
                               std::string_view default_text) {
  // A missing file reads as an empty one; a read creates nothing.
  const std::string path = SettingsFilePath(key_path);
  const std::string failed = "Failed to get data for " + Quoted(name);
  struct stat status {};
  const FileState state = StateOf(path, &status);
  if (state == FileState::kMissing) return std::string(default_text);
  std::string content;
  if (state == FileState::kOther || !ReadWholeFile(path, content)) {
    throw ERegistryException(failed);
  }
  const ini::Document document = ini::Parse(content);
  if (!document.well_formed) throw ERegistryException(failed);
  const std::optional<std::string> raw = ini::FindGeneral(document, name);
  if (!raw) return std::string(default_text);

  const ini::Value value = ini::ReadValue(*raw);
  switch (value.kind) {
    case ini::Value::Kind::kText:
      return value.text.substr(0, value.text.find('\0'));
    case ini::Value::Kind::kEmpty:
      return std::string();
    case ini::Value::Kind::kOther:
      break;
  }
  throw ERegistryException("Invalid data type for " + Quoted(name));
}

}  // namespace tarvelo
