// The settings store on Windows: string values under a key path below
// HKEY_CURRENT_USER, through the 8-bit registry functions. A value is
// written as REG_SZ, its text followed by exactly one NUL, the length the
// text's plus one; a read gives the data up to its first NUL (or all of it),
// REG_EXPAND_SZ data as stored, unexpanded.
#include "settings/settings_store.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace tarvelo {
namespace {

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// The key at key_path below HKEY_CURRENT_USER, opened for all access, every
// missing level created; closed when it goes.
class OpenKey {
 public:
  explicit OpenKey(std::string_view key_path) {
    const std::string path(key_path);
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~OpenKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  bool opened() const noexcept { return key_ != nullptr; }
  HKEY key() const noexcept { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

void SaveSettingsString(std::string_view key_path, std::string_view name,
                        std::string_view text) {
  // A key path that can be neither created nor opened for writing fails the
  // write: nothing is written anywhere else, and the failure is not hidden.
  OpenKey key(key_path);
  if (!key.opened()) throw ERegistryException("Failed to create key ");

  std::string data(text);
  data += '\0';
  const std::string value_name(name);
  if (data.size() > MAXDWORD ||
      ::RegSetValueExA(key.key(), value_name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size())) != ERROR_SUCCESS) {
    throw ERegistryException("Failed to set data for " + Quoted(name));
  }
}

std::string LoadSettingsString(std::string_view key_path, std::string_view name,
                               std::string_view default_text) {
  OpenKey key(key_path);
  if (!key.opened()) return std::string(default_text);

  const std::string value_name(name);
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (::RegQueryValueExA(key.key(), value_name.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::string(default_text);  // no such value
  }
  if (size == 0) return std::string();

  // The size asked first is enough for the data as it was then; a value
  // that grew meanwhile is asked for again.
  std::vector<BYTE> data;
  LONG status = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
    data.resize(size);
    status = ::RegQueryValueExA(key.key(), value_name.c_str(), nullptr, &type, data.data(), &size);
  }
  if (status != ERROR_SUCCESS) throw ERegistryException("Failed to get data for " + Quoted(name));
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    throw ERegistryException("Invalid data type for " + Quoted(name));
  }
  data.resize(size);
  std::size_t length = 0;
  while (length < data.size() && data[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(data.data()), length);
}

}  // namespace tarvelo
