#include "window/lifecycle.h"

#include <cxxabi.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "index/errors.h"

namespace tarvelo {

namespace {

std::string Demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The address reported for an error: that of the error object itself, the
// one address we have once it has been caught.
const void* ErrorAddress(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return &e;
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

std::string ErrorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string ErrorClassName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.ClassName();
  } catch (const std::bad_alloc&) {
    return "EOutOfMemory";
  } catch (const std::exception& e) {
    return Demangled(typeid(e).name());
  } catch (...) {
    return "Exception";
  }
}

bool RunGuarded(const std::function<void()>& handler) {
  std::exception_ptr error;
  try {
    handler();
    return true;
  } catch (...) {
    error = std::current_exception();
  }
  // The box runs its own event loop: show it after the handler's frames and
  // the catch block are gone.
  ShowErrorBox(ErrorMessage(error));
  return false;
}

void ShowErrorBox(const std::string& message) {
  // A control holding the mouse loses its capture first.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  QWidget* owner = QApplication::activeWindow();
  if (owner && (owner->windowFlags() & Qt::Popup) == Qt::Popup) owner = nullptr;
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                  QString::fromUtf8(ErrorBoxText(message)), QMessageBox::Ok, owner);
  // Messages carry file names and the like: never read them as HTML.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

std::string ApplicationErrorText(std::string_view class_name, std::string_view module,
                                 const void* address, std::string_view message) {
  char where[40];
  std::snprintf(where, sizeof where, "%p", address);
  std::string text = "Exception ";
  text.append(class_name).append(" in module ").append(module);
  text.append(" at ").append(where).append(".\n").append(message);
  if (!message.empty() && message.back() != '.') text += '.';
  return text;
}

int ReportApplicationError(const std::exception_ptr& error) {
  std::string module = "tarvelo";
  if (QCoreApplication::instance()) {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!name.isEmpty()) module = name.toStdString();
  }
  const std::string text = ApplicationErrorText(ErrorClassName(error), module,
                                                ErrorAddress(error), ErrorMessage(error));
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
  if (activated_ || !new_focus) return;
  if (new_focus != this && !isAncestorOf(new_focus)) return;
  // Qt reports a focus change on every re-activation; only the first one in
  // a run is the activate event.
  activated_ = true;
  disconnect(focus_connection_);
  RunGuarded([this] { DoActivate(); });
}

void TForm::closeEvent(QCloseEvent* event) {
  TCloseAction action = TCloseAction::caHide;
  // An error in the close event is shown, and the close goes on: a window
  // whose close event keeps failing (settings that can't be written) would
  // otherwise never let the user quit.
  RunGuarded([&] { DoClose(action); });
  if (action == TCloseAction::caNone) {
    event->ignore();
    return;
  }
  event->accept();
  QCoreApplication::exit(0);
}

}  // namespace tarvelo
