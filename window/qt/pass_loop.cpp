#include "window/qt/pass_loop.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>
#include <QWindow>

#include "window/qt/user_input.h"

namespace tarvelo {

PassLoop::PassLoop(QWidget* window, QLabel* panel, Hooks hooks, QObject* parent)
    : QObject(parent), window_(window), panel_(panel), hooks_(std::move(hooks)) {
  busy_timer_.setSingleShot(true);
  busy_timer_.setInterval(kPassBusyDelay);
  connect(&busy_timer_, &QTimer::timeout, this, &PassLoop::ShowBusy);
}

PassLoop::~PassLoop() {
  // The pass lets go of its wake-up call before this object goes.
  pass_.reset();
}

std::exception_ptr PassLoop::Run(std::vector<std::string> file_names, std::string folder_text,
                                 bool full_path) {
  error_ = nullptr;
  running_ = true;
  filtering_ = true;
  qApp->installEventFilter(this);
  pass_ = std::make_unique<BackgroundPass>(
      std::move(file_names), std::move(folder_text), full_path,
      [this] { QMetaObject::invokeMethod(this, &PassLoop::Drain, Qt::QueuedConnection); });
  busy_timer_.start();
  Drain();  // a pass that could get no thread of its own is done already
  if (running_) loop_.exec();
  busy_timer_.stop();
  qApp->removeEventFilter(this);
  filtering_ = false;
  if (busy_) {
    QGuiApplication::restoreOverrideCursor();
    if (panel_) panel_->setText(panel_text_);
    busy_ = false;
  }
  pass_.reset();
  return error_;
}

void PassLoop::Drain() {
  if (!pass_ || !running_) return;
  BackgroundPass::Handover handover = pass_->TakeHandover();
  try {
    if (!handover.lines.empty()) hooks_.append(std::move(handover.lines));
  } catch (...) {
    // The document refused a line: the pass ends with that error.
    error_ = std::current_exception();
    pass_->Stop();
  }
  if (handover.ended || pass_->Stopped()) {
    if (!error_ && !pass_->Stopped()) error_ = pass_->Error();
    running_ = false;
    loop_.quit();
    return;
  }
  if (busy_) ShowProgress();
}

void PassLoop::Stop() {
  if (!pass_ || !running_) return;
  pass_->Stop();
  Drain();
}

void PassLoop::ShowBusy() {
  if (!running_ || busy_) return;
  busy_ = true;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (panel_) panel_text_ = panel_->text();
  ShowProgress();
}

void PassLoop::ShowProgress() {
  if (panel_ && hooks_.progress_text) panel_->setText(hooks_.progress_text(pass_->Done(), pass_->Total()));
}

bool PassLoop::eventFilter(QObject* watched, QEvent* event) {
  // Also between a stop and the end of Run: the rest of the Esc key's
  // events go nowhere.
  if (!filtering_) return false;
  const QEvent::Type type = event->type();
  if (type == QEvent::Close && watched == window_) {
    Stop();  // then the close goes on as usual
    return false;
  }
  if (!IsUserInput(type)) return false;
  if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) Stop();
  return true;
}

}  // namespace tarvelo
