#include "index/piece_scan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "index/platform.h"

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

// The scan of one file by a team of threads. Each takes the next piece,
// reads and scans it into a buffer of its own, waits until every piece
// before it has been joined, joins its own and takes the next.
class PieceTeam {
 public:
  PieceTeam(platform::ScanFile& file, std::size_t read_size)
      : file_(file), read_size_(read_size), size_(file.Size()),
        pieces_((size_ + kPieceSize - 1) / kPieceSize) {}

  std::uint64_t Pieces() const noexcept { return pieces_; }

  // Runs until no piece is left or the data has ended; stores an error
  // that is no read error (no memory for a buffer) as the team's.
  void Work() noexcept {
    try {
      WorkOnPieces();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      done_.store(true);
      turn_changed_.notify_all();
    }
  }

  void WorkOnPieces() {
    std::unique_ptr<char[]> buffer(new char[kPieceSize]);
    for (;;) {
      const std::uint64_t k = next_.fetch_add(1);
      if (k >= pieces_ || done_.load()) return;
      // The piece in the read steps of a front-to-back reading; a failing
      // step keeps the bytes before it and its error.
      const std::uint64_t offset = k * kPieceSize;
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size_ - offset));
      std::size_t got = 0;
      std::exception_ptr error;
      while (got < wanted) {
        const std::size_t step = std::min(read_size_, wanted - got);
        std::size_t n = 0;
        try {
          n = file_.ReadAt(offset + got, buffer.get() + got, step);
        } catch (...) {
          error = std::current_exception();
          break;
        }
        got += n;
        if (n < step) break;  // the file ended early
      }
      const std::string_view piece(buffer.get(), got);
      const PieceScan scan = ScanPiece(piece);

      std::unique_lock<std::mutex> lock(mutex_);
      turn_changed_.wait(lock, [&] { return joined_ == k || done_.load(); });
      if (done_.load()) return;
      const bool more = stitcher_.Add(piece, scan);
      if (error && more) error_ = error;
      // The data ends with an end byte, a read error or a file cut short.
      if (!more || error || got < wanted) done_.store(true);
      ++joined_;
      turn_changed_.notify_all();
    }
  }

  // After every Work has returned.
  TitleResult TakeResult() {
    if (error_) std::rethrow_exception(error_);
    return stitcher_.TakeResult();
  }

 private:
  platform::ScanFile& file_;
  const std::size_t read_size_;
  const std::uint64_t size_;
  const std::uint64_t pieces_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t joined_ = 0;  // pieces joined so far, in order
  PieceStitcher stitcher_;
  std::exception_ptr error_;
};

}  // namespace

TitleResult ScanFileInPieces(platform::ScanFile& file, std::size_t read_size) {
  PieceTeam team(file, read_size);
  const std::uint64_t pieces = team.Pieces();
  const int cores = static_cast<int>(platform::UsableCores());
  // At most half the cores for one file, so that a few big files scanned
  // at once share them.
  const int wanted =
      static_cast<int>(std::min<std::uint64_t>(pieces > 0 ? pieces - 1 : 0,
                                               static_cast<std::uint64_t>(std::max(1, cores / 2))));
  const int claimed = ClaimHelpers(wanted);
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(std::max(claimed, 0)));
  for (int h = 0; h < claimed; ++h) {
    try {
      helpers.emplace_back([&team] { team.Work(); });
    } catch (const std::system_error&) {
      break;  // go on with the threads there are
    }
  }
  FreeHelpers().fetch_add(claimed - static_cast<int>(helpers.size()));
  team.Work();
  for (std::thread& t : helpers) t.join();
  FreeHelpers().fetch_add(static_cast<int>(helpers.size()));
  return team.TakeResult();
}

}  // namespace tarvelo
