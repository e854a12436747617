// TEMPORARY: a one-thread stand-in for the scan pass engine, so that its
// callers build and run until the engine itself is merged. Every task runs
// on the thread in RunTasks, every name is scanned by its taker.
#include <utility>

#include "index/errors.h"
#include "index/folder.h"
#include "index/link_line.h"
#include "index/scan_pass.h"
#include "index/scan_title.h"

namespace tarvelo {

struct PoolWorker {};

struct FolderScan::Slot {};

// Add keeps the two vectors in step: a name's id is its index in both, starting at 0.
struct FolderScan::Blocks {
  std::vector<std::string> names;
  std::vector<std::uint32_t> copies;
};

std::size_t ScanPool::DefaultThreads() noexcept { return 0; }

ScanPool::ScanPool(Options options) : options_(options) {}

ScanPool::~ScanPool() = default;

// RunTasks reads the flag before taking each task, so a task already running isn't cut off here.
void ScanPool::Stop() noexcept { stopped_.store(true); }

void ScanPool::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

void ScanPool::RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      // Held only while a task is taken off the queue: the task runs unlocked because it may call
      // Post, which locks the same non-recursive mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty() || Stopped()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Later tasks still run after an error; the first one is kept and raised once the loop ends.
      if (!task_error_) task_error_ = std::current_exception();
    }
  }
  if (task_error_) std::rethrow_exception(task_error_);
}

FolderScan::FolderScan(ScanPool& pool, const Folder& folder, std::string_view path_prefix)
    : pool_(pool), folder_(folder), prefix_(path_prefix), chunks_(nullptr, [](Slot**) {}),
      names_(std::make_unique<Blocks>()) {}

FolderScan::~FolderScan() = default;

void FolderScan::Add(std::string_view name, std::uint32_t copies) {
  names_->names.emplace_back(name);
  names_->copies.push_back(copies);
  ++count_;
}

void FolderScan::Close() { closed_ = true; }

std::string_view FolderScan::Name(std::size_t id) const noexcept { return names_->names[id]; }

std::uint32_t FolderScan::Copies(std::size_t id) const noexcept { return names_->copies[id]; }

// Scans anew on every call; line is cleared only after the scan, so a scan error leaves it as it
// was.
void FolderScan::TakeLine(std::size_t id, std::string& line) {
  const std::string& name = names_->names[id];
  try {
    ScanTitle(folder_, name, own_title_);
  } catch (Error& error) {
    if (error.FileName().empty()) error.SetFileName(name);
    throw;
  }
  line.clear();
  AppendStoredLinkLine(line, prefix_, name, own_title_);
}

// The line is finished before out is touched, so a scan that raises adds nothing. With copies 3,
// one scan gives the line and its end three times.
void FolderScan::AppendLines(std::size_t id, std::string& out, std::string_view line_end) {
  std::string line;
  TakeLine(id, line);
  for (std::uint32_t copy = 0; copy < names_->copies[id]; ++copy) {
    out += line;
    out += line_end;
  }
}

}  // namespace tarvelo
