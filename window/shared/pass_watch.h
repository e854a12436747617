// A Make HTML pass as a window watches it from its GUI thread, the same for
// every toolkit: the BackgroundPass started; its wake-ups folded into one
// pending turn, so that a fast pass can't flood the window's queue and
// starve its input, its timers and its painting; at each turn the lines
// handed over appended to the document in one batch; the busy look once
// the pass has run kPassBusyDelay, with the "N of M files" progress at
// every turn from then on; the stop; the end and its error. The toolkit
// gives the hooks, calls Turn on each wake-up and on a timer, and stops the
// pass on Esc or a close request. Plain C++; no toolkit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/shared/background_pass.h"

namespace tarvelo {

class PassWatch {
 public:
  struct Hooks {
    // Any thread: asks the GUI thread for a Turn soon (posts a message,
    // queues a call). Not called again until that turn has begun.
    std::function<void()> wake;
    // GUI thread: takes a batch of finished lines into the document. What
    // it raises stops the pass and is the error that ends it.
    std::function<void(std::vector<std::string>)> append;
    // GUI thread: the busy look on (the wait cursor; the status panel's
    // text kept for the end), once a pass has run the busy delay.
    std::function<void()> show_busy;
    // GUI thread: done of total names into the status panel.
    std::function<void(std::size_t done, std::size_t total)> show_progress;
    // GUI thread: the busy look off again, after show_busy only.
    std::function<void()> end_busy;
  };

  // Starts the pass over the names, relative to the current folder. Raises
  // what BackgroundPass's constructor raises.
  PassWatch(std::vector<std::string> file_names, std::string folder_text, bool full_path,
            Hooks hooks, std::chrono::milliseconds busy_delay = kPassBusyDelay);
  // Stops a pass still running; takes the busy look down.
  ~PassWatch();
  PassWatch(const PassWatch&) = delete;
  PassWatch& operator=(const PassWatch&) = delete;

  // One turn on the GUI thread, on a wake-up or a timer tick: appends what
  // the pass handed over, shows the busy look once the delay has passed
  // and the progress from then on. True while the pass runs; false once it
  // has ended (ran through, failed or was stopped): every line it handed
  // over is appended by then and the busy look is down.
  bool Turn();

  // Abandons the pass (Esc, a close request): the lines taken so far stay,
  // none comes after; the next Turn ends.
  void Stop();

  bool Running() const noexcept { return running_; }
  bool Busy() const noexcept { return busy_; }
  // What ended the pass: its own error or the append's; null when it ran
  // through or was stopped.
  std::exception_ptr Error() const noexcept { return error_; }
  std::size_t Done() const { return pass_->Done(); }
  std::size_t Total() const noexcept { return pass_->Total(); }

 private:
  void End();

  Hooks hooks_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::milliseconds busy_delay_;
  // Set from the wake-up that asked for a turn until the turn begins.
  std::shared_ptr<std::atomic<bool>> turn_pending_;
  std::unique_ptr<BackgroundPass> pass_;
  std::exception_ptr error_;
  bool running_ = true;
  bool busy_ = false;
};

}  // namespace tarvelo
