// The four linked folder browser controls: the drive selector, the folder
// list, the file list and the file type box. Names are kept as raw bytes;
// they are decoded only to be painted. Changes flow one way: drive selector
// to folder list to file list, and file type box to file list.
//
// The methods that change a folder or read a list raise the core's errors
// (EInOutError, EOutOfResources), or ListingAbandoned when the user gave up
// on the listing; the controls' own user actions (a choice in a box, a
// double click or Enter on a row) run them through RunGuardedListing. No
// folder is read on the GUI thread but the start folder.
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
#include "window/shared/background_listing.h"
#include "window/shared/folder_browser_rules.h"
#include "window/shared/listed_folder_list.h"

namespace tarvelo {

class TFileListBox;
class TDirectoryListBox;

// The file list: the names of its folder that match Mask, sorted. Its
// folder is read off the GUI thread (ListingLoop) each time its folder or
// its mask changes; the folder list hands it the files of its own listing.
class TFileListBox : public TRowListView {
  Q_OBJECT
 public:
  explicit TFileListBox(QWidget* parent = nullptr);
  ~TFileListBox() override;

  // FileNames: the bare names in the order shown.
  const std::vector<std::string>& Items() const noexcept;
  // The list's folder and its mask ("*.*" at the start).
  const std::string& Directory() const noexcept { return directory_; }
  const std::string& Mask() const noexcept { return mask_; }

  // Sets Mask; when it differs from the current one (letter case included)
  // the list's folder is read again with it. A reading that fails leaves
  // the rows as they were, with the new Mask; one abandoned leaves the old
  // Mask too (ListingAbandoned).
  void SetMask(const std::string& mask);
  // Goes to folder, unless it is the list's folder already: reads it and
  // makes it the current folder. A failure leaves the list as it was.
  void FollowDirectory(const std::string& folder);
  // Takes the files of a listing of the current folder, folder_text as the
  // system reports it (the folder list's listing).
  void TakeNames(std::string folder_text, std::vector<std::string> names);

 private:
  class Model;
  void TakeListing(ListedFolder listed, const std::string& mask);

  Model* model_;
  std::string directory_;
  std::string mask_ = "*.*";
};

// The folder list: path rows from the root down to FolderText, then the
// sub-folders, drawn as a tree. Each change of folder reads the new folder
// once, off the GUI thread, for both lists.
class TDirectoryListBox : public TRowListView, public FolderChanger {
  Q_OBJECT
 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);
  ~TDirectoryListBox() override;

  const std::string& FolderText() const noexcept override { return list_.FolderText(); }
  const std::vector<FolderRow>& Rows() const noexcept { return list_.Rows(); }
  int PathRowCount() const noexcept { return list_.PathRowCount(); }
  int OwnRow() const noexcept { return list_.OwnRow(); }
  void SetFileList(TFileListBox* files) noexcept { files_ = files; }

  // The rows as text (path rows then sub-folder rows), for tests and
  // accessibility.
  std::vector<std::string> RowTexts() const;

  // Opens a row: goes to its folder (nothing when it is FolderText).
  void OpenRow(int row);
  // Reads path off the GUI thread, with the file list's mask; once read,
  // it becomes the current folder, FolderText the current folder as the
  // system reports it, the rows are rebuilt and the file list takes the
  // files. Raises the listing's error (nothing has changed then) or
  // ListingAbandoned (nor then).
  void ChangeFolder(const std::string& path) override;

 signals:
  // FolderText changed to folder.
  void FolderChanged(const std::string& folder);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Model;
  void ShowRows();
  void SelectOwnRow();

  Model* model_;
  ListedFolderList list_;
  TFileListBox* files_ = nullptr;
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
  // Sets the file list's Mask to the mask in force; an abandoned reading
  // selects again the entry chosen before it.
  void ApplyMask();

  TFileListBox* files_ = nullptr;
  int chosen_ = 0;  // the entry whose mask the file list last took
  FilterBoxState state_;
};

}  // namespace tarvelo
