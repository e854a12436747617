#include "window/qt/folder_browser.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <new>

#include "index/errors.h"
#include "index/folder.h"
#include "window/qt/lifecycle.h"
#include "window/qt/listing_loop.h"

namespace tarvelo {
namespace {

constexpr int kIconSize = 16;
constexpr int kIndentStep = 10;

// Names are bytes; only the painted text is decoded (invalid UTF-8 shows as
// U+FFFD).
QString Decode(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The root the controls fall back to when the start folder is gone.
const std::string kRoot = "/";

// Pictures, drawn once.

QPixmap NewPixmap() {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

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

TFileListBox::TFileListBox(QWidget* parent)
    : TRowListView(parent), model_(new Model(this)), directory_(StartFolder(kRoot)) {
  setModel(model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAccessibleName(QStringLiteral("Files"));
  // The start folder is read here, before the window is shown; one that
  // can't be read leaves the list empty, and the user can still pick
  // another folder.
  try {
    model_->Fill(ListFiles(directory_, mask_));
  } catch (const Error&) {
  } catch (const std::bad_alloc&) {
  }
}

TFileListBox::~TFileListBox() = default;

const std::vector<std::string>& TFileListBox::Items() const noexcept { return model_->Names(); }

void TFileListBox::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  ListedFolder listed;
  try {
    listed = ListingLoop::Run(window(), directory_, mask);
  } catch (const ListingAbandoned&) {
    throw;
  } catch (...) {
    mask_ = mask;  // the rows stay; the next reading is with this mask
    throw;
  }
  TakeListing(std::move(listed), mask);
}

void TFileListBox::FollowDirectory(const std::string& folder) {
  if (SameFolderText(folder, directory_)) return;
  TakeListing(ListingLoop::Run(window(), folder, mask_), mask_);
}

void TFileListBox::TakeListing(ListedFolder listed, const std::string& mask) {
  listed.folder->MakeCurrent();
  std::string folder_text = CurrentFolderText();
  mask_ = mask;
  TakeNames(std::move(folder_text), std::move(listed.contents.files));
}

void TFileListBox::TakeNames(std::string folder_text, std::vector<std::string> names) {
  directory_ = std::move(folder_text);
  selectionModel()->clear();
  model_->Clear();
  model_->Fill(std::move(names));
}

// ---------------------------------------------------------------------------
// The folder list.

class TDirectoryListBox::Model : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const FolderRow& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return Decode(row.text);
      case Qt::DecorationRole:
        return FolderIcon(row.picture);
      case kRowLevelRole:
        return row.level;
      default:
        return {};
    }
  }

  void SetRows(const std::vector<FolderRow>& rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  }

 private:
  std::vector<FolderRow> rows_;
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : TRowListView(parent), model_(new Model(this)), list_(ListedFolderList::AtStart(kRoot)) {
  setModel(model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAccessibleName(QStringLiteral("Folders"));
  ShowRows();
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!ListingLoop::Running()) RunGuardedListing([&] { OpenRow(index.row()); });
  });
}

TDirectoryListBox::~TDirectoryListBox() = default;

std::vector<std::string> TDirectoryListBox::RowTexts() const {
  std::vector<std::string> texts;
  texts.reserve(Rows().size());
  for (const FolderRow& row : Rows()) texts.push_back(row.text);
  return texts;
}

void TDirectoryListBox::OpenRow(int row) {
  if (const std::optional<std::string> path = list_.PathToOpen(row)) ChangeFolder(*path);
}

void TDirectoryListBox::ChangeFolder(const std::string& path) {
  ListedFolder listed = ListingLoop::Run(window(), path, files_ ? files_->Mask() : "*.*");
  // Nothing has changed until the folder read is entered.
  const std::string previous = FolderText();
  listed.folder->MakeCurrent();
  std::string now;
  try {
    now = CurrentFolderText();
  } catch (...) {
    // The new folder can't be shown: everything stays on the old one.
    try {
      ChangeCurrentFolder(previous);
    } catch (const Error&) {
    }
    throw;
  }
  list_ = ListedFolderList(now, std::move(listed.contents.subfolders));
  ShowRows();
  emit FolderChanged(FolderText());
  if (files_) files_->TakeNames(std::move(now), std::move(listed.contents.files));
}

void TDirectoryListBox::ShowRows() {
  model_->SetRows(Rows());
  SelectOwnRow();
}

void TDirectoryListBox::SelectOwnRow() {
  if (PathRowCount() > 0) SetCurrentRow(OwnRow());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const QModelIndex index = currentIndex();
    if (index.isValid() && !ListingLoop::Running())
      RunGuardedListing([&] { OpenRow(index.row()); });
    event->accept();
    return;
  }
  TRowListView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The drive selector.

TDriveComboBox::TDriveComboBox(QWidget* parent)
    : TElidingComboBox(kDriveEntryElision, parent) {
  setEditable(false);
  // Qt's own combo box accessibility: the current entry is the box's name
  // and value, the entries its children; what the box holds is said by its
  // description (and by its name while it has no entry).
  setAccessibleName(QStringLiteral("Drive"));
  setAccessibleDescription(QStringLiteral("Drive"));
  SetDrives(SystemDriveList());
  new ArrowKeysChoose(this);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    RunGuardedListing([&] { ChooseDrive(index); });
  });
}

TDriveComboBox::~TDriveComboBox() = default;

void TDriveComboBox::SetDirList(TDirectoryListBox* dirs) noexcept {
  if (dirs_) disconnect(dirs_, nullptr, this, nullptr);
  dirs_ = dirs;
  if (!dirs_) return;
  selection_.NoteFolder(dirs_->FolderText());
  connect(dirs_, &TDirectoryListBox::FolderChanged, this,
          [this](const std::string& folder) { FollowFolder(folder); });
}

void TDriveComboBox::FollowFolder(const std::string& folder) {
  // Mounts nest: a folder opened from the folder list may lie on another
  // mount. The box shows that one, without going anywhere.
  const int holder = selection_.FollowFolder(folder);
  if (holder >= 0 && currentIndex() != holder) SetCurrentQuietly(holder);
}

void TDriveComboBox::SetDrives(std::vector<DriveEntry> drives) {
  QSignalBlocker quiet(this);
  clear();
  for (const DriveEntry& drive : drives) addItem(DriveIcon(drive.kind), Decode(drive.text));
  setCurrentIndex(
      selection_.SetDrives(std::move(drives), dirs_ ? dirs_->FolderText() : StartFolder(kRoot)));
  EntriesChanged();
}

void TDriveComboBox::ChooseDrive(int index) {
  // The box before the choice: given back when its listing is abandoned
  // (or while another listing is waited for, when no choice is made).
  auto put_back = [this] {
    if (!dirs_) return;
    const int holder = selection_.FollowFolder(dirs_->FolderText());
    SetCurrentQuietly(holder);
  };
  if (ListingLoop::Running()) {
    put_back();
    return;
  }
  if (index < 0 || index >= static_cast<int>(Drives().size())) return;
  SetCurrentQuietly(index);
  try {
    selection_.Choose(index, dirs_);
  } catch (const ListingAbandoned&) {
    put_back();
    throw;
  }
}

// ---------------------------------------------------------------------------
// The file type box.

TFilterComboBox::TFilterComboBox(QWidget* parent)
    : TElidingComboBox(kFilterEntryElision, parent) {
  setEditable(false);
  setAccessibleName(QStringLiteral("File type"));
  setAccessibleDescription(QStringLiteral("File type"));
  state_.Build("All files (*.*)|*.*");
  BuildEntries();
  new ArrowKeysChoose(this);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) { ApplyMask(); });
}

void TFilterComboBox::ApplyMask() {
  if (!files_) return;
  const int before = chosen_;
  auto put_back = [this, before] {
    SetCurrentQuietly(before < count() ? before : 0);
    chosen_ = currentIndex();
  };
  if (ListingLoop::Running()) {
    put_back();
    return;
  }
  chosen_ = currentIndex();
  RunGuardedListing([&] { files_->SetMask(MaskInForce()); }, put_back);
}

TFilterComboBox::~TFilterComboBox() = default;

void TFilterComboBox::BuildEntries() {
  QSignalBlocker quiet(this);
  clear();
  for (const FilterEntry& entry : state_.Entries()) addItem(Decode(entry.description));
  if (!state_.Entries().empty()) setCurrentIndex(0);
  EntriesChanged();
}

void TFilterComboBox::SetFilter(const std::string& filter_text) {
  if (!state_.Replace(filter_text)) return;
  const int before = chosen_;
  BuildEntries();
  chosen_ = currentIndex();
  if (!files_) return;
  try {
    files_->SetMask(MaskInForce());
  } catch (const ListingAbandoned&) {
    // The new entries stay; the one chosen before is selected again, its
    // mask still the file list's.
    SetCurrentQuietly(before < count() ? before : 0);
    chosen_ = currentIndex();
  }
}

std::string TFilterComboBox::MaskInForce() const { return state_.MaskInForce(currentIndex()); }

}  // namespace tarvelo
