// The system calls of the index core, behind one small interface so that the
// shared logic holds no system-specific code. Every function raises the
// program's typed errors (errors.h); none returns a system error code.
// Internal to the index library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::platform {

// The folder separator of paths and of the full-path link target.
inline constexpr char kPathSeparator = '/';

// The folder text followed by the separator, unless it already ends in one
// (a root, "/", does).
std::string FolderWithSeparator(std::string_view folder_text);

// A user's file opened for scanning: read only, never created, without
// blocking on a FIFO, with a shared lock held while it is open. The
// constructor raises EInOutError: by the errno mapping when the file can't
// be opened, code 5 when it is not a regular file (a folder, a FIFO, a
// device), code 32 when another open file holds an exclusive lock on it.
class ScanFile {
 public:
  explicit ScanFile(const std::string& name);
  ~ScanFile();  // closes a file still open, ignoring errors
  ScanFile(const ScanFile&) = delete;
  ScanFile& operator=(const ScanFile&) = delete;

  // Reads up to size bytes into buffer; returns 0 at the end of the file.
  // Raises EInOutError when the read fails.
  std::size_t Read(char* buffer, std::size_t size);

  // Closes the file; raises EInOutError when closing fails.
  void Close();

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;  // the size the file reported when opened
  std::uint64_t read_ = 0;  // bytes read so far
};

enum class EntryKind { kFile, kFolder, kOther };

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

// Every entry of a folder but "." and "..", in the order the system gives
// them; a symbolic link counts as what it points to (kOther when it points
// nowhere). Raises EInOutError when the folder can't be opened or read.
std::vector<FolderEntry> ReadFolder(const std::string& folder);

// The process's current folder, as the system reports it.
std::string CurrentFolder();

// Makes folder the process's current folder; raises EInOutError.
void ChangeFolder(const std::string& folder);

// Replaces the file name in the current folder by one holding exactly
// content: a hidden temporary file in the same folder receives the content
// and reaches the disk, then is renamed over name. On every failure the
// temporary file is removed and an existing file of that name is left as it
// was. Raises EFCreateError(name) when the file can't be created or replaced
// (also when name is a folder or a read-only file), EWriteError when the
// content can't be stored whole.
void ReplaceFile(std::string_view name, std::string_view content);

// Writes all of content to the standard output; raises EWriteError.
void WriteStandardOutput(std::string_view content);

// How many threads can run at once for this process (at least 1).
unsigned UsableCores() noexcept;

}  // namespace tarvelo::platform
