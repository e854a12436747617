// The settings store: short text values kept per user under a key path such
// as "Software\Quorvin\Tarvelo". On Linux a key path maps, the way Qt maps an
// organisation and an application, to an INI file under the user's
// configuration folder: "Software\Quorvin\Tarvelo" is
// $XDG_CONFIG_HOME/Quorvin/Tarvelo.conf (by default ~/.config/...).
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

// The file that stands for a key path (the one place of that mapping).
std::string SettingsFilePath(std::string_view key_path);

// Writes text as the string value name under key path, creating what is
// missing; it reaches the disk before the call returns. Raises
// ERegistryException "Failed to create key " when the folder can't be made,
// "Failed to set data for '<name>'" when the file can't be written.
void SaveSettingsString(std::string_view key_path, std::string_view name,
                        std::string_view text);

// Reads the string value name under key path: its text up to the first NUL,
// default_text when it doesn't exist, the empty text when it has no data.
// Raises ERegistryException "Failed to get data for '<name>'" when the file
// can't be read or parsed, "Invalid data type for '<name>'" for a value that
// is not a text.
std::string LoadSettingsString(std::string_view key_path, std::string_view name,
                               std::string_view default_text);

}  // namespace tarvelo
