// The index core's system calls on Windows, through the wide (UTF-16) file
// functions of kernel32: names and paths go to the system and come back
// in the core's carried form (wide_names.h), the ANSI code page's bytes
// wherever it holds a name. A failure raises EInOutError with the system's
// error code as it is (2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, 32 sharing violation, ...): those codes are the
// I/O code table's own.
//
// Only the Windows build compiles this file; builds that take every source
// of the index folder (the clang fuzz build) find it empty elsewhere.
#if defined(_WIN32)

#include "index/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// <windows.h> names kernel32's own ReplaceFileA so; this file defines the
// seam's function of that name.
#undef ReplaceFile

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "index/errors.h"
#include "index/temporary_name.h"
#include "index/utf8.h"
#include "index/wide_names.h"

namespace tarvelo {

namespace {

// The bytes of wide in the ANSI code page, where it holds every character
// of it exactly (no default character, no best fit, the same characters
// back); false where it does not.
bool ToCodePage(std::wstring_view wide, std::string& out) {
  out.clear();
  if (wide.empty()) return true;
  const UINT code_page = ::GetACP();
  // The UTF code pages take no default character and no best-fit flag.
  const bool utf = code_page == CP_UTF8 || code_page == CP_UTF7;
  const DWORD flags = utf ? (code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0) : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  const int size = ::WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, utf ? nullptr : &used_default);
  if (size <= 0 || used_default) return false;
  out.resize(static_cast<std::size_t>(size));
  used_default = FALSE;
  if (::WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), out.data(),
                            size, nullptr, utf ? nullptr : &used_default) != size ||
      used_default) {
    return false;
  }
  // Best fit or a code page's own mappings can give another character back.
  const int back = ::MultiByteToWideChar(code_page, 0, out.data(), size, nullptr, 0);
  if (back != static_cast<int>(wide.size())) return false;
  std::wstring again(static_cast<std::size_t>(back), L'\0');
  ::MultiByteToWideChar(code_page, 0, out.data(), size, again.data(), back);
  return again == wide;
}

void AppendCodePageRun(std::wstring& out, std::string_view bytes) {
  if (bytes.empty()) return;
  const int size =
      ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(size));
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data() + at,
                        size);
}

void AppendUtf16(std::wstring& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<wchar_t>(cp);
  }
}

}  // namespace

std::string CarriedName(std::wstring_view wide) {
  std::string carried;
  if (ToCodePage(wide, carried)) return carried;
  // Some character is not the code page's: one character at a time.
  carried.clear();
  std::string bytes;
  for (std::size_t i = 0; i < wide.size();) {
    std::size_t units = 1;
    char32_t cp = static_cast<char32_t>(wide[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
      units = 2;
    }
    if (ToCodePage(wide.substr(i, units), bytes) && bytes.find(kWideMark) == std::string::npos) {
      carried += bytes;
    } else {
      carried += kWideMark;
      AppendUtf8(carried, cp);
    }
    i += units;
  }
  return carried;
}

std::wstring WideName(std::string_view carried) {
  std::wstring wide;
  wide.reserve(carried.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < carried.size();) {
    char32_t cp = 0;
    const std::size_t length = MarkedCharacterLength(carried, i, &cp);
    if (length == 0) {
      ++i;
      continue;
    }
    AppendCodePageRun(wide, carried.substr(run, i - run));
    AppendUtf16(wide, cp);
    i += length;
    run = i;
  }
  AppendCodePageRun(wide, carried.substr(run));
  return wide;
}

std::string Utf8Name(std::string_view carried) {
  const std::wstring wide = WideName(carried);
  std::string utf8;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char32_t>(wide[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(wide[++i]) - 0xDC00);
    }
    AppendUtf8(utf8, cp);
  }
  return utf8;
}

namespace platform {

const char kPathSeparator = '\\';
const bool kLinkKeepsHighBytes = true;
const bool kLinkEncodesSeparators = false;
const bool kReadsAt = false;

namespace {

// Whether an entry with FILE_ATTRIBUTE_REPARSE_POINT and this reparse tag
// is a link, which stands for another place: a symbolic link or a junction
// (a name surrogate). A cloud file's placeholder (OneDrive), a deduplicated
// file and the like are the entries themselves. An unknown tag (0: Wine,
// which shows a Unix link so, or a system that gave none) counts as a link.
bool IsLinkTag(DWORD tag) { return tag == 0 || (tag & 0x20000000u) != 0; }

[[noreturn]] void ThrowCode(DWORD code) { throw EInOutError(static_cast<int>(code)); }

[[noreturn]] void ThrowLastError() { ThrowCode(::GetLastError()); }

[[noreturn]] void ThrowCode(DWORD code, const std::string& file_name) {
  EInOutError error(static_cast<int>(code));
  error.SetFileName(file_name);
  throw error;
}

// A name of a folder's entry as a path: joined to the folder's full path.
std::string InFolder(const Folder& folder, std::string_view name) {
  std::string path = folder.Path();
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

constexpr std::intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE

// Writes all of data to handle; false on any failure (a full disk, a
// broken pipe, an I/O error).
bool WriteAll(HANDLE handle, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const DWORD chunk = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    left -= written;
  }
  return true;
}

}  // namespace

std::string FolderWithSeparator(std::string_view folder_text) {
  std::string result(folder_text);
  if (result.size() != 3) result += kPathSeparator;
  return result;
}

namespace {

// Opens a file for a scan as ScanFile describes; its size in *size.
HANDLE OpenForScan(const std::string& name, std::uint64_t* size) {
  // FILE_SHARE_READ alone: the open fails with a sharing violation while
  // another handle may write the file, and no one can open it for writing
  // while the scan holds it.
  HANDLE handle = ::CreateFileW(WideName(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError();
  // A device name (NUL, CON, COM1) opens too: only files on disk are read.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    ThrowCode(ERROR_ACCESS_DENIED);
  }
  LARGE_INTEGER file_size;
  if (!::GetFileSizeEx(handle, &file_size)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    ThrowCode(code);
  }
  *size = file_size.QuadPart > 0 ? static_cast<std::uint64_t>(file_size.QuadPart) : 0;
  return handle;
}

}  // namespace

ScanFile::ScanFile(const std::string& name) { handle_ = FromHandle(OpenForScan(name, &size_)); }

ScanFile::ScanFile(const Folder& folder, const std::string& name) {
  handle_ = FromHandle(OpenForScan(InFolder(folder, name), &size_));
}

ScanFile::~ScanFile() {
  if (handle_ != kNoHandle) ::CloseHandle(AsHandle(handle_));
}

std::size_t ScanFile::Read(char* buffer, std::size_t size) {
  // As on POSIX: a file that has given all of the size it reported is at
  // its end, without a final zero-length read.
  if (size_ != 0 && read_ >= size_) return 0;
  const DWORD wanted = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(AsHandle(handle_), buffer, wanted, &got, nullptr)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    ThrowCode(code);
  }
  read_ += got;
  return got;
}

std::size_t ScanFile::ReadAt(std::uint64_t, char*, std::size_t) {
  // Not offered (kReadsAt): files are read front to back with Read.
  throw EInOutError(5);
}

std::string ScanFile::SameFileName() const { return std::string(); }

std::unique_ptr<ScanFile> ScanFile::OpenSame(const std::string&, const ScanFile&) noexcept {
  return nullptr;
}

void ScanFile::Close() {
  const std::intptr_t handle = handle_;
  handle_ = kNoHandle;
  if (handle != kNoHandle && !::CloseHandle(AsHandle(handle))) ThrowLastError();
}

std::vector<FolderEntry> ReadFolder(const std::string& folder) {
  std::string pattern = folder;
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(WideName(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // An existing folder without a single entry (a drive root can be one:
    // it has no "." or "..").
    const DWORD attributes = ::GetFileAttributesW(WideName(folder).c_str());
    if (code == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {};
    }
    ThrowCode(code);
  }
  std::vector<FolderEntry> entries;
  for (;;) {
    const wchar_t* name = data.cFileName;
    if (!(name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))) {
      const DWORD attributes = data.dwFileAttributes;
      const bool hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
      const EntryKind kind =
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kFolder
          : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? EntryKind::kOther
                                                       : EntryKind::kFile;
      // dwReserved0 holds the reparse tag of a reparse point.
      const bool link =
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(data.dwReserved0);
      entries.push_back(FolderEntry{CarriedName(name), kind, hidden, link});
    }
    if (!::FindNextFileW(find, &data)) {
      const DWORD code = ::GetLastError();
      ::FindClose(find);
      if (code != ERROR_NO_MORE_FILES) ThrowCode(code);
      break;
    }
  }
  return entries;
}

std::vector<FolderEntry> ReadFolder(const Folder& folder) {
  try {
    return ReadFolder(folder.Path());
  } catch (Error& error) {
    error.SetFileName(folder.Path());
    throw;
  }
}

void ReadFolderInBatches(const std::string& folder,
                         const std::function<void(std::vector<FolderEntry>&)>& take) {
  std::vector<FolderEntry> entries = ReadFolder(folder);
  if (!entries.empty()) take(entries);
}

void ReadFolderInBatches(const Folder& folder,
                         const std::function<void(std::vector<FolderEntry>&)>& take) {
  std::vector<FolderEntry> entries = ReadFolder(folder);
  if (!entries.empty()) take(entries);
}

bool SameEntryName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::wstring wide_a = WideName(a);
  const std::wstring wide_b = WideName(b);
  // Letter case ignored by the system's own upper-case table, as NTFS
  // compares names.
  return ::CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

std::string CurrentFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) ThrowLastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      return CarriedName(buffer);
    }
    buffer.resize(length);  // the size needed, terminator included
  }
}

void ChangeFolder(const std::string& folder) {
  if (!::SetCurrentDirectoryW(WideName(folder).c_str())) ThrowLastError();
}

}  // namespace platform

Folder::Folder(const std::string& path) : path_(path) {
  const std::wstring wide_path = WideName(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide_path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) platform::ThrowCode(::GetLastError(), path);
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // Shared for reading and writing but not for deleting: while the handle
  // is open the folder can be neither renamed nor removed.
  HANDLE handle = ::CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) platform::ThrowCode(::GetLastError(), path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    platform::ThrowCode(ERROR_DIRECTORY, path);
  }
  handle_ = platform::FromHandle(handle);
  path_ = CarriedName(full);
}

Folder::Folder(const Folder& parent, const std::string& name)
    : path_(platform::InFolder(parent, name)) {
  // The reparse point itself is opened, never what it points to, and is
  // refused when it is a link or a junction: those are not entered.
  HANDLE handle =
      ::CreateFileW(WideName(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) platform::ThrowCode(::GetLastError(), path_);
  FILE_ATTRIBUTE_TAG_INFO info;
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) ||
      (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
       platform::IsLinkTag(info.ReparseTag))) {
    ::CloseHandle(handle);
    platform::ThrowCode(ERROR_DIRECTORY, path_);
  }
  handle_ = platform::FromHandle(handle);
}

Folder::Folder(Enter, const std::string& path) : Folder(path) { MakeCurrent(); }

Folder::~Folder() {
  if (handle_ != platform::kNoHandle) ::CloseHandle(platform::AsHandle(handle_));
}

void Folder::MakeCurrent() const {
  if (!::SetCurrentDirectoryW(WideName(path_).c_str())) {
    platform::ThrowCode(::GetLastError(), path_);
  }
}

namespace platform {
namespace {

std::atomic<void (*)(SaveStep)> save_step_hook{nullptr};

void AtStep(SaveStep step) {
  if (auto hook = save_step_hook.load()) hook(step);
}

// A temporary file, hidden by its name only (its attributes are those of a
// new file, so that the index keeps them once moved into place), removed
// unless it was moved into place.
class TemporaryFile {
 public:
  TemporaryFile(const Folder& folder, std::string_view final_name) {
    TemporaryNames names(::GetCurrentProcessId());
    for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
      std::string name = InFolder(folder, names.Next(final_name));
      // Shared with no one while it is written.
      HANDLE handle = ::CreateFileW(WideName(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        handle_ = handle;
        name_ = std::move(name);
        return;
      }
      const DWORD code = ::GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return;
    }
  }
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    if (!name_.empty()) ::DeleteFileW(WideName(name_).c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const noexcept { return handle_; }
  const std::string& name() const noexcept { return name_; }

  bool Close() noexcept {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != 0;
  }
  // The file now has its final name: nothing to remove.
  void Release() noexcept { name_.clear(); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string name_;
};

}  // namespace

void SetSaveStepHook(void (*hook)(SaveStep)) { save_step_hook.store(hook); }

// Windows temporary files always have a name.
void AllowUnnamedTemporaryFiles(bool) {}

void ReplaceFile(std::string_view name, std::string_view content, const ReplaceOptions& options) {
  const Folder here(".");
  ReplaceFile(here, name, content, options);
}

void ReplaceFile(const Folder& folder, std::string_view name, std::string_view content,
                 const ReplaceOptions&) {
  const std::string target = InFolder(folder, name);
  const DWORD attributes = ::GetFileAttributesW(WideName(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A folder of that name, or a read-only index: nothing is replaced, also
    // for a user whom the system would let replace it.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      throw EFCreateError(name);
    }
  }

  TemporaryFile temporary(folder, name);
  if (!temporary.created()) throw EFCreateError(name);
  if (!WriteAll(temporary.handle(), content) || !::FlushFileBuffers(temporary.handle())) {
    throw EWriteError();
  }
  AtStep(SaveStep::kWritten);
  if (!temporary.Close()) throw EWriteError();
  AtStep(SaveStep::kLinked);
  // Fails, leaving the old file, while another program holds the index open.
  if (!::MoveFileExW(WideName(temporary.name()).c_str(), WideName(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw EFCreateError(name);
  }
  temporary.Release();
  AtStep(SaveStep::kRenamed);
}

namespace {

// Windows saves every file whole and written through: nothing is left to
// commit.
class WindowsPreparedReplace final : public PreparedReplace {
 public:
  std::uint64_t Device() const noexcept override { return 0; }
};

}  // namespace

std::unique_ptr<PreparedReplace> PrepareReplace(const Folder& folder, std::string_view name,
                                                std::string_view content) {
  ReplaceFile(folder, name, content);
  return std::make_unique<WindowsPreparedReplace>();
}

void CommitPrepared(std::vector<std::unique_ptr<PreparedReplace>>&,
                    const std::function<void(std::size_t, std::exception_ptr)>&) {}

void SyncFileSystem(const Folder&) {}

void WriteStandardOutput(std::string_view content) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr || !WriteAll(out, content)) {
    throw EWriteError();
  }
}

// The processors this process may run on.
bool UseOwnDescriptorTable(const Folder&) noexcept { return false; }

// WorkerThread -------------------------------------------------------------

struct WorkerThreadState {
  std::thread thread;
};

WorkerThread::WorkerThread() noexcept = default;

WorkerThread::WorkerThread(std::function<void()> work)
    : state_(std::make_unique<WorkerThreadState>()) {
  state_->thread = std::thread(std::move(work));
  started_ = true;
}

WorkerThread::~WorkerThread() { join(); }

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : started_(other.started_), state_(std::move(other.state_)) {
  other.started_ = false;
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    join();
    started_ = other.started_;
    state_ = std::move(other.state_);
    other.started_ = false;
  }
  return *this;
}

void WorkerThread::join() noexcept {
  if (!started_) return;
  state_->thread.join();
  started_ = false;
}

unsigned UsableCores() noexcept {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return static_cast<unsigned>(__builtin_popcountll(process_mask));
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

std::size_t FreeDescriptors() noexcept {
  // Handles have no per-process limit of that kind.
  return std::size_t{1} << 20;
}

std::size_t FreeAddressSpace() noexcept { return SIZE_MAX; }

void PrepareWorkerThreads() noexcept {}

}  // namespace platform
}  // namespace tarvelo

#endif  // _WIN32
