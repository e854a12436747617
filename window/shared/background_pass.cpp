#include "window/shared/background_pass.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "index/errors.h"
#include "index/folder.h"
#include "index/index_document.h"

namespace tarvelo {

using namespace std::chrono_literals;

std::size_t NextPassChunk(std::size_t previous, std::chrono::nanoseconds took) {
  previous = std::clamp<std::size_t>(previous, 1, kLargestPassChunk);
  if (took < 25ms) return std::min(previous * 4, kLargestPassChunk);
  if (took > 100ms) return std::max<std::size_t>(previous / 2, 1);
  return previous;
}

// What the pass's thread and the window share; the thread holds it as long
// as it runs, which may be longer than the BackgroundPass.
struct BackgroundPass::Shared {
  std::mutex mutex;
  std::vector<std::string> lines;  // handed over, not yet taken
  std::size_t done = 0;
  bool finished = false;
  bool stopped = false;
  std::exception_ptr error;
  std::function<void()> wake;  // cleared by Stop

  // Runs under mutex.
  void Wake() {
    if (wake) wake();
  }
};

BackgroundPass::BackgroundPass(std::vector<std::string> file_names, std::string folder_text,
                               bool full_path, std::function<void()> wake)
    : shared_(std::make_shared<Shared>()), total_(file_names.size()) {
  shared_->wake = std::move(wake);
  // The current folder, held open for the pass: a pass given up on goes on
  // in its own folder whatever folder the window opens meanwhile.
  auto open_folder = std::make_shared<const Folder>(".");
  auto work = [shared = shared_, names = std::move(file_names), open_folder,
               folder = std::move(folder_text), full_path]() {
    std::size_t next = 0;
    std::size_t chunk = kFirstPassChunk;
    std::exception_ptr error;
    while (next < names.size()) {
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->stopped) return;
      }
      const std::size_t end = std::min(names.size(), next + chunk);
      const std::span<const std::string> part(names.data() + next, end - next);
      IndexDocument scratch;
      const auto started = std::chrono::steady_clock::now();
      try {
        scratch.MakeIndexPass(part, *open_folder, folder, full_path);
      } catch (const std::bad_alloc&) {
        error = std::make_exception_ptr(EOutOfResources());
      } catch (...) {
        error = std::current_exception();
      }
      const auto took = std::chrono::steady_clock::now() - started;
      std::vector<std::string> lines = scratch.TakeLines();
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->stopped) return;
      shared->done += lines.size();
      if (shared->lines.empty()) {
        shared->lines = std::move(lines);
      } else {
        shared->lines.insert(shared->lines.end(), std::make_move_iterator(lines.begin()),
                             std::make_move_iterator(lines.end()));
      }
      if (error) break;
      next = end;
      chunk = NextPassChunk(chunk, took);
      if (next < names.size()) shared->Wake();
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->stopped) return;
    shared->error = error;
    shared->finished = true;
    shared->Wake();
  };
  auto task = std::make_shared<decltype(work)>(std::move(work));
  try {
    std::thread([task] { (*task)(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the pass runs here, as it always could.
    (*task)();
  }
}

BackgroundPass::~BackgroundPass() { Stop(); }

std::vector<std::string> BackgroundPass::TakeLines() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return std::exchange(shared_->lines, {});
}

BackgroundPass::Handover BackgroundPass::TakeHandover() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Handover handover;
  handover.lines = std::exchange(shared_->lines, {});
  handover.ended = shared_->finished || shared_->stopped;
  return handover;
}

std::size_t BackgroundPass::Done() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->done;
}

bool BackgroundPass::Finished() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->finished;
}

std::exception_ptr BackgroundPass::Error() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->error;
}

void BackgroundPass::Stop() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopped = true;
    wake = std::exchange(shared_->wake, {});
  }
  // Destroyed outside the lock: whatever it captured goes now.
}

bool BackgroundPass::Stopped() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->stopped;
}

}  // namespace tarvelo
