// The program's icon, for the window and the taskbar: a sheet of text with
// DIR in red across its top and HTML in blue across its bottom, from the
// program's resources (":/icons/tarvelo.svg" and ":/icons/tarvelo-32.png").
#pragma once

#include <QIcon>

namespace tarvelo {

// Makes the resources of this library available; safe to call repeatedly.
void InitWindowResources();

QIcon ProgramIcon();

}  // namespace tarvelo
