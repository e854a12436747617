// The lists of the window (the folder list, the file list and the HTML
// lines): rows of one height for all three, as wide as the list, cut with
// an ellipsis where they don't fit and then showing their whole text as a
// tooltip; pictures as high as the text; and a screen reader told of a
// focused row only while the list has the focus.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>

namespace tarvelo {

// The data role that holds a row's indent level (the folder list's tree).
inline constexpr int kRowLevelRole = Qt::UserRole + 1;
// The indent of one level, in pixels at the design scale.
inline constexpr int kRowIndentStep = 10;

class TRowListView : public QListView {
  Q_OBJECT
 public:
  explicit TRowListView(QWidget* parent = nullptr);

  // The height of every row: the text's line height and a pixel above and
  // below, whatever the list shows.
  int RowHeight() const;

  // Makes row the current one; while the list has no focus the row is
  // selected and becomes current when the focus comes.
  void SetCurrentRow(int row);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FitIconsToFont();

  QPersistentModelIndex current_while_unfocused_;
};

}  // namespace tarvelo
