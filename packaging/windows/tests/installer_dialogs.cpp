// Plays the user at the installer's and the uninstaller's dialogs in the
// installer's check (check_installer.sh): goes on at every page of the
// wizard (Install, Uninstall, Next, Finish, with "Run Tarvelo" cleared;
// Cancel on a page that reports the run aborted) and answers the message
// that a program of the install folder is running: Cancel (mode cancel),
// or Retry after creating the file STOP, which ends the stand-in program
// (mode retry). Prints that message's text on a line of its own, after
// "running-message: ".
//
// Usage: installer_dialogs cancel|retry [STOP]
// Ends with code 0 once the dialogs have been gone for two seconds after
// the first; 1 when none came or they did not go within two minutes; 2 for
// wrong arguments.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* wide) {
  char buffer[8192];
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, sizeof buffer, nullptr,
                                         nullptr);
  return size > 0 ? std::string(buffer) : std::string();
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
  wchar_t name[64] = {};
  wchar_t title[256] = {};
  ::GetClassNameW(window, name, 64);
  ::GetWindowTextW(window, title, 256);
  if (::IsWindowVisible(window) && std::wcscmp(name, L"#32770") == 0 &&
      std::wcsncmp(title, L"Tarvelo", 7) == 0) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  }
  return TRUE;
}

BOOL CALLBACK CollectText(HWND window, LPARAM param) {
  wchar_t text[4096] = {};
  ::GetWindowTextW(window, text, 4096);
  if (text[0] != L'\0' && ::IsWindowVisible(window)) {
    *reinterpret_cast<std::string*>(param) += Utf8(text) + "\n";
  }
  return TRUE;
}

// The finish page's "Run Tarvelo" box (control 1203), cleared; whether it
// is there and clear.
BOOL CALLBACK ClearRunBox(HWND window, LPARAM param) {
  if (::GetDlgCtrlID(window) == 1203) {
    ::SendMessageW(window, BM_SETCHECK, BST_UNCHECKED, 0);
    *reinterpret_cast<bool*>(param) =
        ::SendMessageW(window, BM_GETCHECK, 0, 0) == BST_UNCHECKED;
  }
  return TRUE;
}

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if ((mode != "cancel" && mode != "retry") || (mode == "retry" && argc != 3)) return 2;
  std::set<std::string> pressed;  // the pages gone on from, as they looked
  bool seen = false;
  int quiet = 0;  // tenths of a second without a dialog since the first
  for (int tenth = 0; tenth < 1200; ++tenth) {
    std::vector<HWND> dialogs;
    ::EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    if (dialogs.empty()) {
      if (seen && ++quiet >= 20) return 0;
    } else {
      seen = true;
      quiet = 0;
    }
    for (HWND dialog : dialogs) {
      std::string text;
      ::EnumChildWindows(dialog, CollectText, reinterpret_cast<LPARAM>(&text));
      const HWND retry = ::GetDlgItem(dialog, IDRETRY);
      if (retry != nullptr && Holds(text, "is running from the folder")) {
        std::string message = text.substr(text.find("Tarvelo is running"));
        for (char& c : message) {
          if (c == '\n' || c == '\r') c = ' ';
        }
        std::printf("running-message: %s\n", message.c_str());
        std::fflush(stdout);
        if (mode == "cancel") {
          ::SendMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        } else {
          HANDLE stop = ::CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
          if (stop != INVALID_HANDLE_VALUE) ::CloseHandle(stop);
          ::Sleep(500);
          ::SendMessageW(retry, BM_CLICK, 0, 0);
        }
        continue;
      }
      // The wizard: its Back button is there.
      if (::GetDlgItem(dialog, 3) == nullptr) continue;
      const HWND next = ::GetDlgItem(dialog, IDOK);
      const bool next_enabled = next != nullptr && ::IsWindowEnabled(next);
      const std::string page = text + (next_enabled ? "enabled" : "disabled");
      if (Holds(text, "Aborted") || Holds(text, "aborted")) {
        if (pressed.insert(page).second) {
          ::PostMessageW(dialog, WM_COMMAND, next_enabled ? IDOK : IDCANCEL, 0);
        }
      } else if (next_enabled && pressed.count(page) == 0) {
        // The finish page is left only with its box found and cleared:
        // the window must not start.
        bool run_box_clear = false;
        ::EnumChildWindows(dialog, ClearRunBox, reinterpret_cast<LPARAM>(&run_box_clear));
        if (Holds(text, "Completing") && !run_box_clear) continue;
        pressed.insert(page);
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      }
    }
    ::Sleep(100);
  }
  return 1;
}
