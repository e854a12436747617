// The main block: the common controls, the window Form1, the loop.
#include "window/win32/main_window.h"

#include <commctrl.h>

#include <exception>
#include <memory>

#include "window/win32/error_box.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int show_command) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  std::unique_ptr<tarvelo::win32::TForm1> Form1;
  // Guards creation alone: without a window there is nothing to run, so the error box's exit code
  // ends the program. The pointer is declared outside so that the window outlives the message
  // loop.
  try {
    Form1 = std::make_unique<tarvelo::win32::TForm1>(instance);
  } catch (...) {
    return tarvelo::win32::ReportApplicationError(std::current_exception());
  }
  Form1->Show(show_command);
  return Form1->RunMessageLoop();
}
