// tarvelo.exe started as a user starts it, in a folder of its own: the
// first start is English and writes the markers; Make HTML and Save write
// the bytes tarvelo-index.exe writes for the same folder; Exit ends the
// program with code 0 and stores "jezik"; the next start shows the
// language stored, and the close box ends it as Exit does.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "settings/settings_store.h"
#include "window/win32/controls.h"
#include "window/win32/tests/window_test_support.h"

namespace tarvelo::win32 {
namespace {

using testing::ReadValue;
using testing::TemporaryFolder;

const std::string kKey(kSettingsKey);

// A program started in folder, its main window once it has one.
class Started {
 public:
  Started(const char* program, const std::string& arguments, const std::string& folder) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    std::string command = "\"" + std::string(program) + "\"" + arguments;
    ok_ = ::CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.c_str(), &startup, &process_) != 0;
  }
  ~Started() {
    if (!ok_) return;
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.hProcess, 99);
      ::WaitForSingleObject(process_.hProcess, 10000);
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  bool ok() const { return ok_; }

  // Its window of class TForm1, waited for.
  HWND Window(int milliseconds = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      struct Search {
        DWORD process;
        HWND found;
      } search{process_.dwProcessId, nullptr};
      ::EnumWindows(
          [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            char name[32] = "";
            ::GetClassNameA(window, name, sizeof name);
            if (owner == s->process && std::string(name) == kFormClassName &&
                ::IsWindowVisible(window)) {
              s->found = window;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (search.found) return search.found;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }

  // Its exit code once it has ended, or -1 when it runs on.
  int ExitCode(int milliseconds = 20000) {
    if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  bool ok_ = false;
  PROCESS_INFORMATION process_{};
};

HWND Control(HWND form, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  ::EnumChildWindows(
      form,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (::GetDlgCtrlID(window) == s->id) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string CaptionOf(HWND window) {
  wchar_t text[128] = L"";
  ::GetWindowTextW(window, text, 128);
  char bytes[256] = "";
  ::WideCharToMultiByte(1250, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  return bytes;
}

// Waits until the window's activation has run: the header lines are in
// ListBox1 and its caption step has reached CheckBox1, the last caption it
// sets. Captions are read without the window's thread, so a caption set
// early in the step says nothing of those after it; the line count is
// asked of that thread, which answers between handlers.
bool WaitForActivation(HWND form, const std::string& check_box_caption) {
  HWND lines = Control(form, kIdListBox1);
  HWND check_box = Control(form, kIdCheckBox1);
  for (int i = 0; i < 500; ++i) {
    DWORD_PTR count = 0;
    if (::SendMessageTimeoutA(lines, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 1000, &count) != 0 &&
        count >= 3 && CaptionOf(check_box) == check_box_caption) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void FillFolder(const TemporaryFolder& folder, const std::string& sub) {
  ::CreateDirectoryA(folder.Child(sub).c_str(), nullptr);
  folder.Write(sub + "\\page.htm", "<html><TITLE>Home</TITLE></html>");
  folder.Write(sub + "\\logo.gif", "GIF89a no title");
  folder.Write(sub + "\\a b&c.txt", "<title>Line\r\nbreak</title>\x1A<title>never</title>");
  folder.Write(sub + "\\\xE8rka.htm", "<title>\xE8\xE9</title>");
}

TEST(ProgramRun, FirstStartMakeSaveExitAndTheLanguageKept) {
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kKey.c_str());
  TemporaryFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  FillFolder(folder, "window");
  FillFolder(folder, "tool");

  {
    Started tool(TARVELO_INDEX_PROGRAM, "", folder.Child("tool"));
    ASSERT_TRUE(tool.ok());
    ASSERT_EQ(tool.ExitCode(), 0);
  }
  const std::string expected = folder.Read("tool\\index!!s.html");
  ASSERT_NE(expected.find("<A HREF=\"page.htm\">Home</A><BR>"), std::string::npos) << expected;

  {
    Started window(TARVELO_WINDOW_PROGRAM, "", folder.Child("window"));
    ASSERT_TRUE(window.ok());
    HWND form = window.Window();
    ASSERT_NE(form, nullptr);
    HWND make = Control(form, kIdButton1);
    ASSERT_NE(make, nullptr);
    ASSERT_TRUE(WaitForActivation(form, "Use full path"));
    EXPECT_EQ(CaptionOf(make), "Make HTML");
    EXPECT_EQ(CaptionOf(Control(form, kIdButton3)), "Clear the list");
    EXPECT_EQ(ReadValue(kKey.c_str(), "prisoten").bytes, std::string("ja\0", 3));
    EXPECT_EQ(ReadValue(kKey.c_str(), "verzija").bytes, std::string("1.0\0", 4));
    EXPECT_EQ(ReadValue(kKey.c_str(), "verzija").type, static_cast<DWORD>(REG_SZ));

    ::SendMessageA(make, BM_CLICK, 0, 0);
    ::SendMessageA(Control(form, kIdButton2), BM_CLICK, 0, 0);
    EXPECT_EQ(folder.Read("window\\index!!s.html"), expected);

    ::SendMessageA(form, WM_COMMAND, MAKEWPARAM(kIdSLO, 0), 0);
    EXPECT_EQ(CaptionOf(Control(form, kIdButton3)), "O\xE8isti seznam");
    ::PostMessageA(form, WM_COMMAND, MAKEWPARAM(kIdExit1, 0), 0);
    EXPECT_EQ(window.ExitCode(), 0);
  }
  EXPECT_EQ(ReadValue(kKey.c_str(), "jezik").bytes, std::string("0\0", 2));

  {
    Started window(TARVELO_WINDOW_PROGRAM, "", folder.Child("window"));
    ASSERT_TRUE(window.ok());
    HWND form = window.Window();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitForActivation(form, "Uporabi polno pot"));
    EXPECT_EQ(CaptionOf(Control(form, kIdButton1)), "Naredi HTML");
    ::SendMessageA(form, WM_COMMAND, MAKEWPARAM(kIdEN, 0), 0);
    ::PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(window.ExitCode(), 0);
  }
  EXPECT_EQ(ReadValue(kKey.c_str(), "jezik").bytes, std::string("1\0", 2));
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kKey.c_str());
}

}  // namespace
}  // namespace tarvelo::win32
