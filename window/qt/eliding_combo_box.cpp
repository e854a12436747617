#include "window/qt/eliding_combo_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QToolTip>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "window/qt/plain_text.h"

namespace tarvelo {
namespace {

Qt::TextElideMode QtElideMode(ElideSide side) {
  switch (side) {
    case ElideSide::kStart: return Qt::ElideLeft;
    case ElideSide::kMiddle: return Qt::ElideMiddle;
    case ElideSide::kEnd: return Qt::ElideRight;
  }
  return Qt::ElideRight;
}

}  // namespace

TElidingComboBox::TElidingComboBox(ElideSide side, QWidget* parent)
    : QComboBox(parent), mode_(QtElideMode(side)) {
  view()->setTextElideMode(mode_);
  connect(this, &QComboBox::currentIndexChanged, this, &TElidingComboBox::FollowCurrentEntry);
}

void TElidingComboBox::SetCurrentQuietly(int index) {
  {
    QSignalBlocker quiet(this);
    setCurrentIndex(index);
  }
  FollowCurrentEntry(currentIndex());
}

void TElidingComboBox::FollowCurrentEntry(int index) {
  // Qt moves the selection of the box's list only when the list drops
  // down; a screen reader reads the selected entry of the closed box too.
  QItemSelectionModel* selection = view()->selectionModel();
  if (!selection) return;
  const QModelIndex entry = model()->index(index, modelColumn(), rootModelIndex());
  if (!entry.isValid()) {
    selection->clear();
    return;
  }
  if (selection->isSelected(entry) && selection->currentIndex() == entry) return;
  selection->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect);
}

int TElidingComboBox::TextRoom() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  int room = field.width() - 2;  // the label is drawn one pixel in from each side
  if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
  return room;
}

QString TElidingComboBox::ShownText() const {
  return fontMetrics().elidedText(currentText(), mode_, TextRoom());
}

void TElidingComboBox::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText = ShownText();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TElidingComboBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    const int side = fontMetrics().height();
    setIconSize(QSize(side, side));
  }
  QComboBox::changeEvent(event);
}

void TElidingComboBox::EntriesChanged() {
  for (int i = 0; i < count(); ++i) setItemData(i, PlainTextToolTip(itemText(i)), Qt::ToolTipRole);
  // Qt tells the screen reader of the list's new entries only while the
  // list is shown: the entries it holds for the closed box would be those
  // removed.
  QAccessibleTableModelChangeEvent reset(view(), QAccessibleTableModelChangeEvent::ModelReset);
  QAccessible::updateAccessibility(&reset);
  FollowCurrentEntry(currentIndex());
}

bool TElidingComboBox::ShownTextIsCut() const {
  return IsCut(fontMetrics().horizontalAdvance(currentText()), TextRoom());
}

bool TElidingComboBox::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QComboBox::event(event);
  if (ShownTextIsCut()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                       PlainTextToolTip(currentText()), this);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

}  // namespace tarvelo
