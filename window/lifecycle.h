// The window lifecycle: TForm, our stand-in for the platform's form class,
// which fires the create, activate and close events; the guard every handler
// of the program runs through; and the error box.
#pragma once

#include <QMainWindow>
#include <functional>
#include <string>

namespace tarvelo {

// Runs a handler. An error that escapes it is shown in the ErrorBox and goes
// no further: Qt lets no exception through its event loop. Returns true when
// the handler ran to its end.
bool RunGuarded(const std::function<void()>& handler);

// The ErrorBox: a modal box captioned with the application title, the stop
// icon, one OK button, and ErrorBoxText(message).
void ShowErrorBox(const std::string& message);

// What the close event may make of a close request.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// A main window with the platform's three lifecycle events:
// - create, once, when the derived class calls FinishCreate at the end of
//   its construction, before the window is shown;
// - activate, exactly once in a run: at the first keyboard focus inside the
//   window (later activations are not passed on);
// - close, on every close request; an error in it keeps the window open,
//   otherwise the application is told to quit with exit code 0.
// Each event runs through RunGuarded.
class TForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  // Whether the activate event has fired in this run.
  bool HasActivated() const noexcept { return activated_; }

 protected:
  void FinishCreate();
  virtual void DoCreate() {}
  virtual void DoActivate() {}
  virtual void DoClose(TCloseAction& action) { (void)action; }

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool activated_ = false;
};

}  // namespace tarvelo
