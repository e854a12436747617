/*
 * Keeps the document's lines and makes link lines from file names. Lines are added only through
 * AppendBatch, which puts the observer's notices around each insertion. A pass hands its names to
 * a scan pool, then takes the finished lines back in list order on the calling thread and appends
 * them in batches. The workers therefore never touch the list, and a failing name leaves exactly
 * the lines of the names before it.
 */
#include "index/index_document.h"

#include <algorithm>
#include <iterator>

#include "index/errors.h"
#include "index/folder.h"
#include "index/link_line.h"
#include "index/scan_pass.h"

namespace tarvelo {
namespace {

void CutAtNul(std::string& line) {
  const std::size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
}

// Lines handed to the observer at a time.
constexpr std::size_t kBatchSize = 4096;

}  // namespace

void IndexDocument::AppendLine(std::string line) {
  // Cut before measuring, so a long line with an early NUL byte can still fit; one that doesn't is
  // refused before the list or the observer is touched.
  CutAtNul(line);
  if (line.size() > kMaxLineLength) throw EOutOfResources();
  std::vector<std::string> batch;
  batch.push_back(std::move(line));
  AppendBatch(batch);
}

void IndexDocument::AppendLines(std::vector<std::string> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CutAtNul(lines[i]);
    if (lines[i].size() > kMaxLineLength) {
      lines.resize(i);
      AppendBatch(lines);
      throw EOutOfResources();
    }
  }
  AppendBatch(lines);
}

void IndexDocument::AppendBatch(std::vector<std::string>& batch) {
  if (batch.empty()) return;
  const std::size_t first = lines_.size();
  // Doubling keeps one-line appends from reallocating each time: a full list of 4096 lines that
  // gets one more reserves room for 8192, not 4097.
  const std::size_t needed = first + batch.size();
  // Room first, so that nothing can fail between BeginInsert and EndInsert.
  if (lines_.capacity() < needed) lines_.reserve(std::max(needed, 2 * lines_.capacity()));
  if (observer_) observer_->BeginInsert(first, batch.size());
  lines_.insert(lines_.end(), std::make_move_iterator(batch.begin()),
                std::make_move_iterator(batch.end()));
  batch.clear();
  if (observer_) observer_->EndInsert();
}

void IndexDocument::AppendHeaderLines() {
  std::vector<std::string> batch(std::begin(kHeaderLines), std::end(kHeaderLines));
  AppendBatch(batch);
}

void IndexDocument::ClearIndexLines() {
  if (!lines_.empty()) {
    if (observer_) observer_->BeginRemove(0, lines_.size());
    lines_.clear();
    if (observer_) observer_->EndRemove();
  }
  AppendHeaderLines();
}

void IndexDocument::DeleteIndexLine(long long position) {
  // With 5 lines, positions 0 to 4 go on; -1 and 5 return without a notice.
  if (position < 0 || static_cast<unsigned long long>(position) >= lines_.size()) return;
  const auto index = static_cast<std::size_t>(position);
  if (observer_) observer_->BeginRemove(index, 1);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  if (observer_) observer_->EndRemove();
}

void IndexDocument::MakeIndexPass(const std::vector<std::string>& file_names,
                                  std::string_view folder_text, bool full_path) {
  // Returns before opening the current folder, so an empty list can't fail on it.
  if (file_names.empty()) return;
  const Folder here(".");
  MakeIndexPass(file_names, here, folder_text, full_path);
}

void IndexDocument::MakeIndexPass(std::span<const std::string> file_names, const Folder& folder,
                                  std::string_view folder_text, bool full_path) {
  if (file_names.empty()) return;
  // One name is scanned here; more are spread over the workers.
  const std::size_t threads = file_names.size() > 1 ? ScanPool::DefaultThreads() : 0;
  // The calling thread scans too, so 3 names get at most 2 workers. The subtraction can't wrap, as
  // an empty list has already returned.
  ScanPool pool(ScanPool::Options{std::min(threads, file_names.size() - 1), &folder});
  MakeIndexLines(pool, file_names, folder, folder_text, full_path,
                 [this](std::vector<std::string>& batch) { AppendBatch(batch); }, false);
}

void MakeIndexLines(ScanPool& pool, std::span<const std::string> file_names,
                    const Folder& folder, std::string_view folder_text, bool full_path,
                    const std::function<void(std::vector<std::string>&)>& take, bool eager) {
  const std::string prefix = PathPrefix(folder_text, full_path);
  FolderScan scan(pool, folder, prefix);
  // Names are added once each in list order, duplicates included, so k below serves as both list
  // position and scan number.
  for (const std::string& name : file_names) scan.Add(name);
  scan.Close();
  std::vector<std::string> batch;
  for (std::size_t k = 0; k < file_names.size(); ++k) {
    // Eager: what is made is handed over before this thread waits for a
    // line or scans one itself, which may take long.
    if (!batch.empty() && (batch.size() >= kBatchSize || (eager && !scan.Done(k)))) {
      take(batch);
      // Needed even after take, which may leave the lines in place; they would otherwise be handed
      // over twice.
      batch.clear();
    }
    std::string line;
    try {
      scan.TakeLine(k, line);
    } catch (...) {
      // The failing name's line isn't in the batch yet, so only earlier lines go out before the
      // error.
      if (!batch.empty()) take(batch);
      throw;
    }
    batch.push_back(std::move(line));
  }
  // The remainder: 10000 names without eager arrive as 4096, 4096 and 1808 lines.
  if (!batch.empty()) take(batch);
}

}  // namespace tarvelo
