// The identifiers of the window's controls and menu items: the control IDs
// of the child windows and the command IDs of the menu items, by which the
// window routes WM_COMMAND and a test program drives the window.
#pragma once

namespace tarvelo::win32 {

enum ControlId : int {
  kIdPanel1 = 100,
  kIdCheckBox1 = 101,
  kIdFilter1 = 102,
  kIdStatusBar1 = 103,
  kIdDriveComboBox1 = 104,
  kIdDirs1 = 105,
  kIdButton1 = 106,
  kIdButton2 = 107,
  kIdButton3 = 108,
  kIdFiles1 = 109,
  kIdListBox1 = 110,
  kIdClientArea = 111,
};

enum MenuId : int {
  kIdFile1 = 200,
  kIdTarvelo1 = 201,
  kIdSLO = 202,
  kIdEN = 203,
  kIdHelp1 = 204,
  kIdExit1 = 205,
};

// The main window's class name, by which another program finds it.
inline constexpr char kFormClassName[] = "TForm1";

}  // namespace tarvelo::win32
