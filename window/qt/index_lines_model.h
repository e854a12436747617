// The rows of ListBox1: a view of the document's lines, read in place
// through the document's observer (no copy of the lines is kept).
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <string_view>

#include "index/index_document.h"

namespace tarvelo {

// A row shows at most this many characters of its line: the list cuts every
// line at its right edge long before, and a line may hold a megabyte.
inline constexpr std::size_t kMaxShownCharacters = 4096;

// The text a row shows for a line's bytes: decoded from UTF-8, every invalid
// byte shown as U+FFFD, and every control byte (CR, LF, TAB, the others
// below 0x20 and DEL) as its visible symbol (U+2400 + byte, U+2421 for DEL),
// so that a line always paints as one row; at most max_characters of it.
// The line itself is not changed.
QString LineDisplayText(std::string_view line,
                        std::size_t max_characters = static_cast<std::size_t>(-1));

class IndexLinesModel : public QAbstractListModel, private IndexDocument::Observer {
  Q_OBJECT
 public:
  // Follows document from now on; the document must outlive the model.
  explicit IndexLinesModel(IndexDocument& document, QObject* parent = nullptr);
  ~IndexLinesModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void BeginInsert(std::size_t first, std::size_t count) override;
  void EndInsert() override;
  void BeginRemove(std::size_t first, std::size_t count) override;
  void EndRemove() override;

  IndexDocument& document_;
  bool inserting_ = false;
  bool removing_ = false;
};

}  // namespace tarvelo
