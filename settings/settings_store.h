// The settings store: short text values kept per user under a key path such
// as "Software\Quorvin\Tarvelo". On Linux a key path maps, the way Qt maps an
// organisation and an application, to an INI file under the user's
// configuration folder: "Software\Quorvin\Tarvelo" is
// $XDG_CONFIG_HOME/Quorvin/Tarvelo.conf (by default ~/.config/...). On
// Windows it is that registry key below HKEY_CURRENT_USER, its values REG_SZ
// (settings_store_win.cpp).
#pragma once

#include <string>
#include <string_view>

#include "index/errors.h"

namespace tarvelo {

inline constexpr std::string_view kSettingsKey = "Software\\Quorvin\\Tarvelo";

class ERegistryException : public Error {
 public:
  explicit ERegistryException(const std::string& message) : Error(message) {}
  const char* ClassName() const noexcept override { return "ERegistryException"; }
};

// Linux: the file that stands for a key path (the one place of that
// mapping). The Windows build has no such file and does not define it.
std::string SettingsFilePath(std::string_view key_path);

// Writes text as the string value name under key path, creating what is
// missing. Linux: it reaches the disk before the call returns; raises
// ERegistryException "Failed to create key " when the folder can't be made,
// "Failed to set data for '<name>'" when the file can't be written.
// Windows: the value is REG_SZ, the text and one NUL; raises "Failed to
// create key " when the key path can be neither created nor opened for
// writing, "Failed to set data for '<name>'" when the registry refuses the
// value.
void SaveSettingsString(std::string_view key_path, std::string_view name,
                        std::string_view text);

// Reads the string value name under key path: its text up to the first NUL,
// default_text when it doesn't exist, the empty text when it has no data.
// Raises ERegistryException "Failed to get data for '<name>'" when the file
// (Windows: the value's data) can't be read or parsed, "Invalid data type
// for '<name>'" for a value that is not a text (Windows: neither REG_SZ nor
// REG_EXPAND_SZ, with data). Windows: a key path that can't be opened reads
// as default_text.
std::string LoadSettingsString(std::string_view key_path, std::string_view name,
                               std::string_view default_text);

}  // namespace tarvelo
