// IndexLines, the one document: an ordered list of 8-bit HTML lines, and the
// operations that change it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/link_line.h"
#include "index/title_scanner.h"

namespace tarvelo {

class Folder;
class ScanPool;

inline constexpr std::string_view kHeaderLines[3] = {
    "<HTML>",
    "<HEAD><TITLE>Index created with Tarvelo</TITLE></HEAD>",
    "<BODY>",
};
inline constexpr std::string_view kFooterLine = "</BODY></HTML>";

class IndexDocument {
 public:
  // Told of every change, before and after it, so that a view can follow
  // the lines without holding a copy.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void BeginInsert(std::size_t first, std::size_t count) = 0;
    virtual void EndInsert() = 0;
    virtual void BeginRemove(std::size_t first, std::size_t count) = 0;
    virtual void EndRemove() = 0;
  };

  void SetObserver(Observer* observer) noexcept { observer_ = observer; }

  const std::vector<std::string>& Lines() const noexcept { return lines_; }
  std::size_t Count() const noexcept { return lines_.size(); }

  // Appends one line, cut at its first NUL byte. Raises EOutOfResources
  // ("Unable to insert a line") for a line longer than kMaxLineLength.
  void AppendLine(std::string line);

  // Appends lines in order, each cut at its first NUL byte, with one notice
  // to the observer. A line longer than kMaxLineLength raises
  // EOutOfResources; the lines before it are appended.
  void AppendLines(std::vector<std::string> lines);

  // Appends the three header lines at the end, whatever the list holds.
  void AppendHeaderLines();

  // Removes every line, then appends the header lines.
  void ClearIndexLines();

  // Removes the line at position; a position that names no line (such as -1
  // for "no row selected") changes nothing.
  void DeleteIndexLine(long long position);

  // Appends one link line per name, in order, scanning each file (by bare
  // name, relative to the current folder, opened once for the pass) for its
  // title. Files may be
  // scanned on several threads; the outcome is that of one thread: when the
  // scan of name k fails, the lines of the names before k stay, none after,
  // and the error of the first failing name in list order is raised.
  void MakeIndexPass(const std::vector<std::string>& file_names,
                     std::string_view folder_text, bool full_path);

  // The same over the files of an open folder: every scan is relative to it,
  // whatever the current folder is or the folder's path names meanwhile.
  // folder_text is used only with full_path.
  void MakeIndexPass(std::span<const std::string> file_names, const Folder& folder,
                     std::string_view folder_text, bool full_path);

  // Hands over every line, leaving the list empty (no observer is told).
  std::vector<std::string> TakeLines() noexcept { return std::exchange(lines_, {}); }

 private:
  void AppendBatch(std::vector<std::string>& batch);

  std::vector<std::string> lines_;
  Observer* observer_ = nullptr;
};

// The lines MakeIndexPass makes for file_names, scanned by pool's workers
// relative to folder, handed to take in list order, a batch at a time
// (take may move them out): batches of thousands, or, when eager, also
// whatever is made before this thread waits for a line or scans one
// itself, so that a slow file holds back no line made before it. When the
// scan of a name fails, the lines before it are handed over and its error
// is raised; after pool.Stop, PassStopped.
void MakeIndexLines(ScanPool& pool, std::span<const std::string> file_names,
                    const Folder& folder, std::string_view folder_text, bool full_path,
                    const std::function<void(std::vector<std::string>&)>& take, bool eager);

}  // namespace tarvelo
