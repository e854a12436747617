#include "index/title_scanner.h"

#include <cstring>
#include <memory>

#include "index/platform.h"

namespace tarvelo {
namespace {

// The six bytes of the tag after its "<", as they compare after upper-casing.
constexpr char kTagRest[] = "TITLE>";
constexpr int kSeek = 0;
constexpr int kCapture = 7;
constexpr char kEndOfData = 0x1A;

// Read size of ScanTitle: large enough that a system call costs little per
// byte, small enough to stay in the per-core caches while it is scanned.
constexpr std::size_t kReadBufferSize = std::size_t{256} << 10;

inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

}  // namespace

TitleScanner::TitleScanner(std::size_t text_limit) : limit_(text_limit) {}

void TitleScanner::Append(const char* data, std::size_t size) {
  if (result_.overflow) return;
  const std::size_t room = limit_ + 1 - result_.text.size();
  if (size > room) {
    result_.text.append(data, room);
    result_.overflow = true;
    return;
  }
  result_.text.append(data, size);
}

bool TitleScanner::Feed(const char* data, std::size_t size) {
  if (ended_) return false;
  if (size == 0) return true;
  // Everything from the first 0x1A on is not data.
  if (const void* eod = std::memchr(data, kEndOfData, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(eod) - data);
    ended_ = true;
  }
  const char* p = data;
  const char* const end = data + size;
  while (p < end) {
    if (state_ == kSeek) {
      // Jump to the next "<"; the bytes before it can't start a tag.
      const void* lt = std::memchr(p, '<', static_cast<std::size_t>(end - p));
      if (lt == nullptr) break;
      p = static_cast<const char*>(lt) + 1;
      state_ = 1;
    } else if (state_ < kCapture) {
      // Each byte tested against the tag is used up, match or not: no
      // backtracking, so a failing "<" does not start a new tag.
      if (UpperAscii(*p++) != kTagRest[state_ - 1]) {
        state_ = kSeek;
      } else if (++state_ == kCapture) {
        result_.found = true;
      }
    } else {
      // A capture takes every byte up to and including the next "<".
      const void* lt = std::memchr(p, '<', static_cast<std::size_t>(end - p));
      const char* stop = lt ? static_cast<const char*>(lt) + 1 : end;
      Append(p, static_cast<std::size_t>(stop - p));
      p = stop;
      if (lt != nullptr) state_ = kSeek;
    }
  }
  result_.ended_in_capture = state_ == kCapture;
  return !ended_;
}

TitleResult TitleScanner::TakeResult() noexcept {
  TitleResult taken = std::move(result_);
  result_ = TitleResult{};
  state_ = kSeek;
  ended_ = false;
  return taken;
}

TitleResult ScanTitle(const std::string& name) {
  // One buffer per thread, reused for every file that thread scans.
  thread_local std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
  platform::ScanFile file(name);
  TitleScanner scanner;
  for (;;) {
    const std::size_t n = file.Read(buffer.get(), kReadBufferSize);
    if (n == 0 || !scanner.Feed(buffer.get(), n)) break;
  }
  file.Close();
  return scanner.TakeResult();
}

TitleResult ScanTitleBytes(std::string_view data) {
  TitleScanner scanner;
  scanner.Feed(data.data(), data.size());
  return scanner.TakeResult();
}

}  // namespace tarvelo
