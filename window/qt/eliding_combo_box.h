// A drop-down list box that cuts its shown text where the entries differ
// (elision.h) instead of at its right edge, gives a cut text whole as its
// tooltip, keeps each entry's whole text as the entry's tooltip (both as
// plain text), keeps its list's selected entry on the current one, and
// sizes its pictures to its font.
#pragma once

#include <QComboBox>

#include "window/shared/elision.h"

namespace tarvelo {

class TElidingComboBox : public QComboBox {
  Q_OBJECT
 public:
  TElidingComboBox(ElideSide side, QWidget* parent = nullptr);

  // The current entry's text as the closed box shows it, and whether it is
  // cut there (its tooltip then shows it whole).
  QString ShownText() const;
  bool ShownTextIsCut() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Call after the entries changed.
  void EntriesChanged();
  // Makes index the current entry without a choice (no signal).
  void SetCurrentQuietly(int index);

 private:
  // The list's selected and current entry follow the box's current one,
  // also while the box is closed.
  void FollowCurrentEntry(int index);
  int TextRoom() const;

  Qt::TextElideMode mode_;
};

}  // namespace tarvelo
