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
#include "window/drive_list.h"
#include "window/eliding_combo_box.h"
#include "window/row_list_view.h"

namespace tarvelo {

class TFileListBox;
class TDirectoryListBox;

// The file list: the names of its folder that match Mask, sorted.
class TFileListBox : public TRowListView {
  Q_OBJECT
 public:
  explicit TFileListBox(QWidget* parent = nullptr);
  ~TFileListBox() override;

  // FileNames: the bare names in the order shown.
  const std::vector<std::string>& Items() const noexcept;
  // The folder listed; after every successful change, FolderText.
  const std::string& Directory() const noexcept;
  const std::string& Mask() const noexcept;

  // Sets Mask; when it differs from the current one (letter case included)
  // the list is read again.
  void SetMask(const std::string& mask);
  // Follows folder list's new folder (does nothing when equal; names are
  // compared exactly, as the file system does). Enters the previous folder
  // first, then the new one; when the previous one can't be entered the
  // error is raised and the list keeps its folder and names, and the next
  // follow goes to the new folder directly.
  void FollowDirectory(const std::string& folder);
  // Reads the list again: enters the folder, lists it, puts back the cursor.
  // The hourglass shows for the whole reading.
  void Read();

 private:
  class Model;
  Model* model_;
  std::string directory_;
  std::string mask_ = "*.*";
  bool previous_unreachable_ = false;
};

// The folder list: path rows from the root down to FolderText, then the
// sub-folders, drawn as a tree.
class TDirectoryListBox : public TRowListView {
  Q_OBJECT
 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);
  ~TDirectoryListBox() override;

  void SetFileList(TFileListBox* files) noexcept { files_ = files; }
  // The folder shown: the current folder as getcwd reports it.
  const std::string& FolderText() const noexcept;
  // The rows as text (path rows then sub-folder rows), for tests and
  // accessibility.
  std::vector<std::string> RowTexts() const;
  int PathRowCount() const noexcept;

  // Opens a row: goes to its folder (nothing when it is FolderText).
  void OpenRow(int row);
  // Changes to path; FolderText becomes the current folder as reported.
  void ChangeFolder(const std::string& path);

 signals:
  // FolderText changed to folder (the file list may yet fail to follow).
  void FolderChanged(const std::string& folder);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Model;
  // The path opened by a row (the root "/", a folder above, FolderText, or
  // a sub-folder).
  std::string RowPath(int row) const;
  void SelectOwnRow();

  Model* model_;
  TFileListBox* files_ = nullptr;
  std::string folder_;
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
  const std::vector<DriveEntry>& Drives() const noexcept { return drives_; }
  // Replaces the entries (another mount table); the current drive becomes
  // the one holding the folder list's folder.
  void SetDrives(std::vector<DriveEntry> drives);
  // The mount point of the current drive ("" when there is none).
  const std::string& CurrentDrive() const noexcept { return current_; }

 private:
  TDirectoryListBox* dirs_ = nullptr;
  std::vector<DriveEntry> drives_;
  std::string current_;
  // Notes folder as the last one open on the mount that holds it.
  void NoteFolder(const std::string& folder);
  // After every folder change: notes the folder, and the current drive
  // becomes the mount that holds it (the longest mount point).
  void FollowFolder(const std::string& folder);

  // The folder last open on each mount point, by mount point.
  std::map<std::string, std::string> last_folder_;
};

// The file type box: entries built from a filter text.
class TFilterComboBox : public TElidingComboBox {
  Q_OBJECT
 public:
  explicit TFilterComboBox(QWidget* parent = nullptr);
  ~TFilterComboBox() override;

  void SetFileList(TFileListBox* files) noexcept { files_ = files; }
  const std::string& Filter() const noexcept { return filter_; }
  // Replaces the filter text: nothing happens when it equals the current one
  // with letter case ignored; otherwise the entries are rebuilt, the first
  // is selected and the file list's Mask is set to its mask.
  void SetFilter(const std::string& filter_text);
  // The mask of the selected entry ("*.*" when there is no entry).
  std::string MaskInForce() const;

 private:
  void BuildEntries();

  TFileListBox* files_ = nullptr;
  std::string filter_;
  std::vector<FilterEntry> entries_;
};

}  // namespace tarvelo
