// The window lifecycle: TForm, our stand-in for the platform's form class,
// which fires the create, activate and close events; the guard every handler
// of the program runs through; the error box; and the "Application Error"
// report for an error outside every event.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "window/shared/lifecycle_steps.h"

class QCloseEvent;

namespace tarvelo {

// Runs a handler. An error that escapes it (a tarvelo::Error, any other
// std::exception, or anything else thrown) is shown in the ErrorBox and goes
// no further: Qt lets no exception through its event loop. Returns true when
// the handler ran to its end.
bool RunGuarded(const std::function<void()>& handler);

// The ErrorBox: a modal box captioned with the application display name,
// the stop icon, one OK button, and ErrorBoxText(message) as plain text,
// owned by the main window and so centred over it. Returns when the box is
// closed, with the keyboard focus back on the control that had it.
void ShowErrorBox(const std::string& message);

// The program's main window (the shown TForm), or the active window, for
// a box to be owned by; null when there is neither.
QWidget* ProgramMainWindow();

// Notes the control with the keyboard focus and gives the focus back to it
// when destroyed (after a modal box), also without a window manager.
class FocusKeeper {
 public:
  FocusKeeper();
  ~FocusKeeper();
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
  QPointer<QWidget> focus_;
};

// Shows the "Application Error" box for an error that escaped outside every
// event (no owner window, modal to the program, stop icon, OK) and returns
// the exit code for it, 1.
int ReportApplicationError(const std::exception_ptr& error);

// A main window with the platform's three lifecycle events:
// - create, once, when the derived class calls FinishCreate at the end of
//   its construction, before the window is shown; an error in it is shown
//   and the creation goes on;
// - activate, exactly once in a run: at the first keyboard focus on the
//   window or one of its controls (later activations, after a dialog, a
//   menu, another program or a minimise, are not passed on);
// - close, on every close request (close box, Alt+F4, close(), a request of
//   another program): the close action starts as caHide; caNone keeps the
//   window open; otherwise, also after an error in the event has been
//   shown, the close is accepted and the event loop is told to quit with
//   exit code 0.
// Each event runs through RunGuarded.
class TForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  // Whether the activate event has fired in this run.
  bool HasActivated() const noexcept { return activation_.Fired(); }

  // Shows the window and asks the window system for the keyboard focus:
  // without a window manager a shown window is not activated by itself, and
  // the activate event would never come.
  void ShowAndActivate();

 protected:
  void FinishCreate();
  virtual void DoCreate() {}
  virtual void DoActivate() {}
  virtual void DoClose(TCloseAction& action) { (void)action; }

  void closeEvent(QCloseEvent* event) override;

 private:
  void OnFocusChanged(QWidget* old_focus, QWidget* new_focus);

  ActivationLatch activation_;
  QMetaObject::Connection focus_connection_;
};

}  // namespace tarvelo
