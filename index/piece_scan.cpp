#include "index/piece_scan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "index/platform.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace tarvelo {
namespace {

// Bytes stepped through one at a time while a scan from the true state
// looks for the point where it agrees with the scan from the seek state;
// past this the rest of the piece is scanned whole from the true state.
constexpr std::size_t kMaxSteps = 4096;

// Whether piece[from, to) holds a "<".
bool HasBracket(std::string_view piece, std::size_t from, std::size_t to) {
  return std::memchr(piece.data() + from, '<', to - from) != nullptr;
}

}  // namespace

PieceScan ScanPiece(std::string_view piece, std::size_t text_limit) {
  TitleScanner scanner(text_limit);
  scanner.Feed(piece.data(), piece.size());
  PieceScan scan;
  scan.end_state = scanner.State();
  scan.ended = scanner.Ended();
  scan.first_capture_at = scanner.FirstCaptureAt();
  scan.result = scanner.TakeResult();
  return scan;
}

PieceStitcher::PieceStitcher(std::size_t text_limit) : limit_(text_limit) {}

void PieceStitcher::Merge(const TitleResult& part) {
  result_.found = result_.found || part.found;
  if (result_.overflow) return;
  // Keep the first limit + 1 bytes of all captures, as one scan does.
  const std::size_t room = limit_ + 1 - result_.text.size();
  if (part.text.size() > room) {
    result_.text.append(part.text, 0, room);
    result_.overflow = true;
  } else {
    result_.text += part.text;
    result_.overflow = part.overflow;
  }
}

bool PieceStitcher::Add(std::string_view piece, const PieceScan& scan) {
  if (ended_) return false;
  if (state_ == TitleScanner::kSeekState) {
    // The scan of the piece began in the state the data before it left.
    Merge(scan.result);
    state_ = scan.end_state;
    ended_ = scan.ended;
  } else {
    // Scan from the true state until both scans stand in the seek state at
    // the same byte: there the scan from the seek state had no "<" in its
    // last six bytes (no tag test under way) and had not begun a capture,
    // so it had found nothing yet, and from there on both see the same.
    TitleScanner rescan(limit_);
    rescan.SetState(state_);
    std::size_t at = 0;
    std::size_t steps = 0;
    bool agreed = false;
    while (at < piece.size() && !rescan.Ended()) {
      std::size_t n = 1;
      if (rescan.State() == TitleScanner::kCaptureState) {
        // Through the "<" that closes the capture, in one go.
        const void* lt = std::memchr(piece.data() + at, '<', piece.size() - at);
        n = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - piece.data()) + 1 - at
               : piece.size() - at;
      } else if (steps >= kMaxSteps) {
        n = piece.size() - at;
      } else {
        ++steps;
      }
      rescan.Feed(piece.data() + at, n);
      at += n;
      if (!rescan.Ended() && rescan.State() == TitleScanner::kSeekState &&
          at < scan.first_capture_at && !HasBracket(piece, at < 6 ? 0 : at - 6, at)) {
        agreed = true;
        break;
      }
    }
    Merge(rescan.Result());
    if (agreed) {
      Merge(scan.result);
      state_ = scan.end_state;
      ended_ = scan.ended;
    } else {
      state_ = rescan.State();
      ended_ = rescan.Ended();
    }
  }
  result_.ended_in_capture = state_ == TitleScanner::kCaptureState;
  return !ended_;
}

namespace {

// Helper threads free for piece scans, over all files scanned at once: one
// fewer than the cores, the calling threads counting for the rest.
std::atomic<int>& FreeHelpers() {
  static std::atomic<int> free{static_cast<int>(platform::UsableCores()) - 1};
  return free;
}

int ClaimHelpers(int wanted) {
  std::atomic<int>& free = FreeHelpers();
  int have = free.load(std::memory_order_relaxed);
  while (have > 0 && wanted > 0) {
    const int take = std::min(have, wanted);
    if (free.compare_exchange_weak(have, have - take)) return take;
  }
  return 0;
}

// Piece buffers, kept for the next team once a team is done with them: a
// fresh one costs a page fault for every page the first read fills.
class PooledBuffer {
 public:
  PooledBuffer() {
    {
      std::lock_guard<std::mutex> lock(PoolMutex());
      std::vector<Buffer>& pool = Pool();
      if (!pool.empty()) {
        buffer_ = std::move(pool.back());
        pool.pop_back();
      }
    }
    if (!buffer_) buffer_ = NewBuffer();
  }
  ~PooledBuffer() {
    std::lock_guard<std::mutex> lock(PoolMutex());
    try {
      Pool().push_back(std::move(buffer_));
    } catch (...) {
      // no room to keep it: it goes
    }
  }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  char* get() const noexcept { return buffer_.get(); }

 private:
  static std::mutex& PoolMutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Memory for a piece, its pages there at once: one system call rather
  // than a fault at each page that the first read fills.
  struct Unmap {
    void operator()(char* p) const noexcept {
#ifdef _WIN32
      delete[] p;
#else
      ::munmap(p, kPieceSize);
#endif
    }
  };
  using Buffer = std::unique_ptr<char[], Unmap>;
  static Buffer NewBuffer() {
#ifdef _WIN32
    return Buffer(new char[kPieceSize]);
#else
    void* p = ::mmap(nullptr, kPieceSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return Buffer(static_cast<char*>(p));
#endif
  }
  static std::vector<Buffer>& Pool() {
    static std::vector<Buffer> pool;
    return pool;
  }
  Buffer buffer_;
};

// The scan of one file by a team of threads. Each takes the next piece,
// reads and scans it into a buffer of the piece's slot and leaves it there;
// whoever finishes the piece that is next in file order joins it, and the
// finished ones after it. No thread waits for another, except to keep at
// most the slots' pieces read ahead of the joining.
class PieceTeam {
 public:
  PieceTeam(platform::ScanFile& file, std::size_t read_size, std::size_t slots)
      : file_(file), read_size_(read_size), size_(file.Size()),
        pieces_((size_ + kPieceSize - 1) / kPieceSize), slots_(slots) {}

  std::uint64_t Pieces() const noexcept { return pieces_; }

  // Runs until no piece is left or the data has ended; an error that is no
  // read error (no memory for a buffer) becomes the team's. before_piece,
  // when given, is called before every piece this thread takes.
  void Work(const std::function<void()>& before_piece = {}) noexcept {
    try {
      WorkOnPieces(before_piece);
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
        done_.store(true);
      }
      { std::lock_guard<std::mutex> room_lock(room_mutex_); }
      room_.notify_all();
    }
  }

  // Whether pieces are left that no thread has taken.
  bool PiecesLeft() const noexcept { return !done_.load() && next_.load() < pieces_; }

  // After every Work has returned.
  TitleResult TakeResult() {
    if (error_) std::rethrow_exception(error_);
    return stitcher_.TakeResult();
  }

 private:
  struct Slot {
    std::unique_ptr<PooledBuffer> buffer;
    std::size_t wanted = 0;
    std::size_t got = 0;
    PieceScan scan;
    std::exception_ptr error;
    std::atomic<bool> finished{false};
  };

  void WorkOnPieces(const std::function<void()>& before_piece) {
    members_.fetch_add(1);
    for (;;) {
      if (before_piece) before_piece();
      if (done_.load(std::memory_order_acquire)) return;
      const std::uint64_t k = next_.fetch_add(1);
      if (k >= pieces_) return;
      // Two pieces in hand for every thread of the team at most.
      const std::size_t window = std::min(slots_.size(), 2 * members_.load());
      if (k >= joined_.load(std::memory_order_acquire) + window) {
        std::unique_lock<std::mutex> lock(room_mutex_);
        waiting_.fetch_add(1);
        room_.wait(lock, [&] { return done_.load() || k < joined_.load() + slots_.size(); });
        waiting_.fetch_sub(1);
        if (done_.load()) return;
      }
      Slot& slot = slots_[k % slots_.size()];
      if (!slot.buffer) slot.buffer.reset(new PooledBuffer);
      Read(k, slot);
      slot.finished.store(true);
      JoinFinished();
    }
  }

  // Joins the finished pieces that are next in order. One thread joins at a
  // time: a thread that finishes a piece while another is joining leaves it
  // to that one, which goes round once more for every such piece.
  void JoinFinished() {
    if (join_requests_.fetch_add(1) != 0) return;
    std::size_t seen = 1;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (;;) {
          const std::uint64_t j = joined_.load();
          if (done_.load() || j >= pieces_) break;
          Slot& next = slots_[j % slots_.size()];
          if (!next.finished.load()) break;
          next.finished.store(false);
          const bool more =
              stitcher_.Add(std::string_view(next.buffer->get(), next.got), next.scan);
          if (next.error && more) error_ = next.error;
          // The data ends with an end byte, a read error or a file cut short.
          if (!more || next.error || next.got < next.wanted) done_.store(true);
          joined_.store(j + 1);
        }
      }
      if (waiting_.load() > 0) {
        // Taking the mutex orders this wake-up after a waiter's last look.
        { std::lock_guard<std::mutex> room_lock(room_mutex_); }
        room_.notify_all();
      }
      const std::size_t left = join_requests_.fetch_sub(seen) - seen;
      if (left == 0) return;
      seen = left;
    }
  }

  // Piece k in the read steps of a front-to-back reading; a failing step
  // keeps the bytes before it and its error.
  void Read(std::uint64_t k, Slot& slot) {
    const std::uint64_t offset = k * kPieceSize;
    char* const buffer = slot.buffer->get();
    slot.wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size_ - offset));
    slot.got = 0;
    slot.error = nullptr;
    while (slot.got < slot.wanted) {
      const std::size_t step = std::min(read_size_, slot.wanted - slot.got);
      std::size_t n = 0;
      try {
        n = file_.ReadAt(offset + slot.got, buffer + slot.got, step);
      } catch (...) {
        slot.error = std::current_exception();
        break;
      }
      slot.got += n;
      if (n < step) break;  // the file ended early
    }
    slot.scan = ScanPiece(std::string_view(buffer, slot.got));
  }

  platform::ScanFile& file_;
  const std::size_t read_size_;
  const std::uint64_t size_;
  const std::uint64_t pieces_;
  std::mutex mutex_;  // held while joining
  std::mutex room_mutex_;  // to wait for room
  std::condition_variable room_;
  std::atomic<int> waiting_{0};  // threads waiting for room
  std::vector<Slot> slots_;
  std::atomic<std::size_t> members_{0};   // threads that have joined the team
  std::atomic<std::uint64_t> next_{0};    // the next piece to read
  std::atomic<std::uint64_t> joined_{0};  // pieces joined so far, in order
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> join_requests_{0};  // finished pieces not yet looked at
  PieceStitcher stitcher_;
  std::exception_ptr error_;
};

}  // namespace

TitleResult ScanFileInPieces(platform::ScanFile& file, std::size_t read_size) {
  const std::size_t cores = platform::UsableCores();
  // Two pieces in hand for every thread the team may have.
  PieceTeam team(file, read_size, 2 * cores);
  // Helpers share this thread's descriptor table, where the file is open.
  // They join one at a time, as the free ones allow, before each piece this
  // thread takes, so that big files scanned at once share the cores.
  std::vector<std::thread> helpers;
  auto recruit = [&] {
    if (helpers.size() + 1 >= cores || !team.PiecesLeft() || ClaimHelpers(1) == 0) return;
    try {
      helpers.emplace_back([&team] { team.Work(); });
    } catch (...) {
      FreeHelpers().fetch_add(1);  // go on with the threads there are
    }
  };
  team.Work(recruit);
  for (std::thread& t : helpers) t.join();
  FreeHelpers().fetch_add(static_cast<int>(helpers.size()));
  return team.TakeResult();
}

}  // namespace tarvelo
