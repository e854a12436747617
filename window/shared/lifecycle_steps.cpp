#include "window/shared/lifecycle_steps.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "index/errors.h"
#include "settings/settings_store.h"

namespace tarvelo {

namespace {

std::string Demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

std::string ErrorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string ErrorClassName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.ClassName();
  } catch (const std::bad_alloc&) {
    return "EOutOfMemory";
  } catch (const std::exception& e) {
    return Demangled(typeid(e).name());
  } catch (...) {
    return "Exception";
  }
}

const void* ErrorAddress(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return &e;
  } catch (...) {
  }
  return nullptr;
}

std::string ApplicationErrorText(std::string_view class_name, std::string_view module,
                                 const void* address, std::string_view message) {
  char where[40];
  std::snprintf(where, sizeof where, "%p", address);
  std::string text = "Exception ";
  text.append(class_name).append(" in module ").append(module);
  text.append(" at ").append(where).append(".\n").append(message);
  if (!message.empty() && message.back() != '.') text += '.';
  return text;
}

std::string ApplicationErrorText(const std::exception_ptr& error, std::string_view module) {
  return ApplicationErrorText(ErrorClassName(error), module, ErrorAddress(error),
                              ErrorMessage(error));
}

std::optional<std::string> RunCatching(const std::function<void()>& handler) {
  try {
    handler();
    return std::nullopt;
  } catch (...) {
    return ErrorMessage(std::current_exception());
  }
}

bool RunGuardedWith(const std::function<void()>& handler,
                    const std::function<void(const std::string&)>& show_error_box) {
  // The box runs its own message loop: it shows after the handler's frames
  // and the catch block are gone.
  const std::optional<std::string> error = RunCatching(handler);
  if (error) show_error_box(*error);
  return !error;
}

CloseOutcome RunCloseSequence(const std::function<void(TCloseAction&)>& close_event) {
  TCloseAction action = TCloseAction::caHide;
  CloseOutcome outcome;
  outcome.error = RunCatching([&] { close_event(action); });
  outcome.ends = outcome.error.has_value() || action != TCloseAction::caNone;
  return outcome;
}

void WriteStartMarkers() {
  SaveSettingsString(kSettingsKey, "prisoten", "ja");
  SaveSettingsString(kSettingsKey, "verzija", "1.0");
}

void RunActivateSteps(IndexDocument& lines, const std::function<void(Language)>& apply_language) {
  lines.AppendHeaderLines();
  const std::string stored = LoadSettingsString(kSettingsKey, kLanguageValueName, "");
  apply_language(LanguageFromStored(stored));
}

void StoreLanguage(bool en_checked) {
  SaveSettingsString(kSettingsKey, kLanguageValueName, StoredLanguage(en_checked));
}

}  // namespace tarvelo
