// The ErrorBox of the Windows window, and the guard every handler runs
// through: what escapes a handler is shown in a message box captioned
// "Tarvelo" with the stop icon and one OK button, modal to the program.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace tarvelo::win32 {

// The application title: the caption of every box.
inline constexpr char kApplicationTitle[] = "Tarvelo";

// Shows ErrorBoxText(message) in the ErrorBox and returns when it is closed.
// A control holding the mouse capture loses it first.
void ShowErrorBox(const std::string& message);

// Runs handler; an error that escapes it is shown in the ErrorBox once the
// handler's frames are gone. True when the handler ran to its end.
bool RunGuarded(const std::function<void()>& handler);

// Shows the "Application Error" box for an error outside every event and
// returns its exit code, 1.
int ReportApplicationError(const std::exception_ptr& error);

}  // namespace tarvelo::win32
