#include "window/shared/pass_watch.h"

#include <utility>

namespace tarvelo {

PassWatch::PassWatch(std::vector<std::string> file_names, std::string folder_text, bool full_path,
                     Hooks hooks, std::chrono::milliseconds busy_delay)
    : hooks_(std::move(hooks)),
      started_(std::chrono::steady_clock::now()),
      busy_delay_(busy_delay),
      turn_pending_(std::make_shared<std::atomic<bool>>(false)) {
  pass_ = std::make_unique<BackgroundPass>(
      std::move(file_names), std::move(folder_text), full_path,
      [pending = turn_pending_, wake = hooks_.wake] {
        if (!pending->exchange(true) && wake) wake();
      });
}

PassWatch::~PassWatch() {
  // BackgroundPass calls no wake-up once Stop has returned.
  pass_->Stop();
  if (busy_) {
    busy_ = false;
    if (hooks_.end_busy) hooks_.end_busy();
  }
}

bool PassWatch::Turn() {
  if (!running_) return false;
  // Cleared first: a handover after the take below asks for another turn.
  turn_pending_->store(false);
  BackgroundPass::Handover handover = pass_->TakeHandover();
  if (!handover.lines.empty()) {
    try {
      if (hooks_.append) hooks_.append(std::move(handover.lines));
    } catch (...) {
      // The document refused a line: the pass ends with that error.
      error_ = std::current_exception();
      pass_->Stop();
      End();
      return false;
    }
  }
  if (handover.ended) {
    if (!pass_->Stopped()) error_ = pass_->Error();
    End();
    return false;
  }
  if (!busy_ && std::chrono::steady_clock::now() - started_ >= busy_delay_) {
    busy_ = true;
    if (hooks_.show_busy) hooks_.show_busy();
  }
  if (busy_ && hooks_.show_progress) hooks_.show_progress(pass_->Done(), pass_->Total());
  return true;
}

void PassWatch::Stop() {
  if (!running_) return;
  pass_->Stop();
}

void PassWatch::End() {
  running_ = false;
  if (busy_) {
    busy_ = false;
    if (hooks_.end_busy) hooks_.end_busy();
  }
}

}  // namespace tarvelo
