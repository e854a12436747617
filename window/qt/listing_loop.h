// A folder's listing as the window waits for it: a BackgroundListing
// watched from a local event loop on the GUI thread, which keeps painting
// and answering while every input is dropped (nothing is replayed after
// the listing). Esc abandons the listing and leaves the window as it was; a
// close request of the window abandons it and the close goes on at once.
// Past kListingBusyDelay the wait cursor shows.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "window/shared/background_listing.h"

class QWidget;

namespace tarvelo {

class ListingLoop : public QObject {
  Q_OBJECT
 public:
  // Lists path with mask off the GUI thread and returns the listing once it
  // is there; raises its error, or ListingAbandoned when the user gave up
  // on it or the program is ending. window: the top-level window whose
  // close request abandons the listing.
  static ListedFolder Run(QWidget* window, const std::string& path, const std::string& mask);

  // Whether a listing is being waited for: no other command starts then.
  static bool Running() noexcept;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ListingLoop(QWidget* window);
  ~ListingLoop() override;
  ListedFolder Wait(const std::string& path, const std::string& mask);
  void Abandon();
  void ShowBusy();

  QPointer<QWidget> window_;
  std::unique_ptr<BackgroundListing> listing_;
  QEventLoop loop_;
  QTimer busy_timer_;
  bool abandoned_ = false;
  bool busy_ = false;
};

// Runs a handler that may wait for a listing, as RunGuarded does; a listing
// the user abandoned ends it silently, after on_abandon (which puts back
// what the handler changed before the listing).
bool RunGuardedListing(const std::function<void()>& handler,
                       const std::function<void()>& on_abandon = {});

}  // namespace tarvelo
