// A big file's title scan in pieces on several threads: each piece is read
// and scanned on its own, as if the scan began there in the seek state; the
// pieces are then joined in file order, and where the scan of the pieces
// before one left another state, the start of that piece is scanned again
// from that state until the two scans are bound to agree. The result is
// that of one scan from the front to the end of data.
#pragma once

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
// at an offset and more than one core is there. Smaller big files come
// several at a time, and then the pieces lose: eight 64 MiB files took
// 36 ms in pieces against 13 ms front to back on 15 cores (eight readers
// already use the memory's bandwidth), while one 512 MiB file took 20 ms
// against 39 ms.
inline constexpr std::uint64_t kPieceScanMinSize = std::uint64_t{256} << 20;
inline constexpr std::size_t kPieceSize = std::size_t{1} << 18;

// Scans an open file of file.Size() bytes in pieces of kPieceSize on the
// calling thread and helper threads, each piece read with ReadAt in the
// same 128 KiB steps as ScanTitle reads. Raises the read error where a
// front-to-back reading would meet it: the first failing step before the
// end of data; an error past the end of data is never raised. With no
// helper to be had, this thread reads the pieces alone, in order.
TitleResult ScanFileInPieces(platform::ScanFile& file, std::size_t read_size);

}  // namespace tarvelo
