// A big file's title scan in pieces on several threads: each piece is read
// and scanned on its own, as if the scan began there in the seek state; the
// pieces are then joined in file order, and where the scan of the pieces
// before one left another state, the start of that piece is scanned again
// from that state until the two scans are bound to agree (or, where they
// don't within the bytes kept of it, the whole piece is read and scanned
// again from that state). The result is that of one scan from the front to
// the end of data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/title_scanner.h"

namespace tarvelo {

namespace platform {
class ScanFile;
}

// One piece's scan from the seek state, as if the data began there.
struct PieceScan {
  TitleResult result;  // its captures (at most the limit + 1 bytes)
  int end_state = TitleScanner::kSeekState;
  bool ended = false;  // a 0x1A in the piece ended the data
  std::uint64_t first_capture_at = TitleScanner::kNoCapture;  // in the piece
};

PieceScan ScanPiece(std::string_view piece, std::size_t text_limit = kMaxLineLength);

// Joins the scans of consecutive pieces into the scan of the whole.
class PieceStitcher {
 public:
  explicit PieceStitcher(std::size_t text_limit = kMaxLineLength);

  // Takes the next piece of the data, in order, and ScanPiece's scan of it.
  // Returns false once the data has ended, in this piece or before: no
  // later piece can change the result, and none need be given.
  bool Add(std::string_view piece, const PieceScan& scan);

  // The same for a piece of which only the first bytes, head, are at hand
  // (whole: head is all of the piece's data). Where the scan from the state
  // the data before left does not agree with the piece's own scan within
  // head, nothing is joined and false is returned: the caller then scans
  // the whole piece on from Resume() and gives that scan to AddScanned.
  // Else true, with more as Add returns it.
  bool TryAdd(std::string_view head, bool whole, const PieceScan& scan, bool& more);
  TitleScanner Resume() const;
  bool AddScanned(const TitleScanner& scanner);

  const TitleResult& Result() const noexcept { return result_; }
  TitleResult TakeResult() noexcept { return std::move(result_); }

 private:
  void Merge(const TitleResult& part);

  std::size_t limit_;
  int state_ = TitleScanner::kSeekState;
  bool ended_ = false;
  TitleResult result_;
};

// Files from this size on are scanned in pieces where the system can read
// at an offset and more than one core is there. A file scanned in pieces
// with no helper costs about what a front-to-back reading costs.
inline constexpr std::uint64_t kPieceScanMinSize = std::uint64_t{8} << 20;
// A piece: a whole number of read steps, so that a read error falls in the
// same step as in a front-to-back reading.
inline constexpr std::size_t kPieceSize = std::size_t{1} << 20;

// The read step of every scan: large enough that a system call costs
// little per byte, small enough to stay in the per-core caches while it is
// scanned.
inline constexpr std::size_t kScanReadSize = std::size_t{128} << 10;

// A buffer of kScanReadSize bytes, aligned for the system's copy, for as
// long as this lives. POSIX: the calling thread's own, kept for its life
// and given back to a pool at its end; Windows: one from the pool.
class ScanReadBuffer {
 public:
  ScanReadBuffer();
  ~ScanReadBuffer();
  ScanReadBuffer(const ScanReadBuffer&) = delete;
  ScanReadBuffer& operator=(const ScanReadBuffer&) = delete;
  char* get() const noexcept { return buffer_; }

 private:
  char* buffer_;
};

// The stop of the pass the calling thread works for, from the scope's
// start to its end (scopes nest): once it is set, the thread takes no more
// pieces of a big file and helps no more piece scans, and its own scan of
// a big file, in pieces or front to back, raises PassStopped instead of
// reading on to the end. Without a scope nothing stops a scan.
class ScanStopScope {
 public:
  explicit ScanStopScope(const std::atomic<bool>& stop) noexcept;
  ~ScanStopScope();
  ScanStopScope(const ScanStopScope&) = delete;
  ScanStopScope& operator=(const ScanStopScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// Whether the calling thread's pass has been stopped (see ScanStopScope).
bool ScanStopAsked() noexcept;

// Piece scans get their helpers from threads that have nothing else to
// do: the scan pool's idle workers, and a taker while it waits for a line.
// Such a thread lends itself with HelpPieceScans, which returns when no
// piece scan under way has a piece left that no thread took (true when it
// helped at all). A helper opens the file again for itself
// (ScanFile::OpenSame), so its descriptor table may be its own. Each scan
// that starts counts in PieceScansStarted and wakes the pools' idle
// workers (NotifyPieceScanStarted).
bool HelpPieceScans() noexcept;
std::uint64_t PieceScansStarted() noexcept;

// Scans an open file of file.Size() bytes in pieces of kPieceSize on the
// calling thread and the threads that help (HelpPieceScans), each piece
// read with ReadAt in steps
// of read_size (at most kScanReadSize; kPieceSize a multiple of it), as
// ScanTitle reads. Raises the read error where a front-to-back reading
// would meet it: the first failing step before the end of data; an error
// past the end of data is never raised. With no helper, this thread reads
// the pieces alone, in order.
TitleResult ScanFileInPieces(platform::ScanFile& file, std::size_t read_size);

}  // namespace tarvelo
