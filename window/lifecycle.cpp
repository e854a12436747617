#include "window/lifecycle.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <exception>

#include "index/errors.h"

namespace tarvelo {

bool RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  }
  return false;
}

void ShowErrorBox(const std::string& message) {
  // A control holding the mouse loses its capture first.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                  QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace tarvelo
