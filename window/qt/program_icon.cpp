#include "window/qt/program_icon.h"

#include <QFile>

// Q_INIT_RESOURCE may not stand inside a namespace.
static void InitTarveloResource() { Q_INIT_RESOURCE(tarvelo); }

namespace tarvelo {

void InitWindowResources() {
  static const bool done = (InitTarveloResource(), true);
  (void)done;
}

QIcon ProgramIcon() {
  InitWindowResources();
  QIcon icon;
  // The drawn 32 x 32 picture first; the SVG for every other size, where
  // the SVG icon engine is installed.
  icon.addFile(QStringLiteral(":/icons/tarvelo-32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/icons/tarvelo.svg"));
  return icon;
}

}  // namespace tarvelo
