#include "window/shared/background_listing.h"

#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "index/errors.h"
#include "index/folder.h"

namespace tarvelo {

// What the listing's thread and the window share; the thread holds it as
// long as it runs, which may be longer than the BackgroundListing.
struct BackgroundListing::Shared {
  std::mutex mutex;
  bool finished = false;
  bool stopped = false;
  ListedFolder result;
  std::exception_ptr error;
  std::function<void()> wake;  // cleared by Stop
};

BackgroundListing::BackgroundListing(std::string path, std::string mask,
                                     std::function<void()> wake)
    : shared_(std::make_shared<Shared>()) {
  shared_->wake = std::move(wake);
  auto work = [shared = shared_, path = std::move(path), mask = std::move(mask)] {
    ListedFolder result;
    std::exception_ptr error;
    try {
      result.folder = std::make_shared<const Folder>(path);
      result.contents = ListFolder(*result.folder, mask);
    } catch (const std::bad_alloc&) {
      error = std::make_exception_ptr(EOutOfResources());
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->stopped) return;  // abandoned: the result goes with the thread
    shared->result = std::move(result);
    shared->error = error;
    shared->finished = true;
    if (shared->wake) shared->wake();
  };
  // Shared, so that the work is still whole when no thread can start.
  auto task = std::make_shared<decltype(work)>(std::move(work));
  try {
    std::thread([task] { (*task)(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the listing runs here, as it always could.
    (*task)();
  }
}

BackgroundListing::~BackgroundListing() { Stop(); }

bool BackgroundListing::Finished() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->finished;
}

ListedFolder BackgroundListing::Take() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->stopped || !shared_->finished) throw ListingAbandoned{};
  if (shared_->error) std::rethrow_exception(shared_->error);
  return std::move(shared_->result);
}

void BackgroundListing::Stop() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopped = true;
    wake = std::exchange(shared_->wake, {});
  }
  // Destroyed outside the lock: whatever it captured goes now.
}

bool BackgroundListing::Stopped() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->stopped;
}

ListingAnswer AnswerWhileListing(InputWhileListing input) {
  switch (input) {
    case InputWhileListing::kEscapeKey:
      return ListingAnswer::kAbandonAndDrop;
    case InputWhileListing::kCloseRequest:
      return ListingAnswer::kAbandonAndClose;
    case InputWhileListing::kOtherInput:
      break;
  }
  return ListingAnswer::kDrop;
}

}  // namespace tarvelo
