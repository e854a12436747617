#include "window/shared/background_pass.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "index/errors.h"
#include "index/folder.h"
#include "index/index_document.h"
#include "index/scan_pass.h"

namespace tarvelo {

using namespace std::chrono_literals;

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
  std::shared_ptr<ScanPool> pool;  // the pass's workers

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
  const std::size_t threads = file_names.size() > 1 ? ScanPool::DefaultThreads() : 0;
  shared_->pool = std::make_shared<ScanPool>(
      ScanPool::Options{std::min(threads, file_names.size()), open_folder.get()});
  auto work = [shared = shared_, pool = shared_->pool, names = std::move(file_names),
               open_folder, folder = std::move(folder_text), full_path]() {
    std::exception_ptr error;
    try {
      // One run over the whole list; each batch of lines is handed over as
      // soon as it is made.
      MakeIndexLines(*pool, names, *open_folder, folder, full_path,
                     [&shared](std::vector<std::string>& batch) {
                       std::lock_guard<std::mutex> lock(shared->mutex);
                       if (shared->stopped) throw PassStopped();
                       shared->done += batch.size();
                       if (shared->lines.empty()) {
                         shared->lines = std::move(batch);
                         // Lines not yet taken have had their wake-up.
                         shared->Wake();
                       } else {
                         shared->lines.insert(shared->lines.end(),
                                              std::make_move_iterator(batch.begin()),
                                              std::make_move_iterator(batch.end()));
                       }
                     },
                     true);
    } catch (const PassStopped&) {
      return;
    } catch (const std::bad_alloc&) {
      error = std::make_exception_ptr(EOutOfResources());
    } catch (...) {
      error = std::current_exception();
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
  // The workers leave their names now; one in a read that never returns
  // holds only itself.
  shared_->pool->Stop();
  // Destroyed outside the lock: whatever it captured goes now.
}

bool BackgroundPass::Stopped() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->stopped;
}

}  // namespace tarvelo
