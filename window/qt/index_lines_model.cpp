/*
 * Feeds a list view from the document: the view calls rowCount and data, which read the lines as
 * they stand at that moment, and the document brackets its changes with Begin and End calls that
 * are passed on to Qt as row changes. Each Begin leaves a flag that tells its End whether Qt was
 * told. Qt counts rows in int, so counts and ranges are clipped to INT_MAX.
 */
#include "window/qt/index_lines_model.h"

#include <algorithm>
#include <climits>

namespace tarvelo {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at data[i], and its code point; 0 when
// the bytes there are not one (overlong forms and surrogates included).
int ValidSequence(std::string_view data, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
  const unsigned char lead = byte(i);
  int length;
  char32_t min;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (data.size() - i < static_cast<std::size_t>(length)) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  // The lead ranges still let some bad forms in: E0 80 80 comes to 0, below min, and F4 90 80 80
  // to 0x110000.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

QString LineDisplayText(std::string_view line, std::size_t max_characters) {
  QString text;
  text.reserve(static_cast<qsizetype>(std::min(line.size(), max_characters)));
  std::size_t shown = 0;
  // The limit counts code points, so one above U+FFFF counts once though it takes two QChars.
  for (std::size_t i = 0; i < line.size() && shown < max_characters; ++shown) {
    char32_t code = 0;
    const int length = ValidSequence(line, i, code);
    if (length == 0) {
      text.append(QChar(kReplacement));
      // Only one byte is skipped, so a broken sequence cannot swallow what follows: E2 82 41 shows
      // two U+FFFD and then A.
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(length);
    if (code < 0x20) {
      text.append(QChar(static_cast<char16_t>(0x2400 + code)));
    } else if (code == 0x7F) {
      text.append(QChar(char16_t{0x2421}));
    } else if (code == 0x85 || code == 0x2028 || code == 0x2029) {
      // Line and paragraph separators would break the row as well.
      text.append(QChar(char16_t{0x2424}));
    } else {
      const char32_t one[1] = {code};
      text.append(QString::fromUcs4(one, 1));
    }
  }
  return text;
}

IndexLinesModel::IndexLinesModel(IndexDocument& document, QObject* parent)
    : QAbstractListModel(parent), document_(document) {
  document_.SetObserver(this);
}

// The document outlives the model and would otherwise go on calling a destroyed observer.
IndexLinesModel::~IndexLinesModel() { document_.SetObserver(nullptr); }

int IndexLinesModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const std::size_t count = document_.Count();
  return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

QVariant IndexLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= document_.Count()) {
    return {};
  }
  const std::string& line = document_.Lines()[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return LineDisplayText(line, kMaxShownCharacters);
    case Qt::AccessibleTextRole:
      return LineDisplayText(line);
    default:
      return {};
  }
}

Qt::ItemFlags IndexLinesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void IndexLinesModel::BeginInsert(std::size_t first, std::size_t count) {
  // With count 0 the last row below would come out one before first, and wrap for first 0.
  inserting_ = count > 0 && first < static_cast<std::size_t>(INT_MAX);
  if (!inserting_) return;
  const std::size_t last = first + count - 1;
  beginInsertRows(QModelIndex(), static_cast<int>(first),
                  static_cast<int>(last > static_cast<std::size_t>(INT_MAX - 1) ? INT_MAX - 1 : last));
}

void IndexLinesModel::EndInsert() {
  if (inserting_) endInsertRows();
  inserting_ = false;
}

void IndexLinesModel::BeginRemove(std::size_t first, std::size_t count) {
  // Must be read before the lines go. With 5 rows, first 3 and count 4, last comes to 6 and is cut
  // to 4.
  const std::size_t shown = static_cast<std::size_t>(rowCount());
  removing_ = count > 0 && first < shown;
  if (!removing_) return;
  std::size_t last = first + count - 1;
  if (last >= shown) last = shown - 1;
  beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
}

void IndexLinesModel::EndRemove() {
  if (removing_) endRemoveRows();
  removing_ = false;
}

}  // namespace tarvelo
