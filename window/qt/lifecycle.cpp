#include "window/qt/lifecycle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "index/errors.h"
#include "window/shared/frame_fit.h"

namespace tarvelo {

bool RunGuarded(const std::function<void()>& handler) { return RunGuardedWith(handler, ShowErrorBox); }

QWidget* ProgramMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<TForm*>(widget) && widget->isVisible()) return widget;
  }
  QWidget* active = QApplication::activeWindow();
  if (active && (active->windowFlags() & Qt::Popup) == Qt::Popup) return nullptr;
  return active;
}

FocusKeeper::FocusKeeper() : focus_(QApplication::focusWidget()) {}

FocusKeeper::~FocusKeeper() {
  // Without a window manager nobody hands the focus back when a box
  // closes: it would stay on the root window until a click.
  if (!focus_ || !focus_->isVisible() || !focus_->isEnabled()) return;
  if (QApplication::focusWidget() == focus_) return;
  focus_->window()->activateWindow();
  focus_->setFocus(Qt::OtherFocusReason);
}

void ShowErrorBox(const std::string& message) {
  // A control holding the mouse loses its capture first.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  FocusKeeper focus;
  // Owned by the main window, whatever is active: centred over it.
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                  QString::fromUtf8(ErrorBoxText(message)), QMessageBox::Ok, ProgramMainWindow());
  // Messages carry file names and the like: never read them as HTML.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // Shown first, so that its size is known, then set over the window.
  box.show();
  if (QWidget* owner = box.parentWidget()) {
    const QRect over = owner->frameGeometry();
    const QScreen* screen = owner->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect frame = box.frameGeometry();
    const FrameRect place = CentreOver(frame.width(), frame.height(),
                                       {over.left(), over.top(), over.width(), over.height()},
                                       {area.left(), area.top(), area.width(), area.height()});
    box.move(place.left, place.top);
  }
  box.exec();
}

int ReportApplicationError(const std::exception_ptr& error) {
  std::string module = "tarvelo";
  if (QCoreApplication::instance()) {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!name.isEmpty()) module = name.toStdString();
  }
  const std::string text = ApplicationErrorText(error, module);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                  QString::fromUtf8(text), QMessageBox::Ok, nullptr);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return 1;
}

TForm::TForm(QWidget* parent) : QMainWindow(parent) {
  focus_connection_ = connect(qApp, &QApplication::focusChanged, this, &TForm::OnFocusChanged);
}

TForm::~TForm() { disconnect(focus_connection_); }

void TForm::FinishCreate() {
  RunGuarded([this] { DoCreate(); });
}

void TForm::ShowAndActivate() {
  show();
  raise();
  activateWindow();
}

void TForm::OnFocusChanged(QWidget* /*old_focus*/, QWidget* new_focus) {
  if (activation_.Fired() || !new_focus) return;
  if (new_focus != this && !isAncestorOf(new_focus)) return;
  // Qt reports a focus change on every re-activation; only the first one in
  // a run is the activate event.
  if (!activation_.TakeFirst()) return;
  disconnect(focus_connection_);
  RunGuarded([this] { DoActivate(); });
}

void TForm::closeEvent(QCloseEvent* event) {
  const CloseOutcome outcome =
      RunCloseSequence([this](TCloseAction& action) { DoClose(action); });
  if (outcome.error) ShowErrorBox(*outcome.error);
  if (!outcome.ends) {
    event->ignore();
    return;
  }
  event->accept();
  QCoreApplication::exit(0);
}

}  // namespace tarvelo
