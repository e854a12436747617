// The four linked folder browser controls: the drive selector, the folder
// list, the file list and the file type box. Names are kept as raw bytes;
// they are decoded only to be painted. Changes flow one way: drive selector
// to folder list to file list, and file type box to file list.
//
// The methods that change a folder or read a list raise the core's errors
// (EInOutError, EOutOfResources); the controls' own user actions (a choice in
// a box, a double click or Enter on a row) run them through RunGuarded.
#pragma once

#include <QComboBox>
#include <QListView>
#include <map>
#include <string>
#include <vector>

#include "index/file_listing.h"
#include "window/qt/drive_list.h"
#include "window/qt/eliding_combo_box.h"
#include "window/qt/row_list_view.h"
#include "window/shared/folder_browser_rules.h"

namespace tarvelo {

class TFileListBox;
class TDirectoryListBox;

// The file list: the names of its folder that match Mask, sorted.
class TFileListBox : public TRowListView, public FileListControl {
  Q_OBJECT
 public:
  explicit TFileListBox(QWidget* parent = nullptr);
  ~TFileListBox() override;

  // FileNames: the bare names in the order shown.
  const std::vector<std::string>& Items() const noexcept;

 protected:
  void ClearRows() override;
  void ShowRows(std::vector<std::string> names) override;
  void* ShowHourglass() override;
  void RestoreCursor(void* previous) override;

 private:
  class Model;
  Model* model_;
};

// The folder list: path rows from the root down to FolderText, then the
// sub-folders, drawn as a tree.
class TDirectoryListBox : public TRowListView, public FolderListControl {
  Q_OBJECT
 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);
  ~TDirectoryListBox() override;

  // The rows as text (path rows then sub-folder rows), for tests and
  // accessibility.
  std::vector<std::string> RowTexts() const;

 signals:
  // FolderText changed to folder (the file list may yet fail to follow).
  void FolderChanged(const std::string& folder);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void ShowRows() override;
  void FolderTextChanged(const std::string& folder) override { emit FolderChanged(folder); }
  void* ShowHourglass() override;
  void RestoreCursor(void* previous) override;

 private:
  class Model;
  void SelectOwnRow();

  Model* model_;
};

// The drive selector: "/" and the mount points a user would pick.
class TDriveComboBox : public TElidingComboBox {
  Q_OBJECT
 public:
  explicit TDriveComboBox(QWidget* parent = nullptr);
  ~TDriveComboBox() override;

  void SetDirList(TDirectoryListBox* dirs) noexcept;
  // Chooses entry index: goes to the folder last open on that mount in this
  // run, or to its mount point. Choosing the current drive does nothing.
  void ChooseDrive(int index);

  // The entries, in the order shown; at creation this machine's mounts.
  const std::vector<DriveEntry>& Drives() const noexcept { return selection_.Drives(); }
  // Replaces the entries (another mount table); the current drive becomes
  // the one holding the folder list's folder.
  void SetDrives(std::vector<DriveEntry> drives);
  // The mount point of the current drive ("" when there is none).
  const std::string& CurrentDrive() const noexcept { return selection_.CurrentDrive(); }

 private:
  // After every folder change: notes the folder, and the current drive
  // becomes the mount that holds it (the longest mount point).
  void FollowFolder(const std::string& folder);

  TDirectoryListBox* dirs_ = nullptr;
  DriveSelection selection_;
};

// The file type box: entries built from a filter text.
class TFilterComboBox : public TElidingComboBox {
  Q_OBJECT
 public:
  explicit TFilterComboBox(QWidget* parent = nullptr);
  ~TFilterComboBox() override;

  void SetFileList(TFileListBox* files) noexcept { files_ = files; }
  const std::string& Filter() const noexcept { return state_.Filter(); }
  // Replaces the filter text: nothing happens when it equals the current one
  // with letter case ignored; otherwise the entries are rebuilt, the first
  // is selected and the file list's Mask is set to its mask.
  void SetFilter(const std::string& filter_text);
  // The mask of the selected entry ("*.*" when there is no entry).
  std::string MaskInForce() const;

 private:
  void BuildEntries();

  TFileListBox* files_ = nullptr;
  FilterBoxState state_;
};

}  // namespace tarvelo
