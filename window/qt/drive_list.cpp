#include "window/qt/drive_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

namespace tarvelo {
namespace {

// mountinfo writes a blank, tab, newline and backslash in a path as a
// backslash and three octal digits.
std::string DecodeOctalEscapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    if (field[i] == '\\' && field.size() - i >= 4 && octal(field[i + 1]) &&
        octal(field[i + 2]) && octal(field[i + 3])) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) |
                                      ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The kind of a file system type, or none for the pseudo file systems and
// any type a user would not pick.
std::optional<DriveKind> KindOfType(std::string_view type) {
  static const std::string_view kFixed[] = {
      "ext2", "ext3",    "ext4",  "xfs",     "btrfs",   "vfat",     "msdos", "ntfs",
      "ntfs3", "fuseblk", "exfat", "f2fs",   "zfs",     "jfs",      "reiserfs", "hfsplus",
      "hfs",  "bcachefs", "nilfs2", "minix", "ufs"};
  static const std::string_view kCdRom[] = {"iso9660", "udf"};
  static const std::string_view kRam[] = {"tmpfs", "ramfs"};
  static const std::string_view kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs",
                                              "fuse.sshfs", "sshfs"};
  auto in = [type](const auto& list) {
    return std::find(std::begin(list), std::end(list), type) != std::end(list);
  };
  if (in(kFixed)) return DriveKind::kFixed;
  if (in(kCdRom)) return DriveKind::kCdRom;
  if (in(kRam)) return DriveKind::kRam;
  if (in(kNetwork)) return DriveKind::kNetwork;
  return std::nullopt;
}

// Whether a mount source names a remote folder as "host:path" (sshfs,
// rclone and the like write "user@host:/path"): a host part before the
// first ":" that holds no "/", and a path after it.
bool NamesRemoteHostPath(std::string_view source) {
  const size_t colon = source.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= source.size()) return false;
  return source.substr(0, colon).find('/') == std::string_view::npos;
}

// The kind of a mount: by its file system type, and for the FUSE file
// systems not named there (bindfs, rclone, ...) by its source: network for
// a remote "host:path", fixed otherwise.
std::optional<DriveKind> KindOfMount(const MountEntry& mount) {
  if (std::optional<DriveKind> kind = KindOfType(mount.fs_type)) return kind;
  if (StartsWith(mount.fs_type, "fuse.") && mount.fs_type.size() > 5)
    return NamesRemoteHostPath(mount.source) ? DriveKind::kNetwork : DriveKind::kFixed;
  return std::nullopt;
}

// System folders whose mounts are the system's own business.
bool IsSystemPath(std::string_view path) {
  static const std::string_view kSystem[] = {"/proc", "/sys", "/dev", "/run"};
  if (PathIsUnder(path, "/run/media")) return false;
  for (std::string_view folder : kSystem)
    if (PathIsUnder(path, folder)) return true;
  return false;
}

bool IsUserMediaPath(std::string_view path) {
  return (PathIsUnder(path, "/media") || PathIsUnder(path, "/run/media")) && path != "/media" &&
         path != "/run/media";
}

// Path order: component by component, so "/a/b" comes before "/a b".
bool PathLess(std::string_view a, std::string_view b) {
  auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return key(x) < key(y); });
}

// Lower case as file names compare: whole characters where the label is
// valid UTF-8, ASCII letters alone otherwise.
std::string LowerLabel(const std::string& label) {
  QByteArray bytes = QByteArray::fromStdString(label);
  QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() == bytes) return text.toLower().toStdString();
  std::string out = label;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Folds "." and ".." and repeated "/" in an absolute path, without looking
// at the disk.
std::string FoldPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string RealPathOr(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  return FoldPath(path);
}

std::string DeviceNumberOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return {};
  return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view table) {
  std::vector<MountEntry> mounts;
  size_t pos = 0;
  while (pos < table.size()) {
    size_t end = table.find('\n', pos);
    if (end == std::string_view::npos) end = table.size();
    std::vector<std::string_view> fields = SplitFields(table.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super
    auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 ||
        fields.end() - dash < 3)
      continue;
    MountEntry entry;
    entry.device_number = std::string(fields[2]);
    entry.root = DecodeOctalEscapes(fields[3]);
    entry.mount_point = DecodeOctalEscapes(fields[4]);
    entry.fs_type = DecodeOctalEscapes(dash[1]);
    entry.source = DecodeOctalEscapes(dash[2]);
    if (entry.mount_point.empty() || entry.mount_point[0] != '/') continue;
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

std::vector<DriveEntry> BuildDriveList(const std::vector<MountEntry>& mounts,
                                       const DriveProbe& probe) {
  // The last mount on a mount point covers the ones before it.
  std::map<std::string, const MountEntry*> seen;
  for (const MountEntry& mount : mounts) seen[mount.mount_point] = &mount;

  std::vector<DriveEntry> drives;
  bool has_root = false;
  for (const auto& [path, mount] : seen) {
    std::optional<DriveKind> kind = KindOfMount(*mount);
    bool is_root = path == "/";
    if (is_root) {
      kind = kind.value_or(DriveKind::kFixed);
    } else if (!kind || IsSystemPath(path)) {
      continue;  // overlay and fuse internals, pseudo file systems, /run, ...
    }
    if (*kind == DriveKind::kFixed && !is_root &&
        (IsUserMediaPath(path) || (probe.removable && probe.removable(*mount))))
      kind = DriveKind::kRemovable;
    if ((*kind == DriveKind::kFixed || *kind == DriveKind::kRam) && !is_root &&
        probe.is_folder && !probe.is_folder(*mount))
      continue;

    DriveEntry drive;
    drive.kind = *kind;
    drive.mount_point = path;
    switch (*kind) {
      case DriveKind::kRemovable:
        drive.text = path;
        break;
      case DriveKind::kNetwork:
        // The remote name in lower case, as labels are; without one, the
        // label form of a fixed drive.
        if (!mount->source.empty() && mount->source != "none") {
          drive.text = path + " " + LowerLabel(mount->source);
          break;
        }
        [[fallthrough]];
      default: {
        std::string label = probe.label ? probe.label(*mount) : std::string();
        drive.text = path + " [" + LowerLabel(label) + "]";
      }
    }
    has_root = has_root || is_root;
    drives.push_back(std::move(drive));
  }
  if (!has_root) drives.push_back({DriveKind::kFixed, "/", "/ []"});
  std::sort(drives.begin(), drives.end(), [](const DriveEntry& a, const DriveEntry& b) {
    return PathLess(a.mount_point, b.mount_point);
  });
  return drives;
}

std::string DecodeLabelEscapes(std::string_view name) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && name.size() - i >= 4 && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
        hex(name[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3])));
      i += 3;
      continue;
    }
    out.push_back(name[i]);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ReadLabelLinks(const std::string& by_label_dir) {
  std::vector<std::pair<std::string, std::string>> links;
  DIR* dir = ::opendir(by_label_dir.c_str());
  if (!dir) return links;
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name.empty() || name[0] == '.') continue;
    std::string link = by_label_dir + "/" + name;
    char target[PATH_MAX];
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    std::string device(target, static_cast<size_t>(length));
    if (device[0] != '/') device = by_label_dir + "/" + device;
    links.emplace_back(FoldPath(device), DecodeLabelEscapes(name));
  }
  ::closedir(dir);
  return links;
}

DriveProbe SystemDriveProbe() {
  struct Label {
    std::string device;
    std::string device_number;
    std::string text;
  };
  auto labels = std::make_shared<std::vector<Label>>();
  for (auto& [device, text] : ReadLabelLinks("/dev/disk/by-label"))
    labels->push_back({RealPathOr(device), DeviceNumberOf(device), text});

  DriveProbe probe;
  probe.label = [labels](const MountEntry& mount) -> std::string {
    std::string device = mount.source.empty() || mount.source[0] != '/'
                             ? std::string()
                             : RealPathOr(mount.source);
    for (const Label& label : *labels)
      if ((!device.empty() && label.device == device) ||
          (!label.device_number.empty() && label.device_number == mount.device_number))
        return label.text;
    return {};
  };
  probe.removable = [](const MountEntry& mount) {
    const std::string block = "/sys/dev/block/" + mount.device_number;
    std::string flag = ReadFirstLine(block + "/removable");
    if (flag.empty() && ::access((block + "/partition").c_str(), F_OK) == 0)
      flag = ReadFirstLine(block + "/../removable");
    return flag == "1";
  };
  probe.is_folder = [](const MountEntry& mount) {
    // A FUSE file system answers from a process of its own, which may hang
    // (a stalled sshfs): its mount point is not looked at, so no stalled
    // mount keeps the window from starting.
    if (mount.fs_type == "fuse" || mount.fs_type.rfind("fuse.", 0) == 0) return true;
    struct stat info;
    return ::lstat(mount.mount_point.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  return probe;
}

std::vector<DriveEntry> SystemDriveList() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream table;
  table << in.rdbuf();
  return BuildDriveList(ParseMountInfo(table.str()), SystemDriveProbe());
}

}  // namespace tarvelo
