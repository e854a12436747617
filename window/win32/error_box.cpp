#include "window/win32/error_box.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <optional>

#include "index/errors.h"
#include "window/shared/lifecycle_steps.h"
#include "window/win32/row_text.h"

namespace tarvelo::win32 {

void ShowErrorBox(const std::string& message) {
  ::ReleaseCapture();
  const std::string text = ErrorBoxText(message);
  // Owned by the active window of the program, which the box disables while
  // it is open; without one (at creation) modal to the whole thread.
  HWND owner = ::GetActiveWindow();
  // The text by its characters: a message may name a file whose name the
  // ANSI code page can't hold.
  ::MessageBoxW(owner, RowText(text).c_str(), L"Tarvelo",
                MB_OK | MB_ICONSTOP | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

bool RunGuarded(const std::function<void()>& handler) { return RunGuardedWith(handler, ShowErrorBox); }

int ReportApplicationError(const std::exception_ptr& error) {
  char path[MAX_PATH] = "tarvelo.exe";
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string module(path, length > 0 && length < MAX_PATH ? length : std::strlen(path));
  const std::size_t slash = module.find_last_of("\\/");
  if (slash != std::string::npos) module.erase(0, slash + 1);
  const std::string text = ApplicationErrorText(error, module);
  ::MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  return 1;
}

}  // namespace tarvelo::win32
