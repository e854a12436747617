// A folder's listing off the GUI thread: the folder is opened and read once
// on a thread of its own, for both of the window's lists, while the window
// paints and answers. The listing reports its result or its error, and can
// be abandoned: a folder whose reading never returns holds only its thread.
// Beside it, the rules a window keeps while it waits for a listing, written
// once for every toolkit. Plain C++ and the index core only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/file_listing.h"

namespace tarvelo {

class Folder;

// How long a listing may take before the window shows the wait cursor.
inline constexpr std::chrono::milliseconds kListingBusyDelay{250};

// What one listing found: the open folder, to be made the current folder
// when the window takes the listing (so the folder entered is the folder
// read, and entering waits on no lookup), its sub-folders and its files
// matching the mask, each sorted.
struct ListedFolder {
  std::shared_ptr<const Folder> folder;
  FolderContents contents;
};

// Raised instead of a result when the user abandoned the listing (Esc, a
// close request): the window stays as it was before it. Not an error of the
// program and not shown: the controls catch it.
struct ListingAbandoned {};

// One listing of path with mask. The constructor starts the thread (or,
// where no thread can be had, lists at once); wake is called on that thread
// when the listing has ended, never after Stop (or the destructor) has
// returned. The current folder is never changed by the thread.
class BackgroundListing {
 public:
  BackgroundListing(std::string path, std::string mask, std::function<void()> wake);
  ~BackgroundListing();
  BackgroundListing(const BackgroundListing&) = delete;
  BackgroundListing& operator=(const BackgroundListing&) = delete;

  // Whether the listing has ended, with a result or an error.
  bool Finished() const;
  // Once Finished: the listing, or raises the error that ended it
  // (EInOutError; EOutOfResources when the names don't fit in memory).
  // ListingAbandoned after Stop.
  ListedFolder Take();

  // Abandons the listing at once, without waiting for the thread, which
  // ends by itself once the system returns and whose result is dropped.
  void Stop();
  bool Stopped() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The input a window meets while it waits for a listing.
enum class InputWhileListing {
  kEscapeKey,     // Esc pressed
  kOtherInput,    // every other key, click, wheel, drag or touch
  kCloseRequest,  // the close box, Alt+F4, a request of another program
};

// What the window does with it.
enum class ListingAnswer {
  kDrop,             // dropped: nothing is queued to run after the listing
  kAbandonAndDrop,   // the listing is abandoned; the input goes no further
  kAbandonAndClose,  // the listing is abandoned and the close goes on at once
};

// Esc abandons the listing, a close request abandons it and closes, any
// other input is dropped.
ListingAnswer AnswerWhileListing(InputWhileListing input);

}  // namespace tarvelo
