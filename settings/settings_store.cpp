#include "settings/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <cerrno>
#include <cstdlib>
#include <vector>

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

QString Decoded(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// Whether path is missing or a regular file (or a link to one). QSettings
// would wait forever on a FIFO in place of the file, and read a device
// without end.
bool MissingOrRegularFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
  return S_ISREG(status.st_mode);
}

QString ValueKey(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// The text up to the first NUL, or all of it.
std::string UpToNul(const QByteArray& bytes) {
  const qsizetype nul = bytes.indexOf('\0');
  return std::string(bytes.constData(), static_cast<size_t>(nul < 0 ? bytes.size() : nul));
}

// Whether the file on disk ends in a line break and holds at least `values`
// value lines. Qt 6.4's QSettings renames its temporary copy into place even
// when flushing that copy failed (a full disk, a file size limit), and sync()
// then reports no error. Qt writes one line per value, the last one a value
// line, so a cut copy ends inside a line or lacks value lines. Another copy
// of the program may have replaced the file meanwhile: it only adds values.
bool HoldsWholeFile(const QString& file, qsizetype values) {
  QFile on_disk(file);
  if (!on_disk.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = on_disk.readAll();
  if (on_disk.error() != QFileDevice::NoError) return false;
  if (bytes.isEmpty()) return values == 0;
  if (!bytes.endsWith('\n')) return false;
  qsizetype lines = 0;
  for (const QByteArray& line : bytes.split('\n')) {
    if (!line.isEmpty() && !line.startsWith('[')) ++lines;
  }
  return lines >= values;
}

// Holds an exclusive lock on a folder while it lives, so that copies of the
// program take turns at keeping and restoring their previous file. The lock
// is on the folder itself: it leaves no file behind.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// The settings file as it was before a write, kept under a second name (a
// hard link, which takes no room on a full disk) until the write is known to
// be whole. Put back, the old file is exactly as it was; a file the write
// created from nothing is removed again.
class PreviousFile {
 public:
  // False when the old file can't be kept: then nothing may be written.
  bool Keep(const std::string& path) {
    path_ = path;
    kept_ = path + ".previous";
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::link(path.c_str(), kept_.c_str()) == 0) {
        existed_ = true;
        return true;
      }
      if (errno == ENOENT) return true;  // no file yet
      // One left by a copy that was killed midway: this one is newer.
      if (errno != EEXIST || ::unlink(kept_.c_str()) != 0) return false;
    }
    return false;
  }
  void Restore() {
    if (existed_) {
      (void)::rename(kept_.c_str(), path_.c_str());
    } else {
      (void)::unlink(path_.c_str());
    }
    existed_ = false;
  }
  void Drop() {
    if (existed_) (void)::unlink(kept_.c_str());
    existed_ = false;
  }

 private:
  std::string path_;
  std::string kept_;
  bool existed_ = false;
};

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
  const QString file = Decoded(path);
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
    throw ERegistryException("Failed to create key ");
  }
  if (!MissingOrRegularFile(path)) {
    throw ERegistryException("Failed to set data for " + Quoted(name));
  }

  // sync() takes the file's lock, merges with what is on disk and replaces
  // the file through a temporary copy and a rename, so a reader never sees a
  // half-written file and a write refused early leaves the old one in place.
  // A copy cut short late (see HoldsWholeFile) is undone with the kept file.
  const FolderLock lock(path.substr(0, path.rfind('/')));
  PreviousFile previous;
  if (!previous.Keep(path)) {
    throw ERegistryException("Failed to set data for " + Quoted(name));
  }
  const QString key = ValueKey(name);
  const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QSettings::Status status;
  qsizetype values = 0;
  {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    status = settings.status();
    values = settings.allKeys().size();
  }
  // A file that could not be parsed reports FormatError even when sync()
  // replaced it (keeping what it could parse), and that status hides a later
  // AccessError of the write itself: look at what the file holds now.
  if (status == QSettings::FormatError) {
    const QSettings written(file, QSettings::IniFormat);
    if (written.status() == QSettings::NoError && written.contains(key) &&
        written.value(key) == QVariant(value)) {
      status = QSettings::NoError;
    }
  }
  if (status != QSettings::NoError || !HoldsWholeFile(file, values)) {
    previous.Restore();
    throw ERegistryException("Failed to set data for " + Quoted(name));
  }
  previous.Drop();
}

std::string LoadSettingsString(std::string_view key_path, std::string_view name,
                               std::string_view default_text) {
  // A missing file reads as an empty one; QSettings creates nothing on a read.
  const std::string path = SettingsFilePath(key_path);
  if (!MissingOrRegularFile(path)) {
    throw ERegistryException("Failed to get data for " + Quoted(name));
  }
  const QString file = Decoded(path);
  const QSettings settings(file, QSettings::IniFormat);
  QSettings::Status status = settings.status();
  // Qt keeps the files it has read in a process-wide cache, and a write of
  // this process that failed stays pending there: every new QSettings on the
  // file tries it again and reports AccessError while it can't be done (a
  // read-only file). The file itself can still be read; its values as this
  // process knows them (its last reading, with its own pending write) stand.
  if (status == QSettings::AccessError && QFile(file).open(QIODevice::ReadOnly)) {
    status = QSettings::NoError;
  }
  if (status != QSettings::NoError) {
    throw ERegistryException("Failed to get data for " + Quoted(name));
  }
  const QString key = ValueKey(name);
  if (!settings.contains(key)) return std::string(default_text);

  const QVariant value = settings.value(key);
  switch (value.typeId()) {
    case QMetaType::QString:
      return UpToNul(value.toString().toUtf8());
    case QMetaType::UnknownType:  // "@Invalid()": a value with no data
      return std::string();
    case QMetaType::QByteArray:
      if (value.toByteArray().isEmpty()) return std::string();
      break;
    default:
      break;
  }
  throw ERegistryException("Invalid data type for " + Quoted(name));
}

}  // namespace tarvelo
