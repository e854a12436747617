#include "index/folder_page.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "index/errors.h"
#include "index/file_listing.h"
#include "index/folder.h"
#include "index/index_document.h"
#include "index/index_file.h"
#include "index/platform.h"

namespace tarvelo {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AppendLine(std::string& content, std::string_view line) {
  content += line;
  content += kLineEnd;
}

void AppendHeader(std::string& content) {
  for (std::string_view line : kHeaderLines) AppendLine(content, line);
}

// The listed names, each scanned once by one of the workers, as soon as the
// listing hands it over. Names get numbers in the order of the folder; the
// worker of a number stores its outcome in that number's slot, and the
// thread that makes the page takes the slots in list order.
class Scans {
 public:
  Scans(std::size_t threads, const Folder& folder, std::string_view prefix)
      : folder_(folder), prefix_(prefix), chunks_(kMaxChunks) {
    workers_.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      try {
        workers_.emplace_back([this] {
          // A descriptor table of its own, as the pass's workers have.
          platform::UseOwnDescriptorTable();
          {
            std::lock_guard<std::mutex> lock(mutex_);
            ++started_;
          }
          more_work_.notify_all();
          Work();
        });
      } catch (const std::system_error&) {
        break;  // go on with the threads there are
      }
    }
    // Each table is a copy of the process's as the worker takes it: wait
    // for all, so that none holds a copy of the listing's descriptor, which
    // would count against the descriptor limit in that table for good.
    std::unique_lock<std::mutex> lock(mutex_);
    more_work_.wait(lock, [&] { return started_ == workers_.size(); });
  }

  ~Scans() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopping_.store(true, std::memory_order_relaxed);
    more_work_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  Scans(const Scans&) = delete;
  Scans& operator=(const Scans&) = delete;

  bool HaveWorkers() const noexcept { return !workers_.empty(); }

  // Listing thread: a listed name, linked copies times.
  void Add(std::string_view name, std::uint32_t copies) {
    const std::size_t id = count_;
    if ((id >> kChunkBits) >= kMaxChunks) throw EOutOfResources();
    std::unique_ptr<Slot[]>& chunk = chunks_[id >> kChunkBits];
    if (!chunk) chunk.reset(new Slot[kChunkSize]);
    Slot& slot = chunk[id & (kChunkSize - 1)];
    slot.name = Keep(name);
    slot.copies = copies;
    ++count_;
    if (count_ - published_ >= kWorkPiece) Publish();
  }

  // Listing thread: no more names; hands over the last ones.
  void Close() {
    Publish();
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    more_work_.notify_all();
  }

  std::size_t Count() const noexcept { return count_; }
  std::string_view Name(std::size_t id) const { return SlotOf(id).name; }
  std::uint32_t Copies(std::size_t id) const { return SlotOf(id).copies; }

  // The scan of name id: done here when no worker has taken it yet, else
  // waited for; its line as the list stores it. Raises the error of the
  // scan or of the line.
  std::string Take(std::size_t id) {
    Slot& slot = SlotOf(id);
    if (Claim(slot)) {
      std::string name;
      Scan(slot, name);
    } else if (slot.state.load(std::memory_order_acquire) != kDone) {
      // Either this thread sees the slot done or its worker sees this
      // thread waiting for it.
      waiting_for_.store(id);
      std::unique_lock<std::mutex> lock(done_mutex_);
      done_.wait(lock, [&] { return slot.state.load() == kDone; });
      waiting_for_.store(kNobody);
    }
    if (!slot.outcome) return StoredLinkLine(prefix_, slot.name, TitleResult{});
    if (slot.outcome->error) std::rethrow_exception(slot.outcome->error);
    std::string line = std::move(slot.outcome->line);
    slot.outcome.reset();
    return line;
  }

 private:
  // What a scan gives beyond "no title": kept only when there is some. A
  // line without title is made when it is taken, from the name alone.
  struct Outcome {
    std::string line;
    std::exception_ptr error;
  };
  // A slot's scan: not taken, taken by a worker or by the page's thread,
  // done.
  static constexpr std::uint8_t kFree = 0;
  static constexpr std::uint8_t kTaken = 1;
  static constexpr std::uint8_t kDone = 2;
  struct Slot {
    std::string_view name;
    std::unique_ptr<Outcome> outcome;
    std::uint32_t copies = 0;
    std::atomic<std::uint8_t> state{kFree};
  };

  static bool Claim(Slot& slot) {
    std::uint8_t expected = kFree;
    return slot.state.load(std::memory_order_relaxed) == kFree &&
           slot.state.compare_exchange_strong(expected, kTaken);
  }

  // Scans the claimed slot's file and stores the outcome.
  void Scan(Slot& slot, std::string& name) {
    try {
      name.assign(slot.name);
      const TitleResult title = ScanTitle(folder_, name);
      if (title.found) {
        slot.outcome.reset(new Outcome{StoredLinkLine(prefix_, name, title), nullptr});
      }
    } catch (...) {
      slot.outcome.reset(new Outcome{std::string(), std::current_exception()});
    }
    // Sequentially consistent, like the page thread's store of waiting_for_:
    // one of the two sees the other's.
    slot.state.store(kDone);
  }

  static constexpr std::size_t kChunkBits = 12;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kMaxChunks = std::size_t{1} << 18;  // a billion names
  static constexpr std::size_t kWorkPiece = 16;  // names a worker takes at a time
  static constexpr std::size_t kNameBlock = std::size_t{1} << 20;
  static constexpr std::size_t kNobody = std::numeric_limits<std::size_t>::max();

  Slot& SlotOf(std::size_t id) const {
    return chunks_[id >> kChunkBits][id & (kChunkSize - 1)];
  }

  // The bytes of the names, end to end in blocks that never move.
  std::string_view Keep(std::string_view name) {
    if (name_blocks_.empty() || name.size() > name_room_) {
      const std::size_t size = std::max(kNameBlock, name.size());
      name_blocks_.emplace_back(new char[size]);
      name_next_ = name_blocks_.back().get();
      name_room_ = size;
    }
    char* const at = name_next_;
    std::memcpy(at, name.data(), name.size());
    name_next_ += name.size();
    name_room_ -= name.size();
    return std::string_view(at, name.size());
  }

  void Publish() {
    std::lock_guard<std::mutex> lock(mutex_);
    // One name at a time while there are few, so that a handful of big
    // files spread over the workers; more at a time once there are many.
    const std::size_t piece =
        std::clamp<std::size_t>(count_ / (4 * workers_.size() + 1), 1, kWorkPiece);
    while (published_ < count_) {
      const std::size_t end = std::min(count_, published_ + piece);
      pieces_.push_back(Piece{published_, end});
      published_ = end;
    }
    more_work_.notify_all();
  }

  struct Piece {
    std::size_t first;
    std::size_t end;
  };

  void Work() {
    std::string name;
    for (;;) {
      Piece piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        more_work_.wait(lock, [&] { return stop_ || closed_ || next_piece_ < pieces_.size(); });
        if (stop_ || next_piece_ >= pieces_.size()) return;
        piece = pieces_[next_piece_++];
      }
      for (std::size_t id = piece.first; id < piece.end; ++id) {
        if (stopping_.load(std::memory_order_relaxed)) return;
        Slot& slot = SlotOf(id);
        if (!Claim(slot)) continue;  // the page's thread came first
        Scan(slot, name);
        if (waiting_for_.load() == id) {
          // The page's thread may be about to sleep on this slot: taking
          // the mutex orders this wake-up after its last look at the slot.
          { std::lock_guard<std::mutex> lock(done_mutex_); }
          done_.notify_one();
        }
      }
    }
  }

  const Folder& folder_;
  const std::string prefix_;

  // Written by the listing thread only; read by the others for numbers
  // handed over under mutex_.
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  char* name_next_ = nullptr;
  std::size_t name_room_ = 0;
  std::size_t count_ = 0;
  std::size_t published_ = 0;

  std::mutex mutex_;
  std::condition_variable more_work_;
  std::vector<Piece> pieces_;
  std::size_t next_piece_ = 0;
  bool closed_ = false;
  bool stop_ = false;
  std::size_t started_ = 0;  // workers that have their own table
  std::atomic<bool> stopping_{false};

  std::atomic<std::size_t> waiting_for_{kNobody};
  std::mutex done_mutex_;
  std::condition_variable done_;

  std::vector<std::thread> workers_;
};

// One thread: the listing, then each name scanned in list order.
std::string ContentOnOneThread(const Folder& folder, std::string_view mask,
                               const std::string& prefix) {
  const std::vector<std::string> names = ListFiles(folder, mask);
  std::string content;
  AppendHeader(content);
  for (const std::string& name : names) {
    AppendLine(content, StoredLinkLine(prefix, name, ScanTitle(folder, name)));
  }
  AppendLine(content, kFooterLine);
  return content;
}

}  // namespace

std::string FolderPageContent(const Folder& folder, std::string_view mask,
                              std::string_view folder_text, bool full_path) {
  const std::string prefix = PathPrefix(folder_text, full_path);
  // No more workers than files may be open at once: each holds one.
  const std::size_t threads =
      std::min<std::size_t>(platform::UsableCores(), platform::FreeDescriptors());
  if (threads <= 1) return ContentOnOneThread(folder, mask, prefix);
  platform::PrepareWorkerThreads();
  Scans scans(threads, folder, prefix);
  if (!scans.HaveWorkers()) return ContentOnOneThread(folder, mask, prefix);

  // The listing: the names that ListFiles would give, each once, with the
  // number of patterns of mask it matches (ListFiles lists it that often).
  const std::vector<std::string> patterns = SplitMask(mask);
  const bool every_name = patterns.size() == 1 && patterns[0] == "*.*";
  std::size_t name_bytes = 0;
  platform::ReadFolderInBatches(folder, [&](std::vector<platform::FolderEntry>& batch) {
    for (const platform::FolderEntry& entry : batch) {
      if (entry.kind != platform::EntryKind::kFile || entry.name.empty() || entry.hidden) {
        continue;
      }
      std::uint32_t copies = 1;
      if (!every_name) {
        copies = 0;
        for (const std::string& pattern : patterns) copies += MatchesPattern(pattern, entry.name);
        if (copies == 0) continue;
      }
      scans.Add(entry.name, copies);
      name_bytes += copies * entry.name.size();
    }
  });
  scans.Close();

  const std::size_t count = scans.Count();
  if (count > kMaxSortedNames) throw EOutOfResources();
  const std::vector<std::uint32_t> order =
      SortedOrder(count, [&scans](std::size_t id) { return scans.Name(id); });

  std::string content;
  // Room for lines without titles, each name twice in its line.
  content.reserve(128 + 2 * name_bytes + count * (32 + prefix.size()));
  AppendHeader(content);
  for (const std::uint32_t id : order) {
    const std::string line = scans.Take(id);
    for (std::uint32_t copy = scans.Copies(id); copy > 0; --copy) AppendLine(content, line);
  }
  AppendLine(content, kFooterLine);
  return content;
}

}  // namespace tarvelo
