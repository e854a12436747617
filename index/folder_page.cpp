#include "index/folder_page.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "index/errors.h"
#include "index/file_listing.h"
#include "index/folder.h"
#include "index/index_document.h"
#include "index/index_file.h"
#include "index/piece_scan.h"
#include "index/platform.h"
#include "index/scan_title.h"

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

// Bytes kept end to end in blocks that never move, for as long as their
// owner lives.
class ByteBlocks {
 public:
  std::string_view Keep(std::string_view bytes) {
    if (bytes.size() > room_) {
      const std::size_t size = std::max(kBlockSize, bytes.size());
      blocks_.emplace_back(new char[size]);
      next_ = blocks_.back().get();
      room_ = size;
    }
    char* const at = next_;
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    next_ += bytes.size();
    room_ -= bytes.size();
    return std::string_view(at, bytes.size());
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
};

// The listed names, each scanned once by one of the workers, as soon as the
// listing hands it over. Names get numbers in the order of the folder; the
// worker of a number stores its outcome in that number's slot, and the
// thread that makes the page takes the slots in list order. A worker keeps
// the lines it makes in blocks of its own, so that the workers don't take
// turns at the allocator's locks for every file.
class Scans {
 public:
  Scans(std::size_t threads, const Folder& folder, std::string_view prefix)
      : folder_(folder), prefix_(prefix),
        // Untouched until used: calloc's memory for a block this size comes
        // straight from the system, already zero.
        chunks_(static_cast<Slot**>(std::calloc(kMaxChunks, sizeof(Slot*)))),
        workers_(threads) {
    if (!chunks_) throw std::bad_alloc();
  }

  ~Scans() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopping_.store(true);
    more_work_.notify_all();
    WakePieceHelpers();
    if (workers_[0].thread.joinable()) workers_[0].thread.join();
    for (std::size_t c = 0; c < kMaxChunks && chunks_[c]; ++c) delete[] chunks_[c];
  }

  Scans(const Scans&) = delete;
  Scans& operator=(const Scans&) = delete;

  // Listing thread: a listed name, linked copies times.
  void Add(std::string_view name, std::uint32_t copies) {
    const std::size_t id = count_;
    if ((id >> kChunkBits) >= kMaxChunks) throw EOutOfResources();
    Slot*& chunk = chunks_[id >> kChunkBits];
    if (!chunk) chunk = new Slot[kChunkSize];
    Slot& slot = chunk[id & (kChunkSize - 1)];
    const std::string_view kept = names_.Keep(name);
    slot.name = kept.data();
    slot.name_size = static_cast<std::uint32_t>(kept.size());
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
  std::string_view Name(std::size_t id) const {
    const Slot& slot = SlotOf(id);
    return std::string_view(slot.name, slot.name_size);
  }

  // Appends the line of name id to content, copies times, each with its
  // line end: the scan done here when no worker has taken it yet, else
  // waited for. Raises the error of the scan or of the line.
  void AppendLines(std::size_t id, std::string& content) {
    Slot& slot = SlotOf(id);
    const std::size_t start = content.size();
    if (Claim(slot)) {
      own_name_.assign(slot.name, slot.name_size);
      ScanTitle(folder_, own_name_, own_title_);
      AppendStoredLinkLine(content, prefix_, own_name_, own_title_);
    } else {
      if (slot.state.load(std::memory_order_acquire) != kDone) {
        // Either this thread sees the slot done or its worker sees this
        // thread waiting for it. Meanwhile this thread helps the scans of
        // big files in pieces.
        while (slot.state.load(std::memory_order_acquire) != kDone && HelpPieceScans()) {
        }
        waiting_for_.store(id);
        {
          std::unique_lock<std::mutex> lock(done_mutex_);
          done_.wait(lock, [&] { return slot.state.load() == kDone; });
        }
        waiting_for_.store(kNobody);
      }
      if (slot.failed) std::rethrow_exception(TakeError(id));
      if (slot.line) {
        content.append(slot.line, slot.line_size);
      } else {
        AppendStoredLinkLine(content, prefix_, Name(id), TitleResult{});
      }
    }
    content += kLineEnd;
    const std::size_t size = content.size() - start;
    if (slot.copies > 1) content.reserve(content.size() + (slot.copies - 1) * size);
    for (std::uint32_t copy = 1; copy < slot.copies; ++copy) content.append(content, start, size);
  }

 private:
  // A slot's scan: not taken, taken by a worker or by the page's thread,
  // done.
  static constexpr std::uint8_t kFree = 0;
  static constexpr std::uint8_t kTaken = 1;
  static constexpr std::uint8_t kDone = 2;
  struct Slot {
    const char* name = nullptr;  // in names_
    const char* line = nullptr;  // in its worker's blocks; none without title
    std::uint32_t name_size = 0;
    std::uint32_t line_size = 0;
    std::uint32_t copies = 0;
    std::atomic<std::uint8_t> state{kFree};
    bool failed = false;  // the error is in errors_
  };

  struct Worker {
    platform::WorkerThread thread;
    ByteBlocks lines;  // read by the page's thread until the end
  };

  static bool Claim(Slot& slot) {
    std::uint8_t expected = kFree;
    return slot.state.load(std::memory_order_relaxed) == kFree &&
           slot.state.compare_exchange_strong(expected, kTaken);
  }

  // Starts worker w, which starts its two followers.
  void Start(std::size_t w) {
    if (w >= workers_.size()) return;
    try {
      workers_[w].thread = platform::WorkerThread([this, w] {
        Start(2 * w + 1);
        Start(2 * w + 2);
        // A descriptor table of its own, as the pass's workers have.
        platform::UseOwnDescriptorTable(folder_);
        Work(workers_[w].lines);
        // No name left: help the scans of big files in pieces till the end.
        HelpPieceScansUntil(stopping_);
        for (std::size_t c = 2 * w + 1; c <= 2 * w + 2 && c < workers_.size(); ++c) {
          if (workers_[c].thread.joinable()) workers_[c].thread.join();
        }
      });
    } catch (...) {
      // go on with the threads there are
    }
  }

  // Scans the claimed slot's file on a worker and stores the outcome.
  void ScanOnWorker(std::size_t id, Slot& slot, ByteBlocks& lines, std::string& name,
                    TitleResult& title, std::string& line) {
    try {
      name.assign(slot.name, slot.name_size);
      ScanTitle(folder_, name, title);
      if (title.found) {
        line.clear();
        AppendStoredLinkLine(line, prefix_, name, title);
        const std::string_view kept = lines.Keep(line);
        slot.line = kept.data();
        slot.line_size = static_cast<std::uint32_t>(kept.size());
      }
    } catch (...) {
      try {
        std::lock_guard<std::mutex> lock(errors_mutex_);
        errors_.emplace_back(id, std::current_exception());
      } catch (...) {
        // no memory to keep it: the page's thread reports that
      }
      slot.failed = true;
    }
    // Sequentially consistent, like the page thread's store of waiting_for_:
    // one of the two sees the other's.
    slot.state.store(kDone);
  }

  std::exception_ptr TakeError(std::size_t id) {
    std::lock_guard<std::mutex> lock(errors_mutex_);
    for (const auto& [failed_id, error] : errors_) {
      if (failed_id == id) return error;
    }
    return std::make_exception_ptr(std::bad_alloc());  // there was no memory to keep it
  }

  static constexpr std::size_t kChunkBits = 12;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kMaxChunks = std::size_t{1} << 18;  // a billion names
  static constexpr std::size_t kWorkPiece = 16;  // names a worker takes at a time
  static constexpr std::size_t kNobody = std::numeric_limits<std::size_t>::max();

  Slot& SlotOf(std::size_t id) const {
    return chunks_[id >> kChunkBits][id & (kChunkSize - 1)];
  }

  void Publish() {
    if (!started_ && count_ > published_) {
      // The workers start with the first names: none for an empty folder.
      // The first starts the next ones, and each of those two more, so
      // that no thread starts them all one after another.
      started_ = true;
      Start(0);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // One name at a time while there are few, so that a handful of big
    // files spread over the workers; more at a time once there are many.
    const std::size_t piece =
        std::clamp<std::size_t>(count_ / (4 * workers_.size() + 1), 1, kWorkPiece);
    std::size_t added = 0;
    while (published_ < count_) {
      const std::size_t end = std::min(count_, published_ + piece);
      pieces_.push_back(Piece{published_, end});
      published_ = end;
      ++added;
    }
    // Wake only as many sleeping workers as there are new pieces.
    if (added >= idle_) {
      more_work_.notify_all();
    } else {
      for (std::size_t k = 0; k < added; ++k) more_work_.notify_one();
    }
  }

  struct Piece {
    std::size_t first;
    std::size_t end;
  };

  void Work(ByteBlocks& lines) {
    std::string name;
    std::string line;
    TitleResult title;
    for (;;) {
      Piece piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!(stop_ || closed_ || next_piece_ < pieces_.size())) {
          ++idle_;
          more_work_.wait(lock, [&] { return stop_ || closed_ || next_piece_ < pieces_.size(); });
          --idle_;
        }
        if (stop_ || next_piece_ >= pieces_.size()) return;
        piece = pieces_[next_piece_++];
      }
      for (std::size_t id = piece.first; id < piece.end; ++id) {
        if (stopping_.load(std::memory_order_relaxed)) return;
        Slot& slot = SlotOf(id);
        if (!Claim(slot)) continue;  // the page's thread came first
        ScanOnWorker(id, slot, lines, name, title, line);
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
  struct Free {
    void operator()(Slot** p) const noexcept { std::free(p); }
  };
  const std::unique_ptr<Slot*[], Free> chunks_;
  ByteBlocks names_;
  std::size_t count_ = 0;
  std::size_t published_ = 0;
  bool started_ = false;  // the workers

  // The page thread's own scans.
  std::string own_name_;
  TitleResult own_title_;

  std::mutex mutex_;
  std::condition_variable more_work_;
  std::vector<Piece> pieces_;
  std::size_t next_piece_ = 0;
  std::size_t idle_ = 0;  // workers waiting for a piece
  bool closed_ = false;
  bool stop_ = false;
  std::atomic<bool> stopping_{false};

  std::mutex errors_mutex_;
  std::vector<std::pair<std::size_t, std::exception_ptr>> errors_;

  std::atomic<std::size_t> waiting_for_{kNobody};
  std::mutex done_mutex_;
  std::condition_variable done_;

  std::vector<Worker> workers_;  // sized once; never moves
};

// One thread: the listing, then each name scanned in list order.
std::string ContentOnOneThread(const Folder& folder, std::string_view mask,
                               const std::string& prefix) {
  const std::vector<std::string> names = ListFiles(folder, mask);
  std::string content;
  AppendHeader(content);
  TitleResult title;
  for (const std::string& name : names) {
    ScanTitle(folder, name, title);
    AppendStoredLinkLine(content, prefix, name, title);
    content += kLineEnd;
  }
  AppendLine(content, kFooterLine);
  return content;
}

}  // namespace

std::string FolderPageContent(const Folder& folder, std::string_view mask,
                              std::string_view folder_text, bool full_path) {
  const std::string prefix = PathPrefix(folder_text, full_path);
  // This thread lists, sorts and makes the page, and scans what no worker
  // has taken yet: one worker fewer than the cores. No more workers than
  // files may be open at once: each holds one.
  const std::size_t threads =
      std::min<std::size_t>(platform::UsableCores() - 1, platform::FreeDescriptors());
  if (threads == 0) return ContentOnOneThread(folder, mask, prefix);
  platform::PrepareWorkerThreads();
  Scans scans(threads, folder, prefix);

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
  for (const std::uint32_t id : order) scans.AppendLines(id, content);
  AppendLine(content, kFooterLine);
  return content;
}

}  // namespace tarvelo
