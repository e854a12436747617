#include "window/qt/window_controls.h"

#include <QItemSelectionModel>
#include <QProxyStyle>
#include <QStyleOption>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QSizeGrip>

namespace tarvelo {

TButton::TButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setAutoDefault(false);
  setDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !autoDefault() && !isDefault()) {
    // One press per key press: a held Enter does not repeat the command.
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

TListBox::TListBox(QWidget* parent) : TRowListView(parent) {}

int TListBox::SelectedPosition() const {
  const QItemSelectionModel* selection = selectionModel();
  if (!selection) return -1;
  const QModelIndexList rows = selection->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TListBox::keyReleaseEvent(QKeyEvent* event) {
  TRowListView::keyReleaseEvent(event);
  if (event->isAutoRepeat() || !key_up_) return;
  int key = VirtualKeyFromQt(event->key());
  key_up_(key, event->modifiers());
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {}

QLabel* TStatusBar::AddPanel(const QString& text, int width) {
  auto* panel = new QLabel(text, this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel->setTextFormat(Qt::PlainText);
  panel->setContentsMargins(2, 0, 2, 0);
  panels_.push_back(panel);
  widths_.push_back(width);
  ArrangePanels();
  return panel;
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  ArrangePanels();
}

void TStatusBar::ArrangePanels() {
  int grip = 0;
  if (isSizeGripEnabled()) {
    if (const QSizeGrip* size_grip = findChild<QSizeGrip*>()) grip = size_grip->sizeHint().width();
  }
  int left = 0;
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    const bool last = i + 1 == panels_.size();
    const int right = last ? width() - grip : left + widths_[i];
    panels_[i]->setGeometry(left, 0, std::max(0, right - left), height());
    left = right;
  }
}

namespace {

class MenuBarKeyboardStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuBarItem && (option->state & State_Selected) &&
        !(option->state & State_Sunken)) {
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        QStyleOptionMenuItem shown = *item;
        shown.state |= State_Sunken;
        QProxyStyle::drawControl(element, &shown, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

class CheckBoxSquareStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    if ((metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) && widget &&
        widget->height() > 0)
      return std::min(base, widget->height());
    return base;
  }
};

}  // namespace

void FitCheckBoxSquare(QWidget* check_box) {
  auto* style = new CheckBoxSquareStyle;
  style->setParent(check_box);
  check_box->setStyle(style);
}

void HighlightMenuBarKeyboardItem(QWidget* menu_bar) {
  auto* style = new MenuBarKeyboardStyle;
  style->setParent(menu_bar);
  menu_bar->setStyle(style);
}

int VirtualKeyFromQt(int qt_key) {
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return qt_key;  // 'A'..'Z'
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return qt_key;  // '0'..'9'
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return 0x70 + (qt_key - Qt::Key_F1);
  switch (qt_key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return kVirtualKeyDelete;
    default: return 0;
  }
}

}  // namespace tarvelo
