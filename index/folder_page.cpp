#include "index/folder_page.h"

#include <vector>

#include "index/errors.h"
#include "index/file_listing.h"
#include "index/folder.h"
#include "index/index_document.h"
#include "index/link_line.h"
#include "index/platform.h"
#include "index/scan_pass.h"

namespace tarvelo {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AppendLine(std::string& content, std::string_view line) {
  content += line;
  content += kLineEnd;
}

}  // namespace

std::string FolderPageContent(const Folder& folder, std::string_view mask,
                              std::string_view folder_text, bool full_path) {
  const std::string prefix = PathPrefix(folder_text, full_path);
  // The workers scan the names while this thread still reads the folder;
  // then it sorts them and makes the page, scanning what no worker has
  // taken yet.
  ScanPool pool(ScanPool::Options{ScanPool::DefaultThreads(), &folder});
  FolderScan scan(pool, folder, prefix);
  const FileRule rule(mask);
  std::size_t name_bytes = 0;
  platform::ReadFolderInBatches(folder, [&](std::vector<platform::FolderEntry>& batch) {
    for (const platform::FolderEntry& entry : batch) {
      const std::uint32_t copies = rule.Copies(entry);
      if (copies == 0) continue;
      scan.Add(entry.name, copies);
      name_bytes += copies * entry.name.size();
    }
  });
  scan.Close();

  const std::size_t count = scan.Count();
  const std::vector<std::uint32_t> order =
      SortedOrder(count, [&scan](std::size_t id) { return scan.Name(id); });

  std::string content;
  // Room for lines without titles, each name twice in its line.
  content.reserve(128 + 2 * name_bytes + count * (32 + prefix.size()));
  for (std::string_view line : kHeaderLines) AppendLine(content, line);
  for (const std::uint32_t id : order) scan.AppendLines(id, content, kLineEnd);
  AppendLine(content, kFooterLine);
  return content;
}

}  // namespace tarvelo
