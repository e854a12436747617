/*
 * Turns a named file into its TitleResult. The ScanTitle overloads all go through ScanNamedFile,
 * which opens the file and puts its name on errors that lack one. ScanOpenFile then scans it in
 * pieces or feeds it to a TitleScanner block by block.
 */
#include "index/scan_title.h"

#include <string>
#include <utility>

#include "index/errors.h"
#include "index/piece_scan.h"
#include "index/platform.h"
#include "index/scan_pass.h"

namespace tarvelo {

namespace {

// Reads the open file front to back through one buffer per thread, reused
// for every file that thread scans.
TitleResult ScanOpenFile(platform::ScanFile& file, std::string&& text_buffer) {
  // Pieces are used only when all three hold; a big file on one core is read front to back
  // instead.
  if (file.Size() >= kPieceScanMinSize && platform::kReadsAt && platform::UsableCores() > 1) {
    TitleResult result = ScanFileInPieces(file, kScanReadSize);
    file.Close();
    return result;
  }
  const ScanReadBuffer read_buffer;
  char* const buffer = read_buffer.get();
  TitleScanner scanner(kMaxLineLength, std::move(text_buffer));
  for (;;) {
    const std::size_t n = file.Read(buffer, kScanReadSize);
    // Feed returning false ends the loop too, so the rest of the file may stay unread.
    if (n == 0 || !scanner.Feed(buffer, n)) break;
    if (ScanStopAsked()) throw PassStopped();
  }
  file.Close();
  return scanner.TakeResult();
}

template <typename... Where>
TitleResult ScanNamedFile(std::string&& text_buffer, const std::string& name,
                          const Where&... where) {
  try {
    platform::ScanFile file(where..., name);
    return ScanOpenFile(file, std::move(text_buffer));
  } catch (Error& error) {
    if (error.FileName().empty()) error.SetFileName(name);
    throw;
  }
}

}  // namespace

TitleResult ScanTitle(const std::string& name) { return ScanNamedFile({}, name); }

TitleResult ScanTitle(const Folder& folder, const std::string& name) {
  return ScanNamedFile({}, name, folder);
}

void ScanTitle(const Folder& folder, const std::string& name, TitleResult& result) {
  // Taken out first, since resetting result would otherwise drop the memory meant for reuse.
  std::string buffer = std::move(result.text);
  result = TitleResult{};
  result = ScanNamedFile(std::move(buffer), name, folder);
}

}  // namespace tarvelo
