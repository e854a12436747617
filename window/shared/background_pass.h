// Make HTML off the GUI thread: the index core's pass run on a thread of
// its own, its lines handed over in batches as they are made, so that the
// window can show progress, take the finished lines as they come and stop
// the pass. Plain C++ and the index core only; no toolkit.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvelo {

// How long a pass may run before the window shows that it is busy (wait
// cursor, progress in the status bar).
inline constexpr std::chrono::milliseconds kPassBusyDelay{250};

// One Make HTML pass. The constructor opens the process's current folder
// (raising EInOutError when it can't) and starts the pass; the thread scans
// the names relative to that open folder and hands over the lines as they
// are made. When a name fails, the lines before it are handed over and the
// pass ends with that error.
//
// Stop abandons the pass at once without waiting for the thread: a read
// that never returns holds only the thread, which ends by itself once the
// read returns, and whose lines are then dropped. The destructor stops a
// pass still running.
class BackgroundPass {
 public:
  // wake is called on the pass's thread whenever lines or the end are
  // there to be taken; never after Stop (or the destructor) has returned.
  BackgroundPass(std::vector<std::string> file_names, std::string folder_text, bool full_path,
                 std::function<void()> wake);
  ~BackgroundPass();
  BackgroundPass(const BackgroundPass&) = delete;
  BackgroundPass& operator=(const BackgroundPass&) = delete;

  // The lines handed over since the last call, in list order. After Stop,
  // those handed over before it; then none.
  std::vector<std::string> TakeLines();

  // The lines handed over since the last take, and whether the pass had
  // ended (finished or stopped) when they were taken, in one step: a pass
  // that has ended has no line left to hand over, so a window that stops
  // watching at ended loses none. (TakeLines then Finished could miss the
  // last chunk, handed over between the two.)
  struct Handover {
    std::vector<std::string> lines;
    bool ended = false;
  };
  Handover TakeHandover();

  // Names whose lines have been handed over, and all names of the pass.
  std::size_t Done() const;
  std::size_t Total() const noexcept { return total_; }

  // Whether the thread has ended its work: every name done, or an error.
  bool Finished() const;
  // The error that ended the pass, if any (once Finished).
  std::exception_ptr Error() const;

  // Abandons the pass. Lines handed over so far can still be taken.
  void Stop();
  bool Stopped() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::size_t total_;
};

}  // namespace tarvelo
