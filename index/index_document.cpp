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
#include "index/piece_scan.h"
#include "index/platform.h"

namespace tarvelo {
namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether the '&' at text[pos] starts what a browser may read as a
// character reference: a letter, a digit or '#' after it.
bool StartsReference(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return false;
  const auto next = static_cast<unsigned char>(text[pos + 1]);
  return IsAsciiAlnum(next) || next == '#';
}

bool NeedsPercent(unsigned char c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && !platform::kLinkKeepsHighBytes) || c == '"' ||
         c == '<' || c == '>' || c == '#' || c == '%' || c == '?' ||
         (platform::kLinkEncodesSeparators && (c == '\\' || c == ':'));
}

// The target of prefix and name, encoded as one text, so that a reference
// or a blank at the seam between them is seen, without joining them first.
void AppendPercentEncoded(std::string& out, std::string_view prefix, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t size = prefix.size() + name.size();
  auto at = [&](std::size_t i) {
    return static_cast<unsigned char>(i < prefix.size() ? prefix[i] : name[i - prefix.size()]);
  };
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = at(i);
    bool encode = NeedsPercent(c);
    if (c == ' ') {
      encode = i == 0 || i + 1 == size;
    } else if (c == '&' && i + 1 < size) {
      const unsigned char next = at(i + 1);
      encode = IsAsciiAlnum(next) || next == '#';
    }
    if (encode) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
}

// The name as link text: "<" and ">" written so that they can't open or
// close a tag, an '&' that could start a character reference as &amp;;
// every other byte as it is.
void AppendNameText(std::string& out, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char ch = name[i];
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '&' && StartsReference(name, i)) out += "&amp;";
    else out += ch;
  }
}

// A title as link text: every '<' as &lt;, so that no markup of a page
// reaches the index; the other bytes as they are (a title's entities are
// HTML already).
void AppendTitleText(std::string& out, std::string_view title) {
  for (char ch : title) {
    if (ch == '<') out += "&lt;";
    else out += ch;
  }
}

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

std::string PathPrefix(std::string_view folder_text, bool full_path) {
  if (!full_path) return std::string();
  return platform::FolderWithSeparator(folder_text);
}

std::string LinkTarget(std::string_view path_prefix, std::string_view file_name) {
  std::string target;
  target.reserve(path_prefix.size() + file_name.size());
  AppendPercentEncoded(target, path_prefix, file_name);
  return target;
}

namespace {

void AppendLinkLine(std::string& line, std::string_view path_prefix, std::string_view file_name,
                    const TitleResult& title) {
  line.reserve(line.size() + 9 + path_prefix.size() + 2 * file_name.size() + 2 +
               title.text.size() + 8);
  line += "<A HREF=\"";
  AppendPercentEncoded(line, path_prefix, file_name);
  line += "\">";
  if (title.found) {
    // A finished capture ends in the "<" of the closing tag, which the line
    // keeps as the start of "</A>"; one that ran to the end of data has
    // none, nor has a title cut at a NUL, and the line closes the link
    // itself.
    std::string_view text = title.text;
    const std::size_t nul = text.find('\0');
    const bool closed = nul == std::string_view::npos && !title.ended_in_capture &&
                        !text.empty() && text.back() == '<';
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    if (closed) text.remove_suffix(1);
    AppendTitleText(line, text);
    line += "</A><BR>";
  } else {
    AppendNameText(line, file_name);
    line += "</A><BR>";
  }
}

}  // namespace

std::string LinkLine(std::string_view path_prefix, std::string_view file_name,
                     const TitleResult& title) {
  std::string line;
  AppendLinkLine(line, path_prefix, file_name, title);
  return line;
}

void AppendStoredLinkLine(std::string& out, std::string_view path_prefix,
                          std::string_view file_name, const TitleResult& title) {
  // A capture past the limit can only make a line the list refuses, unless
  // a NUL in its stored part cuts the line short.
  if (title.overflow && title.text.find('\0') == std::string::npos) {
    throw EOutOfResources();
  }
  const std::size_t start = out.size();
  AppendLinkLine(out, path_prefix, file_name, title);
  const std::size_t nul = out.find('\0', start);
  if (nul != std::string::npos) out.resize(nul);
  if (out.size() - start > kMaxLineLength) {
    out.resize(start);
    throw EOutOfResources();
  }
}

std::string StoredLinkLine(std::string_view path_prefix, std::string_view file_name,
                           const TitleResult& title) {
  std::string line;
  AppendStoredLinkLine(line, path_prefix, file_name, title);
  return line;
}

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
