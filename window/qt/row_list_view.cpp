#include "window/qt/row_list_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "window/qt/plain_text.h"
#include "window/shared/elision.h"

namespace tarvelo {
namespace {

// Rows one height and as wide as the list; indented by their level; cut at
// the end with an ellipsis, and then showing their text as a tooltip.
class RowDelegate : public QStyledItemDelegate {
 public:
  explicit RowDelegate(TRowListView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    indented.rect.setLeft(option.rect.left() + Indent(index));
    QStyledItemDelegate::paint(painter, indented, index);
  }

  // A width of one pixel: the rows take the list's width, not their text's.
  QSize sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& /*index*/) const override {
    return {1, view_->RowHeight()};
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip || !index.isValid())
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (IsCutRow(option, index)) {
      QToolTip::showText(event->globalPos(), PlainTextToolTip(index.data(Qt::DisplayRole).toString()),
                         view, view->visualRect(index));
    } else {
      QToolTip::hideText();
    }
    return true;
  }

  bool IsCutRow(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    item.rect.setLeft(option.rect.left() + Indent(index));
    initStyleOption(&item, index);
    const QStyle* style = view_->style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view_);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
    return IsCut(item.fontMetrics.horizontalAdvance(item.text), text.width() - 2 * margin);
  }

 private:
  int Indent(const QModelIndex& index) const {
    const int step = (kRowIndentStep * view_->RowHeight() + 8) / 16;  // 10 at the design's 16
    return TreeRowIndent(index.data(kRowLevelRole).toInt(), step, view_->viewport()->width());
  }
  TRowListView* view_;
};

// The list's frame drawn whole at every scale. The style strokes the frame's
// one-pixel line centred on the list's outer boundary; at a fractional
// device pixel ratio the device pixels that line gets fall half outside the
// list, where they are clipped, and half under the viewport and the scroll
// bar, which paint over them, so whole edges go missing. Moved by half a
// pixel the line covers the list's own outermost pixel, whose device pixels
// no child covers. At whole ratios the style's own drawing is kept.
class WholeFrameStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (element == PE_Frame && ratio != qFloor(ratio)) {
      painter->save();
      painter->translate(0.5, 0.5);
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      painter->restore();
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

}  // namespace

TRowListView::TRowListView(QWidget* parent) : QListView(parent) {
  auto* frame_style = new WholeFrameStyle;
  frame_style->setParent(this);
  setStyle(frame_style);
  setItemDelegate(new RowDelegate(this));
  setUniformItemSizes(true);
  setTextElideMode(kListRowElision == ElideSide::kEnd ? Qt::ElideRight : Qt::ElideMiddle);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FitIconsToFont();
}

int TRowListView::RowHeight() const { return fontMetrics().height() + 2; }

void TRowListView::FitIconsToFont() {
  const int side = fontMetrics().height();
  setIconSize(QSize(side, side));
}

void TRowListView::SetCurrentRow(int row) {
  if (!model() || !selectionModel()) return;
  const QModelIndex index = model()->index(row, 0);
  if (hasFocus()) {
    setCurrentIndex(index);
    return;
  }
  selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  current_while_unfocused_ = index;
}

void TRowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // QListView tells the screen reader of a focused row whenever the current
  // row changes; without the focus in the list that is not so.
  if (hasFocus()) {
    QListView::currentChanged(current, previous);
  } else {
    QAbstractItemView::currentChanged(current, previous);  // NOLINT: skips the focus event
  }
}

void TRowListView::focusOutEvent(QFocusEvent* event) {
  // A row reads as focused while it is the current one: it stays selected
  // but is current again only when the focus comes back.
  if (selectionModel() && currentIndex().isValid()) {
    current_while_unfocused_ = currentIndex();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  QListView::focusOutEvent(event);
}

void TRowListView::focusInEvent(QFocusEvent* event) {
  if (selectionModel() && current_while_unfocused_.isValid() && !currentIndex().isValid())
    selectionModel()->setCurrentIndex(current_while_unfocused_, QItemSelectionModel::NoUpdate);
  current_while_unfocused_ = QPersistentModelIndex();
  QListView::focusInEvent(event);
}

void TRowListView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) FitIconsToFont();
  QListView::changeEvent(event);
}

}  // namespace tarvelo
