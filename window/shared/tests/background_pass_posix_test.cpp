// The pass off the GUI thread, without a window: the lines and the error
// it hands over, and its stop.
#include "window/shared/background_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "index/errors.h"
#include "index/index_document.h"

namespace tarvelo {
namespace {

using namespace std::chrono_literals;

// A temporary folder made the current one for the test's life.
class BackgroundPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvelo-pass-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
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

  // Runs a pass to its end, taking the lines as the window does on each
  // wake-up: it stops at the first handover that says the pass has ended,
  // and must have every line by then.
  struct Outcome {
    std::vector<std::string> lines;
    std::exception_ptr error;
    std::size_t done = 0;
  };
  Outcome RunToEnd(const std::vector<std::string>& names, bool full_path) {
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    BackgroundPass pass(names, folder_, full_path, [&] {
      std::lock_guard<std::mutex> lock(mutex);
      ++wakes;
      woken.notify_all();
    });
    EXPECT_EQ(pass.Total(), names.size());
    Outcome outcome;
    for (;;) {
      BackgroundPass::Handover handover = pass.TakeHandover();
      outcome.lines.insert(outcome.lines.end(), handover.lines.begin(), handover.lines.end());
      if (handover.ended) {
        EXPECT_TRUE(pass.TakeLines().empty()) << "lines handed over after the end";
        break;
      }
      std::unique_lock<std::mutex> lock(mutex);
      woken.wait_for(lock, 100ms, [&] { return wakes > 0; });
      wakes = 0;
    }
    outcome.error = pass.Error();
    outcome.done = pass.Done();
    return outcome;
  }

  std::string folder_;
  std::filesystem::path previous_;
};

TEST_F(BackgroundPassTest, HandsOverTheLinesOfMakeIndexPassInOrder) {
  for (int count : {1, 2, 300, 5000}) {
    SCOPED_TRACE(count);
    std::filesystem::current_path(previous_);
    TearDown();
    SetUp();
    const std::vector<std::string> names = MakeFiles(count);
    for (bool full_path : {false, true}) {
      IndexDocument direct;
      direct.MakeIndexPass(names, folder_, full_path);
      const Outcome outcome = RunToEnd(names, full_path);
      EXPECT_FALSE(outcome.error);
      EXPECT_EQ(outcome.lines, direct.Lines());
      EXPECT_EQ(outcome.done, names.size());
    }
  }
}

// The pass reads the folder that was current when it started, also when
// the window enters another one at once.
TEST_F(BackgroundPassTest, ReadsTheFolderItStartedIn) {
  const std::vector<std::string> names = MakeFiles(300);
  IndexDocument direct;
  direct.MakeIndexPass(names, folder_, false);
  const std::string other = folder_ + "/other";
  std::filesystem::create_directory(other);
  for (const std::string& name : names) std::ofstream(other + "/" + name) << "<title>Other</title>";
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  BackgroundPass pass(names, folder_, false, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    wake = true;
    woken.notify_all();
  });
  std::filesystem::current_path(other);
  std::vector<std::string> lines;
  for (;;) {
    const bool finished = pass.Finished();
    std::vector<std::string> more = pass.TakeLines();
    lines.insert(lines.end(), more.begin(), more.end());
    if (finished) break;
    std::unique_lock<std::mutex> lock(mutex);
    woken.wait_for(lock, 100ms, [&] { return wake; });
    wake = false;
  }
  EXPECT_FALSE(pass.Error());
  EXPECT_EQ(lines, direct.Lines());
}

// As the core's pass: the lines before the first failing name, then its
// error.
TEST_F(BackgroundPassTest, FailingNameEndsThePassWithEarlierLines) {
  std::vector<std::string> names = MakeFiles(40);
  names.insert(names.begin() + 25, "missing.htm");
  IndexDocument direct;
  EXPECT_THROW(direct.MakeIndexPass(names, folder_, false), EInOutError);
  const Outcome outcome = RunToEnd(names, false);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.lines, direct.Lines());
  EXPECT_EQ(outcome.lines.size(), 25u);
  try {
    std::rethrow_exception(outcome.error);
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
}

// A stopped pass calls nobody any more and hands over nothing new, while
// its thread finishes on its own.
TEST_F(BackgroundPassTest, StopEndsTheWakeUpsAndTheLines) {
  const std::vector<std::string> names = MakeFiles(3000);
  std::mutex mutex;
  bool stopped = false;
  int late_wakes = 0;
  std::size_t taken = 0;
  {
    BackgroundPass pass(names, folder_, false, [&] {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopped) ++late_wakes;
    });
    pass.Stop();
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopped = true;
    }
    EXPECT_TRUE(pass.Stopped());
    taken = pass.TakeLines().size();
    EXPECT_LE(taken, names.size());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(pass.TakeLines().empty());
    EXPECT_FALSE(pass.Finished());
  }
  std::this_thread::sleep_for(50ms);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(late_wakes, 0);
}

}  // namespace
}  // namespace tarvelo
