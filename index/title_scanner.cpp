#include "index/title_scanner.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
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

const char* FindTagCandidateTail(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p != '<') continue;
    if (end - p < 2) return p;
    if (UpperAscii(p[1]) != 'T') continue;
    if (end - p < 3 || UpperAscii(p[2]) == 'I') return p;
  }
  return end;
}

#if defined(__x86_64__)
// Sixteen bytes at a time; SSE2 is part of every x86-64 processor.
const char* FindTagCandidateSse2(const char* p, const char* end) {
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i t = _mm_set1_epi8('t');
  const __m128i i = _mm_set1_epi8('i');
  const __m128i lower = _mm_set1_epi8(0x20);  // ORing 0x20 folds only T and I onto t and i
  auto block = [&](const char* at) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
    return _mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(b0, lt),
                      _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(b1, lower), t),
                                    _mm_cmpeq_epi8(_mm_or_si128(b2, lower), i))));
  };
  // Two bytes of look-ahead past each block.
  while (end - p >= 32 + 2) {
    const unsigned mask = static_cast<unsigned>(block(p)) |
                          static_cast<unsigned>(block(p + 16)) << 16;
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  return FindTagCandidateTail(p, end);
}

// Thirty-two bytes at a time, on processors that have AVX2. A lambda would
// not inherit the target, so the block test is a function of its own.
__attribute__((target("avx2"))) inline __m256i TagBlockAvx2(const char* at) {
  const __m256i lt = _mm256_set1_epi8('<');
  const __m256i t = _mm256_set1_epi8('t');
  const __m256i i = _mm256_set1_epi8('i');
  const __m256i lower = _mm256_set1_epi8(0x20);
  const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
  return _mm256_and_si256(_mm256_cmpeq_epi8(b0, lt),
                          _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(b1, lower), t),
                                           _mm256_cmpeq_epi8(_mm256_or_si256(b2, lower), i)));
}

__attribute__((target("avx2"))) const char* FindTagCandidateAvx2(const char* p,
                                                                 const char* end) {
  while (end - p >= 64 + 2) {
    const __m256i m0 = TagBlockAvx2(p);
    const __m256i m1 = TagBlockAvx2(p + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1))) {
      const std::uint64_t mask =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(m0)) |
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1))) << 32;
      return p + __builtin_ctzll(mask);
    }
    p += 64;
  }
  return FindTagCandidateSse2(p, end);
}
#endif

// The first position at or after p where a tag may start: a "<" followed
// by "TI" in either case, or a "<" whose following bytes lie beyond end (a
// tag cut by the end of the piece). Nearly every "<" of a page opens some
// other tag, so the scan skips them a block of bytes at a time instead of
// stopping at each.
const char* FindTagCandidate(const char* p, const char* end) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? FindTagCandidateAvx2(p, end) : FindTagCandidateSse2(p, end);
#else
  return FindTagCandidateTail(p, end);
#endif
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
  // Bytes before this point are stepped through one by one; past it the
  // scan jumps to the next place where a tag may start.
  const char* step_until = data;
  while (p < end) {
    if (state_ == kSeek) {
      if (p >= step_until) {
        const char* candidate = FindTagCandidate(p, end);
        if (candidate == end) break;
        // Whether that "<" starts a tag depends on the bytes just before
        // it: a "<" there may be testing a tag and use it up. Step from the
        // nearest point with no "<" in the two bytes before it, where no
        // test can be under way (a "<" that is no candidate fails its test
        // within two bytes).
        const char* from = candidate;
        while (from > p && (from[-1] == '<' || (from - 2 >= p && from[-2] == '<'))) --from;
        p = from;
        step_until = candidate + 1;
      }
      while (p < step_until && *p != '<') ++p;
      if (p >= step_until) continue;
      ++p;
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
