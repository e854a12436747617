#include "index/index_document.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <system_error>
#include <condition_variable>
#include <mutex>

#include "index/errors.h"
#include "index/folder.h"
#include "index/link_line.h"
#include "index/piece_scan.h"
#include "index/platform.h"
#include "index/scan_title.h"

namespace tarvelo {
namespace {

void CutAtNul(std::string& line) {
  const std::size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
}

// The line of one name as the list stores it, or the error that ends the
// pass at that name; the scan goes into title, whose memory a thread uses
// again for every file it scans.
std::string FinishedLine(const Folder& folder, std::string_view path_prefix,
                         const std::string& name, TitleResult& title) {
  ScanTitle(folder, name, title);
  return StoredLinkLine(path_prefix, name, title);
}

// Lines handed to the observer at a time.
constexpr std::size_t kBatchSize = 4096;

// A pass over at most this many names runs on the calling thread alone.
constexpr std::size_t kInlinePassNames = 1;

// One name's outcome, written by the worker that scanned it.
struct Slot {
  std::string line;
  std::exception_ptr error;
  std::atomic<bool> ready{false};
};

}  // namespace

void IndexDocument::AppendLine(std::string line) {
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
  if (position < 0 || static_cast<unsigned long long>(position) >= lines_.size()) return;
  const auto index = static_cast<std::size_t>(position);
  if (observer_) observer_->BeginRemove(index, 1);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  if (observer_) observer_->EndRemove();
}

void IndexDocument::MakeIndexPass(const std::vector<std::string>& file_names,
                                  std::string_view folder_text, bool full_path) {
  if (file_names.empty()) return;
  const Folder here(".");
  MakeIndexPass(file_names, here, folder_text, full_path);
}

void IndexDocument::MakeIndexPass(std::span<const std::string> file_names, const Folder& folder,
                                  std::string_view folder_text, bool full_path) {
  const std::size_t count = file_names.size();
  if (count == 0) return;
  const std::string prefix = PathPrefix(folder_text, full_path);
  // No more workers than files may be open at once: each holds one.
  const std::size_t threads = std::min<std::size_t>(
      {platform::UsableCores(), count, platform::FreeDescriptors()});
  if (threads > 1) platform::PrepareWorkerThreads();
  std::vector<std::string> batch;
  batch.reserve(std::min(count, kBatchSize));

  if (count <= kInlinePassNames || threads <= 1) {
    TitleResult title;
    for (const std::string& name : file_names) {
      try {
        batch.push_back(FinishedLine(folder, prefix, name, title));
      } catch (...) {
        AppendBatch(batch);
        throw;
      }
      if (batch.size() >= kBatchSize) AppendBatch(batch);
    }
    AppendBatch(batch);
    return;
  }

  // Workers take names in list order by a shared counter and store each
  // finished line in its slot; this thread appends the slots in list order.
  // The first failing slot ends the pass: the workers take no name past it,
  // and every name before it has been taken, so its line will come.
  std::unique_ptr<Slot[]> slots(new Slot[count]);
  std::atomic<std::size_t> next{0};
  // The slot the appending thread sleeps on, if any; a condition variable
  // rather than an atomic wait, which some C++ run times can fail to wake.
  constexpr std::size_t kNobody = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> waiting_for{kNobody};
  std::mutex wake_mutex;
  std::condition_variable wake;
  std::atomic<std::size_t> stop_at{std::numeric_limits<std::size_t>::max()};

  // Takes the next name and stores its outcome; false when none is left.
  auto take_one = [&](TitleResult& title) -> bool {
    {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count || i > stop_at.load(std::memory_order_acquire)) return false;
      Slot& slot = slots[i];
      try {
        slot.line = FinishedLine(folder, prefix, file_names[i], title);
      } catch (...) {
        slot.error = std::current_exception();
        std::size_t seen = stop_at.load(std::memory_order_relaxed);
        while (i < seen && !stop_at.compare_exchange_weak(seen, i, std::memory_order_acq_rel)) {
        }
      }
      slot.ready.store(true);
      if (waiting_for.load() == i) {
        // The appending thread may be about to sleep on this slot: taking
        // the mutex orders this wake-up after its last look at the slot.
        { std::lock_guard<std::mutex> lock(wake_mutex); }
        wake.notify_one();
      }
    }
    return true;
  };
  auto work = [&]() {
    TitleResult title;
    while (take_one(title)) {
    }
  };

  // Stops and joins the workers on every way out of this function.
  struct Crew {
    std::atomic<std::size_t>& stop_at;
    std::vector<platform::WorkerThread> threads;
    ~Crew() {
      stop_at.store(0, std::memory_order_release);
      for (platform::WorkerThread& t : threads) t.join();
    }
  } crew{stop_at, {}};
  crew.threads.reserve(threads);
  // Each worker opens and closes its files in a descriptor table of its
  // own: with one table, every open and close of every worker takes the
  // same lock. The calling thread keeps the process's table.
  // A worker with no name left helps the scans of big files in pieces.
  auto worker = [&work, &folder]() {
    platform::UseOwnDescriptorTable(folder);
    work();
    HelpPieceScans();
  };
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      crew.threads.emplace_back(std::function<void()>(worker));
    } catch (const std::system_error&) {
      break;  // go on with the threads there are
    }
  }
  if (crew.threads.empty()) work();

  TitleResult own_title;
  for (std::size_t k = 0; k < count; ++k) {
    Slot& slot = slots[k];
    // While slot k is being scanned, this thread scans the next names
    // itself rather than sleep, as long as there are any.
    while (!slot.ready.load(std::memory_order_acquire) && take_one(own_title)) {
    }
    if (!slot.ready.load(std::memory_order_acquire)) {
      // Sleep until the worker of slot k has stored it. Either this thread
      // sees the slot ready or its worker sees this thread waiting for it.
      waiting_for.store(k);
      std::unique_lock<std::mutex> lock(wake_mutex);
      wake.wait(lock, [&] { return slot.ready.load(); });
      waiting_for.store(kNobody);
    }
    if (slot.error) {
      AppendBatch(batch);
      std::rethrow_exception(slot.error);
    }
    batch.push_back(std::move(slot.line));
    if (batch.size() >= kBatchSize) AppendBatch(batch);
  }
  AppendBatch(batch);
}

}  // namespace tarvelo
