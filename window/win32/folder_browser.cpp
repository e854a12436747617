/*
 * Fills and paints the four folder browser controls and passes a choice in one on to the next. A
 * chosen drive is handed to the folder list, a changed folder text is reported back to the drive
 * selector, and a chosen file type becomes the file list's mask. The rows exist twice, as strings
 * held by the objects and as rows of the Win32 controls, and painting looks the strings up by row
 * number, so both sides must be filled in the same order. Attach comes first: the two list boxes
 * skip their window calls without a handle, while the two combo boxes don't check.
 */
#include "window/win32/folder_browser.h"

#include <winnetwk.h>

#include <algorithm>
#include <iterator>

#include "index/errors.h"
#include "window/shared/elision.h"
#include "window/win32/row_text.h"

namespace tarvelo::win32 {

namespace {

// The picture routines below draw with fixed offsets inside a 16 by 16 square, so another value
// here would move the text and the centring but not resize the pictures.
constexpr int kPictureSize = 16;
// Passed to TreeRowIndent by both DrawRow and TextLeft, which must agree on where a row's text
// starts.
constexpr int kIndentStep = 10;
// The root the controls fall back to when the start folder is gone.
const std::string kFallbackRoot = "C:\\";

// Lower case by the system's rules for file names (the ANSI code page's).
std::string LowerCase(std::string text) {
  // Converts in place by an explicit length, so the size of the string stays as it was.
  if (!text.empty()) ::CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Takes a width and a height, and the right and bottom edges are exclusive: left 1 with width 14
// paints columns 1 to 14. The brush lives for one call, so no GDI object is left behind.
void FillRect(HDC dc, int left, int top, int width, int height, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  RECT rect{left, top, left + width, top + height};
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

// The one pixel border lies inside the rectangle that FillRect paints for the same arguments, so
// it has to be drawn after the fill.
void FrameRect(HDC dc, int left, int top, int width, int height, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  RECT rect{left, top, left + width, top + height};
  ::FrameRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

void DrawFolderPicture(HDC dc, int x, int y, FolderPicture picture) {
  const COLORREF paper = picture == FolderPicture::kCurrent ? RGB(255, 214, 64) : RGB(236, 196, 84);
  const COLORREF edge = RGB(120, 90, 20);
  FillRect(dc, x + 1, y + 3, 6, 2, edge);  // the tab
  FillRect(dc, x + 1, y + 5, 14, 9, paper);
  FrameRect(dc, x + 1, y + 5, 14, 9, edge);
  // Twelve pixels from x + 3 end at x + 14, the column of the frame's right edge, so the line
  // joins it.
  if (picture != FolderPicture::kClosed) FillRect(dc, x + 3, y + 8, 12, 1, edge);  // open front
  if (picture == FolderPicture::kCurrent) FrameRect(dc, x, y, 16, 16, RGB(0, 90, 200));
}

// Later shapes paint over earlier ones, so the order within a case matters. All of them stay
// inside the 16 by 16 square at x, y.
void DrawDrivePicture(HDC dc, int x, int y, DriveKind kind) {
  switch (kind) {
    case DriveKind::kFixed:  // a hard disk with its light
      FillRect(dc, x + 1, y + 5, 14, 7, RGB(190, 190, 190));
      FrameRect(dc, x + 1, y + 5, 14, 7, RGB(60, 60, 60));
      FillRect(dc, x + 11, y + 8, 2, 2, RGB(40, 180, 40));
      break;
    case DriveKind::kCdRom:  // a disc
      FillRect(dc, x + 2, y + 2, 12, 12, RGB(200, 210, 230));
      FrameRect(dc, x + 2, y + 2, 12, 12, RGB(60, 60, 60));
      FillRect(dc, x + 6, y + 6, 4, 4, RGB(255, 255, 255));
      break;
    case DriveKind::kRam:  // a memory chip
      FillRect(dc, x + 2, y + 4, 12, 8, RGB(40, 110, 60));
      // Gives pins at 3, 6, 9 and 12, in the two pixel rows just above the chip and the two just
      // below it.
      for (int pin = 3; pin <= 12; pin += 3) {
        FillRect(dc, x + pin, y + 2, 1, 2, RGB(60, 60, 60));
        FillRect(dc, x + pin, y + 12, 1, 2, RGB(60, 60, 60));
      }
      break;
    case DriveKind::kNetwork:  // a disk on a cable
      FillRect(dc, x + 1, y + 2, 14, 6, RGB(190, 190, 190));
      FrameRect(dc, x + 1, y + 2, 14, 6, RGB(60, 60, 60));
      FillRect(dc, x + 7, y + 8, 2, 5, RGB(60, 60, 60));
      FillRect(dc, x + 2, y + 13, 12, 1, RGB(60, 60, 60));
      break;
    case DriveKind::kRemovable:  // a floppy disk
      FillRect(dc, x + 2, y + 1, 12, 14, RGB(60, 80, 160));
      FillRect(dc, x + 5, y + 1, 6, 4, RGB(220, 220, 220));
      FillRect(dc, x + 4, y + 9, 8, 6, RGB(255, 255, 255));
      break;
  }
}

// The shared painter of folder and drive rows; draw_picture gets the device context and the
// picture's top left corner. The background is filled first because the text is drawn
// transparently over it.
template <typename DrawPicture>
void DrawRowWith(const DRAWITEMSTRUCT& item, int indent, const std::string& text, ElideSide side,
                 DrawPicture draw_picture) {
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  ::FillRect(dc, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const int height = item.rcItem.bottom - item.rcItem.top;
  // With a left edge of 0 and an indent of 20 the picture starts at 22 and the text at 22 + 16 + 3
  // = 41; both TextLeft methods repeat this sum.
  const int x = item.rcItem.left + 2 + indent;
  // Centres the picture: a row 20 high puts it 2 pixels below the row's top.
  draw_picture(dc, x, item.rcItem.top + (height - kPictureSize) / 2);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text_rect = item.rcItem;
  text_rect.left = x + kPictureSize + 3;
  DrawCutText(dc, text, text_rect, side);
  // The focus rectangle is drawn by XOR, so it must come after everything else in the row.
  if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &item.rcItem);
}

}  // namespace

// Must give the same position as DrawRowWith. A row number outside the list counts as level 0.
int DirectoryListBox::TextLeft(int row) const {
  const int level = row >= 0 && row < static_cast<int>(Rows().size())
                        ? Rows()[static_cast<std::size_t>(row)].level
                        : 0;
  RECT client{};
  if (hwnd_) ::GetClientRect(hwnd_, &client);
  return 2 + TreeRowIndent(level, kIndentStep, client.right) + kPictureSize + 3;
}

int DriveComboBox::TextLeft() { return 2 + kPictureSize + 3; }

std::optional<DriveEntry> DriveEntryFor(char letter, unsigned drive_type, const std::string& label,
                                        const std::string& remote_name) {
  // The listed kinds; a removable drive shows its letter alone (it is not
  // touched), a network drive its remote name where the system gives one,
  // every other kind its label in brackets.
  static const struct {
    unsigned type;
    DriveKind kind;
  } kListed[] = {{DRIVE_REMOVABLE, DriveKind::kRemovable}, {DRIVE_FIXED, DriveKind::kFixed},
                 {DRIVE_REMOTE, DriveKind::kNetwork},      {DRIVE_CDROM, DriveKind::kCdRom},
                 {DRIVE_RAMDISK, DriveKind::kRam}};
  // A type outside the table, such as DRIVE_NO_ROOT_DIR, yields no entry, and SystemDriveList then
  // leaves the drive out.
  const auto listed = std::find_if(std::begin(kListed), std::end(kListed),
                                   [&](const auto& kind) { return kind.type == drive_type; });
  if (listed == std::end(kListed)) return std::nullopt;
  const char lower = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
  const std::string name = std::string(1, lower) + ":";
  DriveEntry entry;
  entry.kind = listed->kind;
  entry.mount_point = name + "\\";
  if (entry.kind == DriveKind::kRemovable) {
    entry.text = name;
  } else if (entry.kind == DriveKind::kNetwork && !remote_name.empty()) {
    entry.text = name + " " + LowerCase(remote_name);
  } else {
    // Also taken by a network drive without a remote name. Letter D, a fixed drive and the label
    // DATA give the text "d: [data]" and the mount point "d:\"; an empty label leaves empty
    // brackets.
    entry.text = name + " [" + LowerCase(label) + "]";
  }
  return entry;
}

std::vector<DriveEntry> SystemDriveList() {
  std::vector<DriveEntry> drives;
  const DWORD present = ::GetLogicalDrives();
  // No "insert a disk" prompt for a drive without a medium.
  const UINT previous_mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for A: a mask of 12 has bits 2 and 3 set, so C and D are present.
    if (!(present & (DWORD{1} << i))) continue;
    const char letter = static_cast<char>('A' + i);
    // The drive type and volume calls want the root with its backslash, while WNetGetConnectionA
    // below wants the bare letter and colon.
    const std::string root = std::string(1, letter) + ":\\";
    const UINT type = ::GetDriveTypeA(root.c_str());
    std::string label;
    std::string remote;
    if (type == DRIVE_FIXED || type == DRIVE_REMOTE || type == DRIVE_CDROM || type == DRIVE_RAMDISK) {
      char volume[MAX_PATH + 1] = "";
      // On failure, as for a CD drive without a disc, the label stays empty and the drive is still
      // listed.
      if (::GetVolumeInformationA(root.c_str(), volume, sizeof volume, nullptr, nullptr, nullptr,
                                  nullptr, 0)) {
        label = volume;
      }
    }
    if (type == DRIVE_REMOTE) {
      const std::string local = std::string(1, letter) + ":";
      char buffer[MAX_PATH * 2] = "";
      DWORD size = sizeof buffer;
      if (::WNetGetConnectionA(local.c_str(), buffer, &size) == NO_ERROR) remote = buffer;
    }
    if (std::optional<DriveEntry> entry = DriveEntryFor(letter, type, label, remote)) {
      drives.push_back(std::move(*entry));
    }
  }
  ::SetErrorMode(previous_mode);
  return drives;
}

// The file list.

FileListBox::FileListBox() : FileListControl(StartFolder(kFallbackRoot)) {}

// The names go first, so a row painted before the control is emptied finds no name and DrawName
// skips it.
void FileListBox::ClearRows() {
  names_.clear();
  if (hwnd_) ::SendMessageA(hwnd_, LB_RESETCONTENT, 0, 0);
}

// Adds to the control without emptying it, so ClearRows must have run before; otherwise row i
// would no longer be names_[i].
void FileListBox::ShowRows(std::vector<std::string> names) {
  names_ = std::move(names);
  if (!hwnd_) return;
  ::SendMessageA(hwnd_, WM_SETREDRAW, FALSE, 0);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const LRESULT at = ::SendMessageW(hwnd_, LB_ADDSTRING, 0,
                                      reinterpret_cast<LPARAM>(RowText(names_[i]).c_str()));
    // The names are cut to the rows accepted: a refusal at i = 500 keeps names 0 to 499. Redrawing
    // must be on again before the throw, or the list would stay frozen.
    if (at == LB_ERR || at == LB_ERRSPACE) {
      // The rows put in so far stay.
      names_.resize(i);
      ::SendMessageA(hwnd_, WM_SETREDRAW, TRUE, 0);
      throw EOutOfResources();
    }
  }
  ::SendMessageA(hwnd_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

// An empty list with the focus asks for item -1, which has no name to draw.
void FileListBox::DrawName(const DRAWITEMSTRUCT& item) const {
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= names_.size()) return;
  DrawTextRow(item, names_[item.itemID], kListRowElision);
}

void* FileListBox::ShowHourglass() { return ::SetCursor(::LoadCursor(nullptr, IDC_WAIT)); }

void FileListBox::RestoreCursor(void* previous) { ::SetCursor(static_cast<HCURSOR>(previous)); }

void* DirectoryListBox::ShowHourglass() { return ::SetCursor(::LoadCursor(nullptr, IDC_WAIT)); }

void DirectoryListBox::RestoreCursor(void* previous) { ::SetCursor(static_cast<HCURSOR>(previous)); }

// The folder list.

DirectoryListBox::DirectoryListBox() : FolderListControl(kFallbackRoot) {}

// The handle and the selector are stored first, because ShowRows does nothing without the handle
// and FolderTextChanged reports to nobody without the selector.
void DirectoryListBox::Attach(HWND list, FileListBox* files, DriveComboBox* drives) {
  hwnd_ = list;
  drives_ = drives;
  SetFileList(files);
  ShowRows();
}

// Rebuilds the whole list with redrawing off. Selecting the row by message sends no LBN_SELCHANGE,
// so it doesn't come back as a user's choice, and the top index is set last because selecting may
// scroll.
void DirectoryListBox::ShowRows() {
  if (!hwnd_) return;
  ::SendMessageA(hwnd_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageA(hwnd_, LB_RESETCONTENT, 0, 0);
  for (const FolderRow& row : Rows()) {
    ::SendMessageW(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RowText(row.text).c_str()));
  }
  ::SendMessageA(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(OwnRow()), 0);
  // The path rows from the root stay in sight where they fit.
  ::SendMessageA(hwnd_, LB_SETTOPINDEX, 0, 0);
  ::SendMessageA(hwnd_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void DirectoryListBox::FolderTextChanged(const std::string& folder) {
  if (drives_) drives_->NoteFolder(folder);
}

void DirectoryListBox::DrawRow(const DRAWITEMSTRUCT& item) const {
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= Rows().size()) return;
  const FolderRow& row = Rows()[item.itemID];
  DrawRowWith(item, TreeRowIndent(row.level, kIndentStep, item.rcItem.right - item.rcItem.left),
              row.text, kListRowElision,
              [&](HDC dc, int x, int y) { DrawFolderPicture(dc, x, y, row.picture); });
}

// The drive selector.

void DriveComboBox::Attach(HWND box, DirectoryListBox* dirs) {
  // SetDrives sends to this handle and asks the folder list for its folder, so it has to come
  // after Attach.
  hwnd_ = box;
  dirs_ = dirs;
}

void DriveComboBox::SetDrives(std::vector<DriveEntry> drives) {
  ::SendMessageA(hwnd_, CB_RESETCONTENT, 0, 0);
  // The control is filled before the vector is moved into the selection below.
  for (const DriveEntry& drive : drives) {
    ::SendMessageA(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive.text.c_str()));
  }
  const int current =
      selection_.SetDrives(std::move(drives), dirs_ ? dirs_->FolderText() : StartFolder(kFallbackRoot));
  ::SendMessageA(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
}

void DriveComboBox::ChooseDrive(int index) {
  // Also turns away CB_ERR, -1, which the control reports when nothing is selected.
  if (index < 0 || index >= static_cast<int>(Drives().size())) return;
  ::SendMessageA(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  selection_.Choose(index, dirs_);
}

void DriveComboBox::DrawEntry(const DRAWITEMSTRUCT& item) const {
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= Drives().size()) return;
  const DriveEntry& drive = Drives()[item.itemID];
  DrawRowWith(item, 0, drive.text, kDriveEntryElision,
              [&](HDC dc, int x, int y) { DrawDrivePicture(dc, x, y, drive.kind); });
}

// The file type box.

void FilterComboBox::Attach(HWND box, FileListBox* files) {
  // Fills the box but leaves the file list's mask alone; SetFilter and EntryChosen are what pass a
  // mask on.
  hwnd_ = box;
  files_ = files;
  state_.Build("All files (*.*)|*.*");
  FillEntries();
}

void FilterComboBox::DrawEntry(const DRAWITEMSTRUCT& item) const {
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= Entries().size()) return;
  DrawTextRow(item, Entries()[item.itemID].description, kFilterEntryElision);
}

void FilterComboBox::FillEntries() {
  ::SendMessageA(hwnd_, CB_RESETCONTENT, 0, 0);
  for (const FilterEntry& entry : state_.Entries()) {
    ::SendMessageA(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.description.c_str()));
  }
  if (!state_.Entries().empty()) ::SendMessageA(hwnd_, CB_SETCURSEL, 0, 0);
}

void FilterComboBox::SetFilter(const std::string& filter_text) {
  // When the state doesn't take the text, the entries, the selection and the file list's mask all
  // stay as they are.
  if (!state_.Replace(filter_text)) return;
  // The refill comes before the mask is read, because MaskInForce goes by the control's selection,
  // which FillEntries puts back to the first entry.
  FillEntries();
  if (files_) files_->SetMask(MaskInForce());
}

std::string FilterComboBox::MaskInForce() const {
  // With nothing selected the state is handed CB_ERR, -1, as the index.
  return state_.MaskInForce(static_cast<int>(::SendMessageA(hwnd_, CB_GETCURSEL, 0, 0)));
}

void FilterComboBox::EntryChosen() {
  if (files_) files_->SetMask(MaskInForce());
}

}  // namespace tarvelo::win32
