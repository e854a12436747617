// The drives of the drive selector on Linux: the mounted file systems a user
// would pick, read from a mount table in the format of /proc/self/mountinfo.
// Plain logic: parsing, sorting and naming entries; no widgets. Paths and
// labels are raw bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "window/shared/folder_browser_rules.h"

namespace tarvelo {

// One line of a mountinfo table, its octal escapes (\040 for a blank and so
// on) decoded.
struct MountEntry {
  std::string device_number;  // "major:minor"
  std::string root;           // the folder of the file system mounted here
  std::string mount_point;
  std::string fs_type;
  std::string source;  // "/dev/sda1", "//server/share", "host:/path", ...
};

// What the list needs to know of the system beyond the mount table, kept
// apart so that a table can be named without this machine's devices.
struct DriveProbe {
  // The volume label of the file system mounted by entry, as stored (empty
  // when it has none or it can't be read).
  std::function<std::string(const MountEntry&)> label;
  // Whether the block device behind entry is removable.
  std::function<bool(const MountEntry&)> removable;
  // Whether a local mount point is a folder (a container's bind-mounted
  // /etc/hosts is a file). Asked of fixed and RAM mounts only, never of a
  // network or removable one, which might hang or wake a drive.
  std::function<bool(const MountEntry&)> is_folder;
};

// Parses a mountinfo table. Lines that are not of its form are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view table);

// The drive entries of a parsed table: "/" and the mount points of real file
// systems, pseudo file systems and system folders (/proc, /sys, /dev, /run
// other than /run/media) left out; a FUSE file system of a type not known
// by name (bindfs, rclone, ...) is of the network kind when its source
// names a remote "host:path", of the fixed kind otherwise; one entry per mount point (the last one
// mounted there, which is the one seen), sorted by path.
std::vector<DriveEntry> BuildDriveList(const std::vector<MountEntry>& mounts,
                                       const DriveProbe& probe);

// Decodes the \xNN escapes that udev writes into the names of
// /dev/disk/by-label links.
std::string DecodeLabelEscapes(std::string_view name);

// The labels of by_label_dir (a folder like /dev/disk/by-label): for each
// link, the device it points to (made absolute, "." and ".." folded, not
// otherwise resolved) and its decoded label.
std::vector<std::pair<std::string, std::string>> ReadLabelLinks(const std::string& by_label_dir);

// The probe of this machine: labels from /dev/disk/by-label, the removable
// flag from /sys/dev/block, folders by lstat.
DriveProbe SystemDriveProbe();

// The drive list of this machine, from /proc/self/mountinfo. Never fails:
// a table that can't be read gives the root alone.
std::vector<DriveEntry> SystemDriveList();

}  // namespace tarvelo
