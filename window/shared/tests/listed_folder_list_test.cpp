// The folder list built from a listing: rows and the path each opens, on
// paths of both systems.
#include "window/shared/listed_folder_list.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using Names = std::vector<std::string>;

TEST(ListedFolderList, RowsAndThePathsTheyOpen) {
  struct Case {
    std::string folder;
    Names subfolders;
    Names texts;
    int path_rows;
    Names paths;  // of each row, in order
  };
  const Case cases[] = {
      {"/", {"etc", "home"}, {"/", "etc", "home"}, 1, {"/", "/etc", "/home"}},
      {"/srv/www", {"a b"}, {"/", "srv", "www", "a b"}, 3, {"/", "/srv", "/srv/www", "/srv/www/a b"}},
      {"C:\\", {"WINDOWS"}, {"C:\\", "WINDOWS"}, 1, {"C:\\", "C:\\WINDOWS"}},
      {"C:\\WINDOWS\\SYSTEM", {}, {"C:\\", "WINDOWS", "SYSTEM"}, 3,
       {"C:\\", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"}},
      {"\\\\host\\share\\docs", {"old"}, {"\\\\host\\share\\", "docs", "old"}, 2,
       {"\\\\host\\share\\", "\\\\host\\share\\docs", "\\\\host\\share\\docs\\old"}},
  };
  for (const Case& c : cases) {
    const ListedFolderList list(c.folder, c.subfolders);
    Names texts, paths;
    for (const FolderRow& row : list.Rows()) texts.push_back(row.text);
    for (int i = 0; i < static_cast<int>(list.Rows().size()); ++i) paths.push_back(list.RowPath(i));
    EXPECT_EQ(texts, c.texts) << c.folder;
    EXPECT_EQ(list.PathRowCount(), c.path_rows) << c.folder;
    EXPECT_EQ(list.Rows()[static_cast<std::size_t>(list.OwnRow())].picture, FolderPicture::kCurrent)
        << c.folder;
    EXPECT_EQ(paths, c.paths) << c.folder;
    // The own row, and a row that isn't there, open nothing.
    EXPECT_FALSE(list.PathToOpen(list.OwnRow()).has_value()) << c.folder;
    EXPECT_FALSE(list.PathToOpen(static_cast<int>(list.Rows().size())).has_value()) << c.folder;
    EXPECT_EQ(list.RowPath(-1), "") << c.folder;
  }
  // A drive's folder compares with letter case ignored: c:\windows is the
  // folder itself.
  const ListedFolderList windows("C:\\WINDOWS", {});
  EXPECT_EQ(windows.PathToOpen(0), std::optional<std::string>("C:\\"));
}

TEST(ListedFolderList, SubfolderRowsAreIndentedBelowTheOwnRow) {
  const ListedFolderList list("/a/b", {"c", "d"});
  const std::vector<int> levels = {0, 1, 2, 3, 3};
  std::vector<int> seen;
  for (const FolderRow& row : list.Rows()) seen.push_back(row.level);
  EXPECT_EQ(seen, levels);
  EXPECT_EQ(list.Rows()[3].picture, FolderPicture::kClosed);
  EXPECT_EQ(list.Rows()[1].picture, FolderPicture::kOpen);
}

}  // namespace
}  // namespace tarvelo
