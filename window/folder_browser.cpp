#include "window/folder_browser.h"

#include <unistd.h>

#include <QAbstractListModel>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <cerrno>
#include <new>

#include "index/errors.h"
#include "window/lifecycle.h"

namespace tarvelo {
namespace {

constexpr int kIconSize = 16;
constexpr int kIndentStep = 10;

// Names are bytes; only the painted text is decoded (invalid UTF-8 shows as
// U+FFFD).
QString Decode(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

[[noreturn]] void RaiseErrno(int err) { throw InOutErrorFromErrno(err); }

void EnterFolder(const std::string& path) {
  if (::chdir(path.c_str()) != 0) RaiseErrno(errno);
}

// The current folder as the system reports it ("/" for the root, no
// trailing "/" otherwise).
std::string CurrentFolder() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::char_traits<char>::length(buffer.data()));
      return buffer;
    }
    if (errno != ERANGE) RaiseErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
}

// Goes back to a folder after a change that can't be completed; when even
// that fails the error already on its way is the one to report.
void ReturnTo(const std::string& folder) {
  if (::chdir(folder.c_str()) != 0) return;
}

// The folder the controls start in. A current folder that no longer exists
// can't be shown or listed; the controls then start at the root.
std::string StartFolder() {
  try {
    return CurrentFolder();
  } catch (const Error&) {
    ReturnTo("/");
    return "/";
  }
}

// "/" and then each folder name of an absolute path.
std::vector<std::string> PathRowTexts(const std::string& folder) {
  std::vector<std::string> texts{"/"};
  size_t pos = 1;
  while (pos < folder.size()) {
    size_t end = folder.find('/', pos);
    if (end == std::string::npos) end = folder.size();
    if (end > pos) texts.push_back(folder.substr(pos, end - pos));
    pos = end + 1;
  }
  return texts;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Notes the cursor shown and puts it back when the reading ends, also by an
// error.
class CursorKeeper {
 public:
  CursorKeeper() = default;
  CursorKeeper(const CursorKeeper&) = delete;
  CursorKeeper& operator=(const CursorKeeper&) = delete;
  ~CursorKeeper() {
    if (busy_) QGuiApplication::restoreOverrideCursor();
  }
  void ShowHourglass() {
    if (busy_) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    busy_ = true;
  }

 private:
  bool busy_ = false;
};

// Pictures, drawn once.

QPixmap NewPixmap() {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

enum class FolderPicture { kOpen, kCurrent, kClosed };

QIcon FolderIcon(FolderPicture picture) {
  auto draw = [](FolderPicture kind) {
    QPixmap pixmap = NewPixmap();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor paper = kind == FolderPicture::kCurrent ? QColor(255, 214, 64) : QColor(236, 196, 84);
    const QColor edge(120, 90, 20);
    p.setPen(edge);
    // Back with its tab.
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(7.5, 5.5);
    back.lineTo(14.5, 5.5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setBrush(paper.darker(115));
    p.drawPath(back);
    if (kind == FolderPicture::kClosed) {
      p.setBrush(paper);
      p.drawRect(QRectF(1.5, 6.5, 13, 7));
    } else {
      // The open front leans forward.
      QPainterPath front;
      front.moveTo(3.5, 7.5);
      front.lineTo(15.5, 7.5);
      front.lineTo(13.5, 13.5);
      front.lineTo(1.5, 13.5);
      front.closeSubpath();
      p.setBrush(paper);
      p.drawPath(front);
    }
    if (kind == FolderPicture::kCurrent) {
      p.setPen(QPen(QColor(0, 90, 200), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(0.75, 0.75, 14.5, 14.5), 2, 2);
    }
    return QIcon(pixmap);
  };
  static const QIcon icons[] = {draw(FolderPicture::kOpen), draw(FolderPicture::kCurrent),
                                draw(FolderPicture::kClosed)};
  return icons[static_cast<int>(picture)];
}

QIcon DriveIcon(DriveKind kind) {
  auto draw = [](DriveKind k) {
    QPixmap pixmap = NewPixmap();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 60, 60));
    switch (k) {
      case DriveKind::kFixed:  // a hard disk with its light
        p.setBrush(QColor(190, 190, 190));
        p.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1, 1);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 180, 40));
        p.drawRect(QRectF(11, 8, 2, 2));
        break;
      case DriveKind::kCdRom:  // a disc
        p.setBrush(QColor(200, 210, 230));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
      case DriveKind::kRam:  // a memory chip with its pins
        p.setBrush(QColor(40, 110, 60));
        p.drawRect(QRectF(2.5, 4.5, 11, 7));
        for (int x = 3; x <= 12; x += 3) {
          p.drawLine(QPointF(x + 0.5, 2), QPointF(x + 0.5, 4.5));
          p.drawLine(QPointF(x + 0.5, 11.5), QPointF(x + 0.5, 14));
        }
        break;
      case DriveKind::kNetwork:  // a disk on a cable
        p.setBrush(QColor(190, 190, 190));
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 6), 1, 1);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 13.5));
        p.drawLine(QPointF(3, 13.5), QPointF(13, 13.5));
        break;
      case DriveKind::kRemovable:  // a floppy disk
        p.setBrush(QColor(60, 80, 160));
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        p.setBrush(QColor(220, 220, 220));
        p.drawRect(QRectF(5.5, 1.5, 5, 4));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
        break;
    }
    return QIcon(pixmap);
  };
  static const QIcon icons[] = {draw(DriveKind::kRemovable), draw(DriveKind::kFixed),
                                draw(DriveKind::kNetwork), draw(DriveKind::kCdRom),
                                draw(DriveKind::kRam)};
  return icons[static_cast<int>(kind)];
}

constexpr int kLevelRole = Qt::UserRole + 1;

// Indents each row by its level, so the rows read as a tree.
class TreeRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    indented.rect.setLeft(option.rect.left() + Indent(index));
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + Indent(index), size.height()};
  }

 private:
  static int Indent(const QModelIndex& index) { return index.data(kLevelRole).toInt() * kIndentStep; }
};

// Qt names a combo box on Linux after its current text; the two boxes here
// say what they hold, and give the current entry as their value.
class NamedComboAccessible : public QAccessibleWidget {
 public:
  explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
  QString text(QAccessible::Text kind) const override {
    auto* box = static_cast<QComboBox*>(widget());
    if (kind == QAccessible::Name && !box->accessibleName().isEmpty()) return box->accessibleName();
    if (kind == QAccessible::Value) return box->currentText();
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* NamedComboFactory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("tarvelo::TDriveComboBox") ||
      class_name == QLatin1String("tarvelo::TFilterComboBox"))
    return new NamedComboAccessible(static_cast<QComboBox*>(object));
  return nullptr;
}

void InstallAccessibleNames() {
  static const bool installed = [] {
    QAccessible::installFactory(NamedComboFactory);
    return true;
  }();
  (void)installed;
}

// In both boxes each step of the arrow keys is a choice, also while the list
// is dropped down, where Qt would only highlight the entry until Enter.
class ArrowKeysChoose : public QObject {
 public:
  explicit ArrowKeysChoose(QComboBox* box) : QObject(box), box_(box) {
    box->view()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (busy_ || event->type() != QEvent::KeyPress) return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        break;
      default:
        return false;
    }
    busy_ = true;  // the view moves its highlight first
    QCoreApplication::sendEvent(watched, event);
    busy_ = false;
    const int row = box_->view()->currentIndex().row();
    if (row >= 0 && row != box_->currentIndex()) box_->setCurrentIndex(row);
    return true;
  }

 private:
  QComboBox* box_;
  bool busy_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// The file list.

// The names as one vector of bytes; a row's text is decoded only when it is
// painted.
class TFileListBox::Model : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  const std::vector<std::string>& Names() const noexcept { return names_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(names_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
      return Decode(names_[static_cast<size_t>(index.row())]);
    return {};
  }

  void Clear() {
    if (names_.empty()) return;
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(names_.size()) - 1);
    names_.clear();
    endRemoveRows();
  }
  // Puts in the sorted names of one reading (the list is empty).
  void Fill(std::vector<std::string> names) {
    if (names.empty()) return;
    beginInsertRows(QModelIndex(), 0, static_cast<int>(names.size()) - 1);
    names_ = std::move(names);
    endInsertRows();
  }

 private:
  std::vector<std::string> names_;
};

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent), model_(new Model(this)) {
  setModel(model_);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideNone);
  setAccessibleName(QStringLiteral("Files"));
  directory_ = StartFolder();
  // A start folder that can't be read leaves the list empty; the user can
  // still pick another folder.
  try {
    Read();
  } catch (const Error&) {
  }
}

TFileListBox::~TFileListBox() = default;

const std::vector<std::string>& TFileListBox::Items() const noexcept { return model_->Names(); }

const std::string& TFileListBox::Directory() const noexcept { return directory_; }

const std::string& TFileListBox::Mask() const noexcept { return mask_; }

void TFileListBox::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  mask_ = mask;
  Read();
}

void TFileListBox::FollowDirectory(const std::string& folder) {
  if (folder == directory_) return;
  if (!previous_unreachable_) {
    try {
      EnterFolder(directory_);
    } catch (const EInOutError&) {
      // Raised once; the list keeps its folder and names meanwhile, and is
      // not held on a folder that is gone for good.
      previous_unreachable_ = true;
      throw;
    }
  }
  EnterFolder(folder);
  directory_ = CurrentFolder();
  previous_unreachable_ = false;
  Read();
}

void TFileListBox::Read() {
  EnterFolder(directory_);  // a folder that can't be entered leaves the rows
  CursorKeeper cursor;
  selectionModel()->clear();
  model_->Clear();
  try {
    std::vector<std::string> names =
        ListFiles(directory_, mask_, [&cursor] { cursor.ShowHourglass(); });
    model_->Fill(std::move(names));
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
}

// ---------------------------------------------------------------------------
// The folder list.

class TDirectoryListBox::Model : public QAbstractListModel {
 public:
  struct Row {
    std::string text;
    int level;
    FolderPicture picture;
  };

  using QAbstractListModel::QAbstractListModel;

  const std::vector<Row>& Rows() const noexcept { return rows_; }
  int PathRows() const noexcept { return path_rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return Decode(row.text);
      case Qt::DecorationRole:
        return FolderIcon(row.picture);
      case kLevelRole:
        return row.level;
      default:
        return {};
    }
  }

  // The rows of folder: its path rows from the root down, then its
  // sub-folders. Raises EInOutError when the folder can't be listed.
  static std::pair<std::vector<Row>, int> RowsOf(const std::string& folder) {
    std::vector<Row> rows;
    for (std::string& text : PathRowTexts(folder))
      rows.push_back({std::move(text), static_cast<int>(rows.size()), FolderPicture::kOpen});
    rows.back().picture = FolderPicture::kCurrent;
    const int path_rows = static_cast<int>(rows.size());
    for (std::string& name : ListSubfolders(folder))
      rows.push_back({std::move(name), path_rows, FolderPicture::kClosed});
    return {std::move(rows), path_rows};
  }

  void SetRows(std::vector<Row> rows, int path_rows) {
    beginResetModel();
    rows_ = std::move(rows);
    path_rows_ = path_rows;
    endResetModel();
  }

 private:
  std::vector<Row> rows_;
  int path_rows_ = 0;
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListView(parent), model_(new Model(this)) {
  setModel(model_);
  setItemDelegate(new TreeRowDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setIconSize(QSize(kIconSize, kIconSize));
  setTextElideMode(Qt::ElideNone);  // long names are cut at the right edge
  setAccessibleName(QStringLiteral("Folders"));
  folder_ = StartFolder();
  try {
    auto [rows, path_rows] = Model::RowsOf(folder_);
    model_->SetRows(std::move(rows), path_rows);
  } catch (const Error&) {
    // An unreadable start folder shows its path rows alone.
    std::vector<Model::Row> rows;
    int depth = 0;
    for (const std::string& text : PathRowTexts(folder_))
      rows.push_back({text, depth++, FolderPicture::kOpen});
    rows.back().picture = FolderPicture::kCurrent;
    model_->SetRows(std::move(rows), depth);
  }
  SelectOwnRow();
  connect(this, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { RunGuarded([&] { OpenRow(index.row()); }); });
}

TDirectoryListBox::~TDirectoryListBox() = default;

const std::string& TDirectoryListBox::FolderText() const noexcept { return folder_; }

std::vector<std::string> TDirectoryListBox::RowTexts() const {
  std::vector<std::string> texts;
  texts.reserve(model_->Rows().size());
  for (const Model::Row& row : model_->Rows()) texts.push_back(row.text);
  return texts;
}

int TDirectoryListBox::PathRowCount() const noexcept { return model_->PathRows(); }

std::string TDirectoryListBox::RowPath(int row) const {
  const auto& rows = model_->Rows();
  const int path_rows = model_->PathRows();
  if (row == 0) return "/";
  if (row >= path_rows) {
    const std::string& name = rows[static_cast<size_t>(row)].text;
    return folder_ == "/" ? "/" + name : folder_ + "/" + name;
  }
  std::string path;
  for (int i = 1; i <= row; ++i) path += "/" + rows[static_cast<size_t>(i)].text;
  return path;
}

void TDirectoryListBox::OpenRow(int row) {
  if (row < 0 || row >= static_cast<int>(model_->Rows().size())) return;
  const std::string path = RowPath(row);
  if (path == folder_) return;  // names compare exactly: case counts here
  ChangeFolder(path);
}

void TDirectoryListBox::ChangeFolder(const std::string& path) {
  const std::string previous = folder_;
  EnterFolder(path);
  std::pair<std::vector<Model::Row>, int> rows;
  std::string now;
  try {
    now = CurrentFolder();
    rows = Model::RowsOf(now);
  } catch (...) {
    // The new folder can't be shown: everything stays on the old one.
    ReturnTo(previous);
    throw;
  }
  folder_ = std::move(now);
  model_->SetRows(std::move(rows.first), rows.second);
  SelectOwnRow();
  emit FolderChanged(folder_);
  if (files_) files_->FollowDirectory(folder_);
}

void TDirectoryListBox::SelectOwnRow() {
  if (model_->PathRows() > 0) setCurrentIndex(model_->index(model_->PathRows() - 1));
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const QModelIndex index = currentIndex();
    if (index.isValid()) RunGuarded([&] { OpenRow(index.row()); });
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The drive selector.

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setIconSize(QSize(kIconSize, kIconSize));
  InstallAccessibleNames();
  setAccessibleName(QStringLiteral("Drive"));
  SetDrives(SystemDriveList());
  new ArrowKeysChoose(this);
  connect(this, &QComboBox::currentIndexChanged, this,
          [this](int index) { RunGuarded([&] { ChooseDrive(index); }); });
}

TDriveComboBox::~TDriveComboBox() = default;

void TDriveComboBox::SetDirList(TDirectoryListBox* dirs) noexcept {
  if (dirs_) disconnect(dirs_, nullptr, this, nullptr);
  dirs_ = dirs;
  if (!dirs_) return;
  NoteFolder(dirs_->FolderText());
  connect(dirs_, &TDirectoryListBox::FolderChanged, this,
          [this](const std::string& folder) { NoteFolder(folder); });
}

void TDriveComboBox::NoteFolder(const std::string& folder) {
  const int holder = DriveIndexOf(drives_, folder);
  if (holder >= 0) last_folder_[drives_[static_cast<size_t>(holder)].mount_point] = folder;
}

void TDriveComboBox::SetDrives(std::vector<DriveEntry> drives) {
  QSignalBlocker quiet(this);
  clear();
  drives_ = std::move(drives);
  for (const DriveEntry& drive : drives_) addItem(DriveIcon(drive.kind), Decode(drive.text));
  const int current = DriveIndexOf(drives_, dirs_ ? dirs_->FolderText() : StartFolder());
  current_ = current >= 0 ? drives_[static_cast<size_t>(current)].mount_point : std::string();
  setCurrentIndex(current);
  if (dirs_) NoteFolder(dirs_->FolderText());
}

void TDriveComboBox::ChooseDrive(int index) {
  if (index < 0 || index >= static_cast<int>(drives_.size())) return;
  const std::string mount = drives_[static_cast<size_t>(index)].mount_point;
  {
    QSignalBlocker quiet(this);
    setCurrentIndex(index);
  }
  if (!current_.empty() && mount == current_) return;
  // The box takes the new drive at once, and keeps it when the folder
  // can't be changed.
  current_ = mount;
  if (!dirs_) return;

  const std::string folder = dirs_->FolderText();
  if (DriveIndexOf(drives_, folder) == index) return;

  auto remembered = last_folder_.find(mount);
  if (remembered == last_folder_.end() || remembered->second == mount) {
    dirs_->ChangeFolder(mount);
    return;
  }
  const std::string target = remembered->second;
  try {
    dirs_->ChangeFolder(target);
  } catch (const EInOutError&) {
    // The folder left there is gone: the mount point itself, unless the
    // folder list already moved and only the file list failed.
    if (dirs_->FolderText() != folder) throw;
    last_folder_.erase(mount);
    dirs_->ChangeFolder(mount);
  }
}

// ---------------------------------------------------------------------------
// The file type box.

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  InstallAccessibleNames();
  setAccessibleName(QStringLiteral("File type"));
  filter_ = "All files (*.*)|*.*";
  BuildEntries();
  new ArrowKeysChoose(this);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    RunGuarded([&] {
      if (files_) files_->SetMask(MaskInForce());
    });
  });
}

TFilterComboBox::~TFilterComboBox() = default;

void TFilterComboBox::BuildEntries() {
  QSignalBlocker quiet(this);
  clear();
  entries_ = ParseFilter(filter_);
  for (const FilterEntry& entry : entries_) addItem(Decode(entry.description));
  if (!entries_.empty()) setCurrentIndex(0);
}

void TFilterComboBox::SetFilter(const std::string& filter_text) {
  if (EqualIgnoringAsciiCase(filter_text, filter_)) return;
  filter_ = filter_text;
  BuildEntries();
  if (files_) files_->SetMask(MaskInForce());
}

std::string TFilterComboBox::MaskInForce() const {
  if (entries_.empty()) return "*.*";
  const int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(entries_.size())) return entries_.back().mask;
  return entries_[static_cast<size_t>(index)].mask;
}

}  // namespace tarvelo
