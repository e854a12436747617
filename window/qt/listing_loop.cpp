/*
 * Makes a blocking call out of a background listing: Run builds one ListingLoop, whose Wait starts
 * the listing and turns a nested event loop until the wake-up call, Esc or a close request ends
 * it. An event filter on the application sorts events meanwhile. Giving up travels as the
 * ListingAbandoned exception, which RunGuardedListing catches before RunGuarded could show it as
 * an error.
 */
#include "window/qt/listing_loop.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWidget>

#include "window/qt/lifecycle.h"
#include "window/qt/user_input.h"

namespace tarvelo {
namespace {

int g_running = 0;  // GUI thread only

}  // namespace

ListingLoop::ListingLoop(QWidget* window) : window_(window) {
  busy_timer_.setSingleShot(true);
  busy_timer_.setInterval(kListingBusyDelay);
  connect(&busy_timer_, &QTimer::timeout, this, &ListingLoop::ShowBusy);
}

ListingLoop::~ListingLoop() {
  // The listing lets go of its wake-up call before this object goes.
  listing_.reset();
}

bool ListingLoop::Running() noexcept { return g_running > 0; }

ListedFolder ListingLoop::Run(QWidget* window, const std::string& path, const std::string& mask) {
  ListingLoop loop(window);
  return loop.Wait(path, mask);
}

ListedFolder ListingLoop::Wait(const std::string& path, const std::string& mask) {
  ++g_running;
  qApp->installEventFilter(this);
  listing_ = std::make_unique<BackgroundListing>(path, mask, [this] {
    // Queued, so that quit runs on the GUI thread and inside the loop: a direct quit before exec
    // would be lost, while a queued one waits.
    QMetaObject::invokeMethod(this, [this] { loop_.quit(); }, Qt::QueuedConnection);
  });
  if (!listing_->Finished()) {
    busy_timer_.start();
    loop_.exec();
    busy_timer_.stop();
  }
  qApp->removeEventFilter(this);
  --g_running;
  // Override cursors stack, so the one ShowBusy set is taken off once, before either the throw or
  // Take.
  if (busy_) {
    QGuiApplication::restoreOverrideCursor();
    busy_ = false;
  }
  // A loop left without the listing's end: the program is ending.
  if (abandoned_ || !listing_->Finished()) {
    listing_->Stop();
    throw ListingAbandoned{};
  }
  return listing_->Take();
}

void ListingLoop::Abandon() {
  if (abandoned_ || !listing_) return;
  abandoned_ = true;
  listing_->Stop();
  loop_.quit();
}

void ListingLoop::ShowBusy() {
  if (busy_ || abandoned_) return;
  busy_ = true;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

bool ListingLoop::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  InputWhileListing input;
  if (type == QEvent::Close && watched == window_) {
    input = InputWhileListing::kCloseRequest;
  } else if (!IsUserInput(type)) {
    return false;
  } else if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    input = InputWhileListing::kEscapeKey;
  } else {
    input = InputWhileListing::kOtherInput;
  }
  switch (AnswerWhileListing(input)) {
    case ListingAnswer::kAbandonAndClose:
      Abandon();
      return false;  // the close goes on as usual
    case ListingAnswer::kAbandonAndDrop:
      Abandon();
      return true;
    case ListingAnswer::kDrop:
      break;
  }
  return true;
}

bool RunGuardedListing(const std::function<void()>& handler,
                       const std::function<void()>& on_abandon) {
  // An abandoned listing still returns true, as the exception ends here; an error from on_abandon
  // goes on to RunGuarded and is shown.
  return RunGuarded([&] {
    try {
      handler();
    } catch (const ListingAbandoned&) {
      if (on_abandon) on_abandon();
    }
  });
}

}  // namespace tarvelo
