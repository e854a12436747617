// The events a user gives as input, which the window drops while it waits
// for work off the GUI thread (a Make HTML pass, a folder's listing), so
// that nothing is queued to run after it.
#pragma once

#include <QEvent>

namespace tarvelo {

bool IsUserInput(QEvent::Type type);

}  // namespace tarvelo
