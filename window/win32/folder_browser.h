// The four folder browser controls on the Win32 API: the drive selector (an
// owner-drawn drop-down ComboBox), the folder list (an owner-drawn ListBox
// drawn as a tree), the file list (a ListBox) and the file type box (a
// drop-down ComboBox). What they decide is window/shared's; here are the
// system's drives, the rows put into the controls and their pictures.
// Names are the index core's carried form (index/wide_names.h), shown by
// their characters through the wide calls.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "window/shared/folder_browser_rules.h"

namespace tarvelo::win32 {

// The drive list of this machine: one entry per present drive, A to Z, of
// a listed kind. A removable drive is not touched; labels are read with
// the critical-error prompts off; labels and remote names in lower case.
std::vector<DriveEntry> SystemDriveList();

// The entry of one drive letter of a given kind (the DRIVE_* code), its
// label or remote name as read; nothing for an unlisted kind.
std::optional<DriveEntry> DriveEntryFor(char letter, unsigned drive_type, const std::string& label,
                                        const std::string& remote_name);

class FileListBox : public FileListControl {
 public:
  FileListBox();
  void Attach(HWND list) noexcept { hwnd_ = list; }
  HWND Handle() const noexcept { return hwnd_; }

  // FileNames: the bare names in the order shown.
  const std::vector<std::string>& Items() const noexcept { return names_; }
  // WM_DRAWITEM of a row: the name, cut at its end where it is too wide.
  void DrawName(const DRAWITEMSTRUCT& item) const;

 protected:
  // The cursor, SetCursor's: the previous one is the token.
  void* ShowHourglass() override;
  void RestoreCursor(void* previous) override;
  void ClearRows() override;
  // Raises EOutOfResources when the list refuses a row.
  void ShowRows(std::vector<std::string> names) override;

 private:
  HWND hwnd_ = nullptr;
  std::vector<std::string> names_;
};

class DriveComboBox;

class DirectoryListBox : public FolderListControl {
 public:
  DirectoryListBox();
  void Attach(HWND list, FileListBox* files, DriveComboBox* drives);
  HWND Handle() const noexcept { return hwnd_; }

  // WM_DRAWITEM of a row: indent, picture, text.
  void DrawRow(const DRAWITEMSTRUCT& item) const;
  // Where a row's text starts, in the list's client area.
  int TextLeft(int row) const;

 protected:
  void ShowRows() override;
  void FolderTextChanged(const std::string& folder) override;
  void* ShowHourglass() override;
  void RestoreCursor(void* previous) override;

 private:
  HWND hwnd_ = nullptr;
  DriveComboBox* drives_ = nullptr;
};

class DriveComboBox {
 public:
  void Attach(HWND box, DirectoryListBox* dirs);
  HWND Handle() const noexcept { return hwnd_; }

  const std::vector<DriveEntry>& Drives() const noexcept { return selection_.Drives(); }
  const std::string& CurrentDrive() const noexcept { return selection_.CurrentDrive(); }
  // Replaces the entries (at creation, this machine's drives).
  void SetDrives(std::vector<DriveEntry> drives);
  void NoteFolder(const std::string& folder) { selection_.NoteFolder(folder); }
  // The user's choice of entry index (CBN_SELCHANGE).
  void ChooseDrive(int index);
  void DrawEntry(const DRAWITEMSTRUCT& item) const;
  // Where an entry's text starts, after its picture.
  static int TextLeft();

 private:
  HWND hwnd_ = nullptr;
  DirectoryListBox* dirs_ = nullptr;
  DriveSelection selection_;
};

class FilterComboBox {
 public:
  void Attach(HWND box, FileListBox* files);
  HWND Handle() const noexcept { return hwnd_; }

  const std::string& Filter() const noexcept { return state_.Filter(); }
  const std::vector<FilterEntry>& Entries() const noexcept { return state_.Entries(); }
  void SetFilter(const std::string& filter_text);
  std::string MaskInForce() const;
  // The user's choice of an entry (CBN_SELCHANGE).
  void EntryChosen();
  // WM_DRAWITEM of an entry: its description, cut in the middle where it
  // is too wide.
  void DrawEntry(const DRAWITEMSTRUCT& item) const;

 private:
  void FillEntries();

  HWND hwnd_ = nullptr;
  FileListBox* files_ = nullptr;
  FilterBoxState state_;
};

}  // namespace tarvelo::win32
