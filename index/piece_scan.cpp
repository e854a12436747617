#include "index/piece_scan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "index/platform.h"
#include "index/scan_pass.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tarvelo {
namespace {

// Bytes stepped through one at a time while a scan from the true state
// looks for the point where it agrees with the scan from the seek state;
// past this the rest of the piece is scanned whole from the true state.
constexpr std::size_t kMaxSteps = 4096;

// Bytes of each piece kept for the joining: enough for the agreement of
// nearly every piece (a tag test, a short capture, kMaxSteps steps).
constexpr std::size_t kHeadSize = std::size_t{8} << 10;

// Whether piece[from, to) holds a "<".
bool HasBracket(std::string_view piece, std::size_t from, std::size_t to) {
  return std::memchr(piece.data() + from, '<', to - from) != nullptr;
}

}  // namespace

namespace {

// What a scanner fed one piece from the seek state found.
PieceScan FinishedScan(TitleScanner& scanner) {
  PieceScan scan;
  scan.end_state = scanner.State();
  scan.ended = scanner.Ended();
  scan.first_capture_at = scanner.FirstCaptureAt();
  scan.result = scanner.TakeResult();
  return scan;
}

}  // namespace

PieceScan ScanPiece(std::string_view piece, std::size_t text_limit) {
  TitleScanner scanner(text_limit);
  scanner.Feed(piece.data(), piece.size());
  return FinishedScan(scanner);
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
  bool more = false;
  TryAdd(piece, true, scan, more);
  return more;
}

bool PieceStitcher::TryAdd(std::string_view head, bool whole, const PieceScan& scan,
                           bool& more) {
  if (ended_) {
    more = false;
    return true;
  }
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
    while (at < head.size() && !rescan.Ended()) {
      std::size_t n = 1;
      if (rescan.State() == TitleScanner::kCaptureState) {
        // Through the "<" that closes the capture, in one go.
        const void* lt = std::memchr(head.data() + at, '<', head.size() - at);
        n = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - head.data()) + 1 - at
               : head.size() - at;
      } else if (steps >= kMaxSteps) {
        n = head.size() - at;
      } else {
        ++steps;
      }
      rescan.Feed(head.data() + at, n);
      at += n;
      if (!rescan.Ended() && rescan.State() == TitleScanner::kSeekState &&
          at < scan.first_capture_at && !HasBracket(head, at < 6 ? 0 : at - 6, at)) {
        agreed = true;
        break;
      }
    }
    // Past head the two may still differ: the whole piece is needed.
    if (!agreed && !rescan.Ended() && !whole) return false;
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
  more = !ended_;
  return true;
}

TitleScanner PieceStitcher::Resume() const {
  TitleScanner scanner(limit_);
  scanner.SetState(state_);
  return scanner;
}

bool PieceStitcher::AddScanned(const TitleScanner& scanner) {
  if (ended_) return false;
  Merge(scanner.Result());
  state_ = scanner.State();
  ended_ = scanner.Ended();
  result_.ended_in_capture = state_ == TitleScanner::kCaptureState;
  return !ended_;
}

namespace {

// Read buffers of threads that have ended, for the next ones: a fresh one
// costs the system a page fault for each of its pages, and freeing one at
// a thread's end costs every core running the process a flush.
class ReadBufferPool {
 public:
  static char* Take() {
    {
      std::lock_guard<std::mutex> lock(Mutex());
      std::vector<char*>& kept = Kept();
      if (!kept.empty()) {
        char* buffer = kept.back();
        kept.pop_back();
        return buffer;
      }
    }
    return static_cast<char*>(::operator new[](kScanReadSize, std::align_val_t{64}));
  }
  static void Give(char* buffer) noexcept {
    std::lock_guard<std::mutex> lock(Mutex());
    try {
      Kept().push_back(buffer);
    } catch (...) {
      ::operator delete[](buffer, std::align_val_t{64});
    }
  }

 private:
  // Never destroyed: a thread that ends while the process exits (a pass
  // the window gave up on) still gives its buffer back after the statics
  // have gone.
  static std::mutex& Mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
  }
  static std::vector<char*>& Kept() {
    static std::vector<char*>* const kept = new std::vector<char*>;
    return *kept;
  }
};

#ifndef _WIN32
// A thread's buffer goes back to the pool at its end through a key of
// the thread library: a thread_local object with a destructor would make
// the run time register it, and glibc ends the process when that meets
// a full address space.
pthread_key_t BufferKey() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    if (::pthread_key_create(&made, [](void* buffer) {
          ReadBufferPool::Give(static_cast<char*>(buffer));
        }) != 0) {
      throw std::bad_alloc();
    }
    return made;
  }();
  return key;
}

char* ThreadReadBuffer() {
  thread_local char* mine = nullptr;
  if (mine == nullptr) {
    const pthread_key_t key = BufferKey();
    char* buffer = ReadBufferPool::Take();
    if (::pthread_setspecific(key, buffer) != 0) {
      ReadBufferPool::Give(buffer);
      throw std::bad_alloc();
    }
    mine = buffer;
  }
  return mine;
}
#endif

}  // namespace

#ifdef _WIN32
// Windows: no work at a thread's end (there it runs under the loader's
// lock); a buffer from the pool for each use.
ScanReadBuffer::ScanReadBuffer() : buffer_(ReadBufferPool::Take()) {}
ScanReadBuffer::~ScanReadBuffer() { ReadBufferPool::Give(buffer_); }
#else
ScanReadBuffer::ScanReadBuffer() : buffer_(ThreadReadBuffer()) {}
ScanReadBuffer::~ScanReadBuffer() = default;
#endif

namespace {

// Reads the bytes of piece k in read steps from offset on, feeding each to
// scanner as a front-to-back reading would: up to the end of data, the end
// of the piece, a short read (the file ended early) or a failing step
// (whose error is kept in error, with the bytes before it). Calls
// each_step(buffer, n) before feeding a step. Returns the bytes read.
template <typename EachStep>
std::size_t ReadPiece(platform::ScanFile& file, std::uint64_t offset, std::size_t wanted,
                      std::size_t read_size, TitleScanner& scanner, std::exception_ptr& error,
                      EachStep each_step) {
  const ScanReadBuffer read_buffer;
  char* const buffer = read_buffer.get();
  std::size_t got = 0;
  while (got < wanted) {
    const std::size_t step = std::min(read_size, wanted - got);
    std::size_t n = 0;
    try {
      n = file.ReadAt(offset + got, buffer, step);
    } catch (...) {
      error = std::current_exception();
      break;
    }
    each_step(buffer, n, got);
    got += n;
    if (!scanner.Feed(buffer, n)) break;  // the data ended here
    if (n < step) break;                  // the file ended early
  }
  return got;
}

// The scan of one file by a team of threads. Each takes the next piece,
// reads and scans it with its own buffer, and leaves the scan and the
// piece's first bytes in the piece's slot; whoever finishes the piece that
// is next in file order joins it, and the finished ones after it. No thread
// waits for another, except to keep at most the slots' pieces read ahead
// of the joining.
class PieceTeam {
 public:
  PieceTeam(const platform::ScanFile& file, std::size_t read_size, std::size_t slots)
      : read_size_(std::min(read_size, kScanReadSize)), size_(file.Size()),
        pieces_((size_ + kPieceSize - 1) / kPieceSize), slots_(slots) {}

  // Runs until no piece is left or the data has ended, reading through
  // file (the team's file, or another descriptor of it); an error that is
  // no read error (no memory) becomes the team's.
  void Work(platform::ScanFile& file) noexcept {
    try {
      WorkOnPieces(file);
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

  // Pieces that no thread has taken yet.
  std::uint64_t PiecesLeft() const noexcept {
    const std::uint64_t next = next_.load();
    return done_.load() || next >= pieces_ ? 0 : pieces_ - next;
  }
  std::size_t Members() const noexcept { return members_.load(); }

  // After every Work has returned.
  TitleResult TakeResult() {
    if (error_) std::rethrow_exception(error_);
    return stitcher_.TakeResult();
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> head;  // the piece's first bytes
    std::size_t head_size = 0;
    std::size_t wanted = 0;
    std::size_t got = 0;
    PieceScan scan;
    std::exception_ptr error;
    std::atomic<bool> finished{false};
  };

  void WorkOnPieces(platform::ScanFile& file) {
    members_.fetch_add(1);
    for (;;) {
      // Only here, before a piece is taken: every piece taken is read.
      if (done_.load(std::memory_order_acquire) || ScanStopAsked()) return;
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
      if (!slot.head) slot.head.reset(new char[kHeadSize]);
      Read(file, k, slot);
      slot.finished.store(true);
      JoinFinished(file);
    }
  }

  // Joins the finished pieces that are next in order. One thread joins at a
  // time: a thread that finishes a piece while another is joining leaves it
  // to that one, which goes round once more for every such piece.
  void JoinFinished(platform::ScanFile& file) {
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
          Join(file, j, next);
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

  // Joins piece j, under mutex_.
  void Join(platform::ScanFile& file, std::uint64_t j, Slot& piece) {
    bool more = false;
    std::exception_ptr error = piece.error;
    bool cut = piece.got < piece.wanted;
    if (!stitcher_.TryAdd(std::string_view(piece.head.get(), piece.head_size),
                          piece.head_size == piece.got, piece.scan, more)) {
      // The scan from the state before the piece goes on past its first
      // bytes: read the piece again and scan it all from that state.
      TitleScanner scanner = stitcher_.Resume();
      error = nullptr;
      const auto keep_nothing = [](const char*, std::size_t, std::size_t) {};
      const std::size_t got = ReadPiece(file, j * kPieceSize, piece.wanted, read_size_, scanner,
                                        error, keep_nothing);
      cut = got < piece.wanted;
      more = stitcher_.AddScanned(scanner);
    }
    if (error && more) error_ = error;
    // The data ends with an end byte, a read error or a file cut short.
    if (!more || error || cut) done_.store(true);
  }

  // Piece k in the read steps of a front-to-back reading; a failing step
  // keeps the bytes before it and its error.
  void Read(platform::ScanFile& file, std::uint64_t k, Slot& slot) {
    slot.wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size_ - k * kPieceSize));
    slot.head_size = 0;
    slot.error = nullptr;
    TitleScanner scanner;
    char* const head = slot.head.get();
    std::size_t& head_size = slot.head_size;
    slot.got = ReadPiece(file, k * kPieceSize, slot.wanted, read_size_, scanner, slot.error,
                         [head, &head_size](const char* bytes, std::size_t n, std::size_t at) {
                           if (at < kHeadSize) {
                             const std::size_t take = std::min(n, kHeadSize - at);
                             std::memcpy(head + at, bytes, take);
                             head_size = at + take;
                           }
                         });
    slot.scan = FinishedScan(scanner);
  }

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

// The teams under way that idle threads may help: a team is here from its
// start until its own thread has no piece left to take, and its thread then
// waits for its helpers to leave before the team goes.
struct OpenTeam {
  PieceTeam* team;
  const platform::ScanFile* file;
  std::string same_file_name;  // how a helper opens the file
  int helpers = 0;
};

class Board {
 public:
  // Never destroyed, as the read buffers' pool.
  static Board& Get() {
    static Board* const board = new Board;
    return *board;
  }

  void Add(OpenTeam& team) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      teams_.push_back(&team);
    }
    started_.fetch_add(1);
    NotifyPieceScanStarted();
  }

  std::uint64_t Started() const noexcept { return started_.load(); }

  // Takes team off the board and waits for its helpers to leave it.
  void Remove(OpenTeam& team) noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    teams_.erase(std::find(teams_.begin(), teams_.end(), &team));
    changed_.wait(lock, [&] { return team.helpers == 0; });
  }

  // The team with the most pieces left for each of its threads, now one
  // helper more; none when no team has a piece left.
  OpenTeam* Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    OpenTeam* best = nullptr;
    double best_share = 0;
    for (OpenTeam* open : teams_) {
      const std::uint64_t left = open->team->PiecesLeft();
      const double share =
          static_cast<double>(left) / static_cast<double>(open->team->Members() + 1);
      if (left > 0 && share > best_share) {
        best = open;
        best_share = share;
      }
    }
    if (best) ++best->helpers;
    return best;
  }

  void Leave(OpenTeam& team) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --team.helpers;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<OpenTeam*> teams_;
  std::atomic<std::uint64_t> started_{0};  // teams added so far
};

}  // namespace

namespace {

// The stop of the pass each thread works for; a plain pointer, so that
// the run time registers nothing at a thread's end.
thread_local const std::atomic<bool>* tl_scan_stop = nullptr;

}  // namespace

ScanStopScope::ScanStopScope(const std::atomic<bool>& stop) noexcept
    : previous_(tl_scan_stop) {
  tl_scan_stop = &stop;
}

ScanStopScope::~ScanStopScope() { tl_scan_stop = previous_; }

bool ScanStopAsked() noexcept {
  const std::atomic<bool>* const stop = tl_scan_stop;
  return stop != nullptr && stop->load(std::memory_order_acquire);
}

bool HelpPieceScans() noexcept {
  Board& board = Board::Get();
  bool helped = false;
  while (OpenTeam* open = ScanStopAsked() ? nullptr : board.Join()) {
    std::unique_ptr<platform::ScanFile> file =
        platform::ScanFile::OpenSame(open->same_file_name, *open->file);
    if (file) {
      open->team->Work(*file);
      file.reset();  // closed before the team may go
      helped = true;
    }
    board.Leave(*open);
    if (!helped) break;  // no way to open it again here
  }
  return helped;
}

std::uint64_t PieceScansStarted() noexcept { return Board::Get().Started(); }

TitleResult ScanFileInPieces(platform::ScanFile& file, std::size_t read_size) {
  const std::size_t cores = platform::UsableCores();
  // Two pieces in hand for every thread the team may have.
  PieceTeam team(file, read_size, 2 * cores);
  OpenTeam open{&team, &file, file.SameFileName()};
  Board& board = Board::Get();
  const bool shared = !open.same_file_name.empty();
  if (shared) board.Add(open);
  team.Work(file);
  if (shared) board.Remove(open);
  // Left before the end: the pieces not read have no result.
  if (ScanStopAsked()) throw PassStopped();
  return team.TakeResult();
}

}  // namespace tarvelo
