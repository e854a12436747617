// The pass as the windows watch it, without a toolkit: a loop that waits
// for the wake-ups and turns, as a GUI thread does. Wake-ups fold into one
// pending turn; every line comes in, in order; the busy look and the
// progress; a stop; an append that fails; a file that fails.
#include "window/shared/pass_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "index/errors.h"

namespace tarvelo {
namespace {

using namespace std::chrono_literals;

// A fresh folder made the current one for the test's life.
class PassWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() /
              ("tarvelo-watch-" + std::to_string(seed() % 1000000000u));
    ASSERT_TRUE(std::filesystem::create_directory(folder_));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::vector<std::string> MakeFiles(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%05d.htm", i);
      std::ofstream(name) << "<title>Page " << i << "</title>";
      names.push_back(name);
    }
    return names;
  }
  static std::string LineOf(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.htm", i);
    return std::string("<A HREF=\"") + name + "\">Page " + std::to_string(i) + "</A><BR>";
  }

  // The GUI thread's side: wake-ups counted, and a wait for the next one.
  struct Queue {
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    int taken = 0;
    void Wake() {
      std::lock_guard<std::mutex> lock(mutex);
      ++wakes;
      woken.notify_all();
    }
    // Waits until a wake-up not yet taken is there (at most a minute).
    bool WaitForWake() {
      std::unique_lock<std::mutex> lock(mutex);
      if (!woken.wait_for(lock, 60s, [&] { return wakes > taken; })) return false;
      taken = wakes;
      return true;
    }
  };

  // What the hooks saw.
  struct Seen {
    std::vector<std::string> lines;
    int batches = 0;
    int busy_shown = 0;
    int busy_ended = 0;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
  };

  PassWatch::Hooks HooksFor(Queue& queue, Seen& seen) {
    PassWatch::Hooks hooks;
    hooks.wake = [&queue] { queue.Wake(); };
    hooks.append = [&seen](std::vector<std::string> lines) {
      ++seen.batches;
      seen.lines.insert(seen.lines.end(), lines.begin(), lines.end());
    };
    hooks.show_busy = [&seen] { ++seen.busy_shown; };
    hooks.show_progress = [&seen](std::size_t done, std::size_t total) {
      seen.progress.emplace_back(done, total);
    };
    hooks.end_busy = [&seen] { ++seen.busy_ended; };
    return hooks;
  }

  // Turns until the pass ends, each turn after a wake-up.
  static bool RunTurns(PassWatch& watch, Queue& queue) {
    while (watch.Turn()) {
      if (!queue.WaitForWake()) return false;
    }
    return true;
  }

  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// A pass left alone asks for one turn, however many chunks it hands over;
// that one turn then takes every line, in order.
TEST_F(PassWatchTest, WakeUpsFoldIntoOneTurnThatTakesEveryLine) {
  const std::vector<std::string> names = MakeFiles(600);
  Queue queue;
  Seen seen;
  PassWatch watch(names, folder_.string(), false, HooksFor(queue, seen), std::chrono::hours(1));
  // The pass runs to its end with no turn taken: its last handover, the
  // end, has woken the queue by then, and only once.
  ASSERT_TRUE(queue.WaitForWake());
  while (watch.Done() < names.size()) {
    ASSERT_TRUE(watch.Running());
    std::this_thread::yield();
  }
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    EXPECT_EQ(queue.wakes, 1);
  }
  // The end is handed over with the last chunk or just after it.
  bool more = watch.Turn();
  if (more) {
    ASSERT_TRUE(queue.WaitForWake());
    more = watch.Turn();
  }
  EXPECT_FALSE(more);
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(watch.Error(), nullptr);
  ASSERT_EQ(seen.lines.size(), names.size());
  for (int i = 0; i < 600; ++i) ASSERT_EQ(seen.lines[i], LineOf(i)) << i;
  EXPECT_LE(seen.batches, 2);
  // The delay never passed: no busy look.
  EXPECT_EQ(seen.busy_shown, 0);
  EXPECT_EQ(seen.busy_ended, 0);
  EXPECT_TRUE(seen.progress.empty());
}

// With no delay the busy look is on from the first turn, the progress shown
// at every turn after it rises to the total, and the look comes down once
// at the end.
TEST_F(PassWatchTest, BusyLookAndProgressThroughoutThenDown) {
  const std::vector<std::string> names = MakeFiles(2000);
  Queue queue;
  Seen seen;
  PassWatch watch(names, folder_.string(), false, HooksFor(queue, seen), 0ms);
  ASSERT_TRUE(RunTurns(watch, queue));
  EXPECT_EQ(watch.Error(), nullptr);
  EXPECT_EQ(seen.lines.size(), names.size());
  EXPECT_EQ(seen.busy_ended, seen.busy_shown);
  EXPECT_LE(seen.busy_shown, 1);
  std::size_t last = 0;
  for (const auto& [done, total] : seen.progress) {
    EXPECT_EQ(total, names.size());
    EXPECT_GE(done, last);
    EXPECT_LE(done, total);
    last = done;
  }
  EXPECT_FALSE(watch.Busy());
}

// A stop ends the pass at the next turn: the lines taken stay, they are
// the pass's first ones, and none comes after; there is no error.
TEST_F(PassWatchTest, StopEndsAtTheNextTurnKeepingTheFirstLines) {
  const std::vector<std::string> names = MakeFiles(3000);
  Queue queue;
  Seen seen;
  PassWatch watch(names, folder_.string(), false, HooksFor(queue, seen), 0ms);
  watch.Turn();  // running or already through: either way the stop holds
  watch.Stop();
  EXPECT_FALSE(watch.Turn());
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(watch.Error(), nullptr);
  const std::size_t kept = seen.lines.size();
  EXPECT_LE(kept, names.size());
  for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(seen.lines[i], LineOf(static_cast<int>(i)));
  EXPECT_FALSE(watch.Turn());
  EXPECT_EQ(seen.lines.size(), kept);
  EXPECT_EQ(seen.busy_ended, seen.busy_shown);
}

struct FailureCase {
  const char* label;
  bool append_fails;  // else a file is gone
};

class PassWatchFailureTest : public PassWatchTest,
                             public ::testing::WithParamInterface<FailureCase> {};

// An append that raises, or a file that can't be opened, ends the pass
// with that error; the lines before it stay.
TEST_P(PassWatchFailureTest, EndsWithTheError) {
  std::vector<std::string> names = MakeFiles(50);
  if (!GetParam().append_fails) names.insert(names.begin() + 20, "gone.htm");
  Queue queue;
  Seen seen;
  PassWatch::Hooks hooks = HooksFor(queue, seen);
  if (GetParam().append_fails) {
    hooks.append = [&seen](std::vector<std::string> lines) {
      if (!seen.lines.empty()) throw EOutOfResources();
      seen.lines.push_back(lines.front());
      if (lines.size() > 1) throw EOutOfResources();
    };
  }
  PassWatch watch(names, folder_.string(), false, std::move(hooks), 0ms);
  ASSERT_TRUE(RunTurns(watch, queue));
  ASSERT_NE(watch.Error(), nullptr);
  try {
    std::rethrow_exception(watch.Error());
  } catch (const EOutOfResources&) {
    EXPECT_TRUE(GetParam().append_fails);
    EXPECT_EQ(seen.lines.size(), 1u);
  } catch (const EInOutError& error) {
    EXPECT_FALSE(GetParam().append_fails);
    EXPECT_EQ(error.code(), 2);
    ASSERT_EQ(seen.lines.size(), 20u);
    EXPECT_EQ(seen.lines.back(), LineOf(19));
  }
  EXPECT_EQ(seen.busy_ended, seen.busy_shown);
}

INSTANTIATE_TEST_SUITE_P(Failures, PassWatchFailureTest,
                         ::testing::Values(FailureCase{"AppendRefusesALine", true},
                                           FailureCase{"FileGone", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tarvelo
