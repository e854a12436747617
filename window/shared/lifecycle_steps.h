// The window lifecycle as every toolkit runs it: what an escaped error
// shows, the activate event that fires once in a run, the close sequence,
// and the steps the create, activate and close events run, in their order.
// The toolkit layers only show the boxes and end their loops.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "index/index_document.h"
#include "settings/languages.h"

namespace tarvelo {

// The message of a caught error, before the ErrorBox's "." rule: what() of
// a std::exception, "Out of memory" for std::bad_alloc, "Unknown error" for
// anything else.
std::string ErrorMessage(const std::exception_ptr& error);

// The class name of a caught error for the "Application Error" text: a
// tarvelo::Error's ClassName(), "EOutOfMemory" for std::bad_alloc, the type's
// name for another std::exception, "Exception" for anything else.
std::string ErrorClassName(const std::exception_ptr& error);

// The address reported for a caught error: that of the error object, the
// one address there is once it has been caught; null for a non-std error.
const void* ErrorAddress(const std::exception_ptr& error);

// "Exception <class> in module <module> at <address>.\n<message>", with a
// "." added when the message is not empty and does not end in one.
std::string ApplicationErrorText(std::string_view class_name, std::string_view module,
                                 const void* address, std::string_view message);

// The "Application Error" text for an error that escaped outside every
// event, in the program file module.
std::string ApplicationErrorText(const std::exception_ptr& error, std::string_view module);

// Runs a handler and catches whatever escapes it. Returns the error's
// message (ErrorMessage) when one escaped, nothing when the handler ran to
// its end. The caller shows the message in its ErrorBox, after this frame
// is gone.
std::optional<std::string> RunCatching(const std::function<void()>& handler);

// The guard every handler runs through: RunCatching, then, when an error
// escaped, show_error_box with its message. True when the handler ran to
// its end.
bool RunGuardedWith(const std::function<void()>& handler,
                    const std::function<void(const std::string&)>& show_error_box);

// The activate event fires once in a run: the first keyboard focus on the
// window or a control of it. A toolkit whose own signal comes again on
// every re-activation asks TakeFirst() and passes on only the first.
class ActivationLatch {
 public:
  // True exactly once, at the first call.
  bool TakeFirst() noexcept {
    if (fired_) return false;
    fired_ = true;
    return true;
  }
  bool Fired() const noexcept { return fired_; }

 private:
  bool fired_ = false;
};

// What the close event may make of a close request.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// The outcome of one close request.
struct CloseOutcome {
  bool ends = false;  // the loop is to quit with exit code 0
  std::optional<std::string> error;  // the message for the ErrorBox
};

// The close sequence of one close request: the close is always allowed;
// the action starts as caHide; the close event runs, and what escapes it
// is caught. The program ends unless the event set caNone. An error in the
// event is shown and the program still ends, with code 0: a close must
// never trap the user in a window that can't be closed (a settings store
// that has become read-only, a full disk).
CloseOutcome RunCloseSequence(const std::function<void(TCloseAction&)>& close_event);

// The create event's one step: the two marker values under SettingsKey,
// "prisoten" first, then "verzija".
void WriteStartMarkers();

// The activate event's steps, in order: the three header lines appended to
// lines, then the restore step: "jezik" is read and apply_language is
// called with the language it gives (the window's SLOClick or ENClick). A
// read error leaves the header lines in place and applies nothing.
void RunActivateSteps(IndexDocument& lines, const std::function<void(Language)>& apply_language);

// The close event's one step: "jezik" stored as "1" when EN is checked,
// "0" otherwise.
void StoreLanguage(bool en_checked);

}  // namespace tarvelo
