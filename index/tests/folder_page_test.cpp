// FolderPageContent, which scans while the folder is still being listed,
// against the plain way: ListFiles, then MakeIndexPass on a new document,
// then the footer line and IndexFileContent. Both must give the same bytes
// or the same error, over folders of many files with failures among them.
#include "index/folder_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "index/errors.h"
#include "index/file_listing.h"
#include "index/folder.h"
#include "index/index_document.h"
#include "index/index_file.h"
#include "index/tests/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tarvelo {
namespace {

using testing::ScopedCurrentFolder;
using testing::TempFolder;
using testing::WriteBytes;

// The page's bytes, or the kind and text of the error that ended it.
template <typename Make>
std::string Outcome(Make make) {
  try {
    return "page:" + make();
  } catch (const std::exception& e) {
    return std::string("error:") + typeid(e).name() + ":" + e.what();
  }
}

std::string PlainPage(const std::string& path, const std::string& mask, bool full_path) {
  const Folder folder(path);
  const std::vector<std::string> names = ListFiles(folder, mask);
  IndexDocument document;
  document.AppendHeaderLines();
  document.MakeIndexPass(names, folder, path, full_path);
  document.AppendLine(std::string(kFooterLine));
  return IndexFileContent(document.Lines());
}

struct PageCase {
  const char* label;
  std::size_t files;
  const char* mask;
  bool full_path;
  // Sorted positions (among the pages) given a fault: 'h' a title that
  // runs past the line limit, 'l' a file locked by another open file
  // (POSIX), 'n' no title at all.
  std::vector<std::pair<std::size_t, char>> faults;
  bool fails;
};

class FolderPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(FolderPage, SameAsListingThenPass) {
  const PageCase& c = GetParam();
  TempFolder folder;
  ScopedCurrentFolder here(folder.path());
#ifndef _WIN32
  std::vector<int> locks;
#endif
  for (std::size_t i = 0; i < c.files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%05zu.htm", i % 2 ? "Page-" : "page-", i);
    std::string bytes = "<html><title>Page " + std::to_string(i) + "</title>" +
                        std::string(i % 5 * 300, 'x');
    char kind = 0;
    for (const auto& [position, k] : c.faults)
      if (position == i) kind = k;
    if (kind == 'h') bytes = "<TITLE>" + std::string(kMaxLineLength + 10, 'a');
    if (kind == 'n') bytes = "no title here";
    WriteBytes(name, bytes);
#ifndef _WIN32
    if (kind == 'l') {
      const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      locks.push_back(fd);
    }
#endif
  }
  // Entries that no listing takes.
  WriteBytes(".hidden.htm", "<title>hidden</title>");
  testing::MakeFolder(folder / "sub.htm");
  WriteBytes("other.gif", "GIF89a <TITLE>in a picture<");

  const std::string plain = Outcome([&] { return PlainPage(folder.path(), c.mask, c.full_path); });
  const std::string overlapped = Outcome([&] {
    const Folder open(folder.path());
    return FolderPageContent(open, c.mask, folder.path(), c.full_path);
  });
  const std::string joined = Outcome([&] {
    const Folder open(folder.path());
    std::string bytes;
    for (const std::string& piece : FolderPagePieces(open, c.mask, folder.path(), c.full_path))
      bytes += piece;
    return bytes;
  });
  EXPECT_TRUE(joined == overlapped) << c.label << ": the pieces are not the page";
  EXPECT_EQ(plain.rfind(c.fails ? "error:" : "page:", 0), 0u) << plain.substr(0, 200);
  EXPECT_TRUE(plain == overlapped) << c.label << "\n  plain:      " << plain.substr(0, 300)
                                   << "\n  overlapped: " << overlapped.substr(0, 300);
#ifndef _WIN32
  for (int fd : locks) ::close(fd);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderPage,
    ::testing::Values(
        PageCase{"Empty", 0, "*.*", false, {}, false},
        PageCase{"OneFile", 1, "*.*", false, {}, false},
        PageCase{"ManyFiles", 3000, "*.*", false, {{7, 'n'}, {2999, 'n'}}, false},
        PageCase{"FullPath", 500, "*.*", true, {}, false},
        PageCase{"MaskListsSomeTwice", 2000, "*.htm;page-*;*.gif", false, {{4, 'n'}}, false},
        PageCase{"MaskMatchingNothing", 300, "*.txt", false, {}, false},
        PageCase{"RunAwayTitle", 2000, "*.*", false, {{1500, 'h'}}, true},
        PageCase{"RunAwayTitleFirst", 2000, "*.*", false, {{0, 'h'}, {1999, 'h'}}, true}
#ifndef _WIN32
        ,
        // Enough names that the sort and the page are made in several parts
        // (not under Wine, where making 30,000 files takes minutes).
        PageCase{"ManyPieces", 30000, "*.*", true, {{12000, 'n'}, {29999, 'n'}}, false},
        PageCase{"RunAwayInALaterPiece", 30000, "*.*", false, {{17000, 'h'}, {29000, 'h'}},
                 true},
        PageCase{"LockedFile", 2000, "*.*", false, {{1234, 'l'}}, true},
        PageCase{"LockedAfterRunAway", 2000, "*.*", false, {{900, 'h'}, {1000, 'l'}}, true},
        PageCase{"RunAwayAfterLocked", 2000, "*.*", false, {{100, 'l'}, {1999, 'h'}}, true},
        PageCase{"LockedTwiceListed", 1000, "*.htm;*.htm", false, {{500, 'l'}}, true},
        PageCase{"LockedFirstPieceRunAwayLast", 30000, "*.*", false, {{10, 'l'}, {25000, 'h'}},
                 true},
        PageCase{"RunAwayBeforeLockedPieces", 30000, "*.*", false, {{9000, 'h'}, {21000, 'l'}},
                 true}
#endif
        ),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.label); });

// A folder that can't be listed gives the listing's error, as the plain way.
TEST(FolderPageListing, FolderThatCannotBeReadGivesTheListingsError) {
  TempFolder folder;
  const std::string missing = folder / "missing";
  const std::string plain = Outcome([&] { return PlainPage(missing, "*.*", false); });
  const std::string overlapped = Outcome([&] {
    const Folder open(missing);
    return FolderPageContent(open, "*.*", missing, false);
  });
  EXPECT_EQ(plain.rfind("error:", 0), 0u);
  EXPECT_EQ(plain, overlapped);
}

}  // namespace
}  // namespace tarvelo
