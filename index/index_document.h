// IndexLines, the one document: an ordered list of 8-bit HTML lines, and the
// operations that change it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/title_scanner.h"

namespace tarvelo {

class Folder;

inline constexpr std::string_view kHeaderLines[3] = {
    "<HTML>",
    "<HEAD><TITLE>Index created with Tarvelo</TITLE></HEAD>",
    "<BODY>",
};
inline constexpr std::string_view kFooterLine = "</BODY></HTML>";

// The text put before a file name in a link target: empty without full path;
// with it, the folder, plus the separator unless the folder is a root (which
// already ends in one).
std::string PathPrefix(std::string_view folder_text, bool full_path);

// The link target for a name: prefix and name, with the bytes that would end
// the attribute, open a tag, cut the address or be read in another code page
// written as %XX (bytes below 0x20, 0x7F and above, '"', '<', '>', '#', '%',
// '?'), and those a browser would drop or read otherwise: an '&' followed by
// an ASCII letter, digit or '#' (a character reference), a blank that is the
// target's first or last byte, and on POSIX systems every '\\' and ':' (a
// separator, a host, a scheme). Other blanks and '&' pass unchanged. On
// Windows bytes above 127, '\\' and ':' pass unchanged too: names and page
// share the ANSI code page there, and no name holds a '\\' or a ':'.
std::string LinkTarget(std::string_view path_prefix, std::string_view file_name);

// The line that links one file: the title form when title.found, else the
// name form (link text the file name, with '<' and '>' as &lt; and &gt;, an
// '&' that could start a character reference as &amp;). In the title form
// the title is taken up to its first NUL; every '<' of it is written &lt;
// but the one that closed its last capture, which opens "</A>"; a title cut
// at a NUL or whose capture ran to the end of data is closed by the line.
std::string LinkLine(std::string_view path_prefix, std::string_view file_name,
                     const TitleResult& title);

// The link line of a scanned file as the list stores it: cut at its first
// NUL. Raises EOutOfResources ("Unable to insert a line") where the list
// would refuse it.
std::string StoredLinkLine(std::string_view path_prefix, std::string_view file_name,
                           const TitleResult& title);

// StoredLinkLine appended to out; out is as it was when it raises.
void AppendStoredLinkLine(std::string& out, std::string_view path_prefix,
                          std::string_view file_name, const TitleResult& title);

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

}  // namespace tarvelo
