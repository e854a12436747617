// Small control classes of the main window that add the keyboard behaviour
// the design asks for to Qt's own.
#pragma once

#include <QListView>
#include <QPushButton>
#include <functional>

namespace tarvelo {

// A push button that is never a default button: Enter and Return press it
// only while it has the focus, as Space does (Qt's QPushButton ignores Enter
// outside dialogs once auto-default is off).
class TButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A list that reports each key release while it has the focus (auto-repeat
// releases left out) with the key's virtual-key code and the modifiers.
class TListBox : public QListView {
  Q_OBJECT
 public:
  using KeyUpHandler = std::function<void(int& key, Qt::KeyboardModifiers shift)>;

  explicit TListBox(QWidget* parent = nullptr);
  void SetKeyUpHandler(KeyUpHandler handler) { key_up_ = std::move(handler); }

  // The selected position: the selected row, or -1 when none is selected.
  int SelectedPosition() const;

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  KeyUpHandler key_up_;
};

// The virtual-key code of a Qt key: 46 for Delete, the upper-case letter or
// the digit for those keys, the platform's codes for the common editing and
// function keys, 0 for the rest. (Qt's own code for "." is also 46, so Qt
// codes must not be compared with virtual-key codes.)
int VirtualKeyFromQt(int qt_key);

inline constexpr int kVirtualKeyDelete = 46;

}  // namespace tarvelo
