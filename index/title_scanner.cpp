#include "index/title_scanner.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <memory>


namespace tarvelo {
namespace {

// The six bytes of the tag after its "<", as they compare after upper-casing.
constexpr char kTagRest[] = "TITLE>";
constexpr int kSeek = 0;
constexpr int kCapture = 7;
constexpr char kEndOfData = 0x1A;



inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// The scan looks for two things: the end-of-data byte, and a place where a
// tag may start, that is a "<" followed by "TI" in either case, or a "<"
// whose following bytes lie beyond the end of the piece (a tag cut there).
// Nearly every "<" of a page opens some other tag, so the scan skips them a
// block of bytes at a time instead of stopping at each.
const char* FindStopTail(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p == kEndOfData) return p;
    if (*p != '<') continue;
    if (end - p < 2) return p;
    if (UpperAscii(p[1]) != 'T') continue;
    if (end - p < 3 || UpperAscii(p[2]) == 'I') return p;
  }
  return end;
}

#if defined(__x86_64__)
// Sixteen bytes at a time; SSE2 is part of every x86-64 processor. ORing
// 0x20 folds only "T" onto "t" and only "I" onto "i".
inline unsigned StopMaskSse2(const char* at) {
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
  const __m128i lower = _mm_set1_epi8(0x20);
  const __m128i tag = _mm_and_si128(
      _mm_cmpeq_epi8(b0, _mm_set1_epi8('<')),
      _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(b1, lower), _mm_set1_epi8('t')),
                    _mm_cmpeq_epi8(_mm_or_si128(b2, lower), _mm_set1_epi8('i'))));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(tag, _mm_cmpeq_epi8(b0, _mm_set1_epi8(kEndOfData)))));
}

const char* FindStopSse2(const char* p, const char* end) {
  // Two bytes of look-ahead past each block.
  while (end - p >= 32 + 2) {
    const unsigned mask = StopMaskSse2(p) | StopMaskSse2(p + 16) << 16;
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  return FindStopTail(p, end);
}

// Thirty-two bytes at a time, on processors that have AVX2. A lambda would
// not inherit the target, so the block test is a function of its own.
__attribute__((target("avx2"))) inline __m256i StopBlockAvx2(const char* at) {
  const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
  const __m256i lower = _mm256_set1_epi8(0x20);
  const __m256i tag = _mm256_and_si256(
      _mm256_cmpeq_epi8(b0, _mm256_set1_epi8('<')),
      _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(b1, lower), _mm256_set1_epi8('t')),
                       _mm256_cmpeq_epi8(_mm256_or_si256(b2, lower), _mm256_set1_epi8('i'))));
  return _mm256_or_si256(tag, _mm256_cmpeq_epi8(b0, _mm256_set1_epi8(kEndOfData)));
}

// Most blocks of a binary file, and many of a page, hold no "<" and no end
// byte at all: one load and two compares a block rule them out before the
// full test.
__attribute__((target("avx2"))) inline bool MayStopAvx2(const char* at) {
  const __m256i lt = _mm256_set1_epi8('<');
  const __m256i eod = _mm256_set1_epi8(kEndOfData);
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const __m256i hit =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, lt), _mm256_cmpeq_epi8(a, eod)),
                      _mm256_or_si256(_mm256_cmpeq_epi8(b, lt), _mm256_cmpeq_epi8(b, eod)));
  return !_mm256_testz_si256(hit, hit);
}

__attribute__((target("avx2"))) const char* FindStopAvx2(const char* p, const char* end) {
  while (end - p >= 64 + 2) {
    if (!MayStopAvx2(p)) {
      p += 64;
      continue;
    }
    const __m256i m0 = StopBlockAvx2(p);
    const __m256i m1 = StopBlockAvx2(p + 32);
    const __m256i any = _mm256_or_si256(m0, m1);
    if (!_mm256_testz_si256(any, any)) {
      const std::uint64_t mask =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(m0)) |
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1))) << 32;
      return p + __builtin_ctzll(mask);
    }
    p += 64;
  }
  return FindStopSse2(p, end);
}
#endif

// The first end-of-data byte or tag candidate at or after p, or end.
const char* FindStop(const char* p, const char* end) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? FindStopAvx2(p, end) : FindStopSse2(p, end);
#else
  return FindStopTail(p, end);
#endif
}

}  // namespace

TitleScanner::TitleScanner(std::size_t text_limit) : limit_(text_limit) {}

TitleScanner::TitleScanner(std::size_t text_limit, std::string&& buffer) : limit_(text_limit) {
  result_.text = std::move(buffer);
  result_.text.clear();
}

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
  const char* p = data;
  const char* end = data + size;
  // Everything from the first 0x1A on is not data. The seek finds it on its
  // way; a tag test and a capture look for it in the bytes they take.
  auto end_data_at = [&](const char* at) {
    end = at;
    ended_ = true;
  };
  // Bytes before this point are stepped through one by one; past it the
  // seek jumps to the next stop.
  const char* step_until = data;
  while (p < end) {
    if (state_ == kSeek) {
      if (p >= step_until) {
        const char* stop = FindStop(p, end);
        if (stop == end) break;
        if (*stop == kEndOfData) end_data_at(stop);
        // Whether a "<" there starts a tag depends on the bytes just before
        // it: a "<" among them may be testing a tag and use it up. Step from
        // the nearest point with no "<" in the two bytes before it, where no
        // test can be under way (a "<" that is no candidate fails its test
        // within two bytes).
        const char* from = stop;
        while (from > p && (from[-1] == '<' || (from - 2 >= p && from[-2] == '<'))) --from;
        p = from;
        step_until = stop + 1;
      }
      const char* const limit = step_until < end ? step_until : end;
      while (p < limit && *p != '<') ++p;
      if (p >= limit) continue;
      ++p;
      state_ = 1;
    } else if (state_ < kCapture) {
      // Each byte tested against the tag is used up, match or not: no
      // backtracking, so a failing "<" does not start a new tag.
      if (*p == kEndOfData) {
        end_data_at(p);
      } else if (UpperAscii(*p++) != kTagRest[state_ - 1]) {
        state_ = kSeek;
      } else if (++state_ == kCapture) {
        result_.found = true;
        if (first_capture_at_ == kNoCapture) {
          first_capture_at_ = fed_ + static_cast<std::uint64_t>(p - data);
        }
      }
    } else {
      // A capture takes every byte up to and including the next "<".
      const void* lt = std::memchr(p, '<', static_cast<std::size_t>(end - p));
      const char* stop = lt ? static_cast<const char*>(lt) + 1 : end;
      if (const void* eod = std::memchr(p, kEndOfData, static_cast<std::size_t>(stop - p))) {
        end_data_at(static_cast<const char*>(eod));
        stop = end;
        lt = nullptr;
      }
      Append(p, static_cast<std::size_t>(stop - p));
      p = stop;
      if (lt != nullptr) state_ = kSeek;
    }
  }
  result_.ended_in_capture = state_ == kCapture;
  fed_ += size;
  return !ended_;
}

TitleResult TitleScanner::TakeResult() noexcept {
  TitleResult taken = std::move(result_);
  result_ = TitleResult{};
  state_ = kSeek;
  ended_ = false;
  fed_ = 0;
  first_capture_at_ = kNoCapture;
  return taken;
}

TitleResult ScanTitleBytes(std::string_view data) {
  TitleScanner scanner;
  scanner.Feed(data.data(), data.size());
  return scanner.TakeResult();
}

}  // namespace tarvelo
