// The settings store on Windows, against the registry itself: the bytes and
// types a write leaves, the reading rule over every kind of stored data,
// and the failures. Each test works under a key of its own below
// HKEY_CURRENT_USER\Software\Quorvin, removed at its end; one works on the
// program's own key, as the first start meets it.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "settings/languages.h"
#include "settings/settings_store.h"

namespace tarvelo {
namespace {

using Bytes = std::vector<unsigned char>;
using namespace std::string_literals;

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ERegistryException& error) {
    EXPECT_STREQ(error.ClassName(), "ERegistryException");
    return error.what();
  }
  return "<no error>";
}

bool KeyExists(const std::string& path) {
  HKEY key;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

class SettingsStoreWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    key_ = "Software\\Quorvin\\TarveloTest" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(seed() % 1000000u);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
  }
  void TearDown() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }

  // The value as RegQueryValueExA gives it: its type and its data bytes.
  bool Query(const std::string& path, const char* name, DWORD* type, Bytes* data) {
    HKEY key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    DWORD size = 0;
    LONG status = ::RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
      data->resize(size);
      status = ::RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
      data->resize(size);
    }
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

  // Stores a value of any type and bytes, as another program could.
  void Put(const char* name, DWORD type, const Bytes& data) {
    HKEY key;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExA(key, name, 0, type, data.empty() ? nullptr : data.data(),
                               static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }

  void ExpectStored(const std::string& path, const char* name, const Bytes& bytes) {
    DWORD type = REG_NONE;
    Bytes data;
    ASSERT_TRUE(Query(path, name, &type, &data)) << name;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << name;
    EXPECT_EQ(data, bytes) << name;
  }

  std::string key_;
};

// The start writes both markers into the program's own key, which the
// first start creates; the language then reads as the empty text.
TEST_F(SettingsStoreWinTest, FirstStartCreatesTheKeyWithBothMarkers) {
  const std::string own(kSettingsKey);
  ::RegDeleteTreeA(HKEY_CURRENT_USER, own.c_str());
  ASSERT_FALSE(KeyExists(own));
  SaveSettingsString(own, "prisoten", "ja");
  SaveSettingsString(own, "verzija", "1.0");
  ExpectStored(own, "prisoten", {0x6A, 0x61, 0x00});
  ExpectStored(own, "verzija", {0x31, 0x2E, 0x30, 0x00});
  EXPECT_EQ(LoadSettingsString(own, kLanguageValueName, ""), "");
  EXPECT_EQ(LoadSettingsString(own, kLanguageValueName, "missing"), "missing");
  ::RegDeleteTreeA(HKEY_CURRENT_USER, own.c_str());
}

// Every text is stored as REG_SZ, its bytes and exactly one NUL, and reads
// back as itself.
TEST_F(SettingsStoreWinTest, WritesAreTextAndOneNul) {
  const struct {
    std::string text;
    Bytes bytes;
  } cases[] = {
      {"1", {0x31, 0x00}},
      {"0", {0x30, 0x00}},
      {"", {0x00}},
      {"ja", {0x6A, 0x61, 0x00}},
      {"a b\\c", {0x61, 0x20, 0x62, 0x5C, 0x63, 0x00}},
  };
  for (const auto& c : cases) {
    SaveSettingsString(key_, "jezik", c.text);
    ExpectStored(key_, "jezik", c.bytes);
    EXPECT_EQ(LoadSettingsString(key_, "jezik", "missing"), c.text);
  }
}

// A value of the same name and another type is replaced by the text.
TEST_F(SettingsStoreWinTest, ValueOfAnotherTypeIsReplaced) {
  for (DWORD type : {DWORD{REG_DWORD}, DWORD{REG_BINARY}, DWORD{REG_MULTI_SZ},
                     DWORD{REG_EXPAND_SZ}}) {
    Put("prisoten", type, {1, 2, 3, 4});
    SaveSettingsString(key_, "prisoten", "ja");
    ExpectStored(key_, "prisoten", {0x6A, 0x61, 0x00});
  }
}

// The reading rule over data that other programs may have stored.
TEST_F(SettingsStoreWinTest, ReadingRuleOverStoredData) {
  const struct {
    const char* label;
    DWORD type;
    Bytes data;
    std::string read;  // or the message of the error
  } cases[] = {
      {"TextAndNul", REG_SZ, {'0', 0}, "0"},
      {"TextWithoutNul", REG_SZ, {'0'}, "0"},
      {"TextNulMore", REG_SZ, {'0', 0, '1'}, "0"},
      {"TwoNuls", REG_SZ, {'1', 0, 0}, "1"},
      {"EmptySz", REG_SZ, {}, ""},
      {"ExpandUnexpanded", REG_EXPAND_SZ,
       {'%', 'S', 'y', 's', 't', 'e', 'm', 'R', 'o', 'o', 't', '%', '\\', 'x', 0},
       "%SystemRoot%\\x"},
      {"DwordIsInvalid", REG_DWORD, {1, 0, 0, 0}, "Invalid data type for 'jezik'"},
      {"BinaryIsInvalid", REG_BINARY, {'1', 0}, "Invalid data type for 'jezik'"},
      {"MultiSzIsInvalid", REG_MULTI_SZ, {'1', 0, 0}, "Invalid data type for 'jezik'"},
      {"EmptyDwordIsEmptyText", REG_DWORD, {}, ""},
      {"EmptyBinaryIsEmptyText", REG_BINARY, {}, ""},
  };
  for (const auto& c : cases) {
    Put("jezik", c.type, c.data);
    EXPECT_EQ(MessageOf([&] { EXPECT_EQ(LoadSettingsString(key_, "jezik", "d"), c.read) << c.label; }),
              c.read.rfind("Invalid", 0) == 0 ? c.read : "<no error>")
        << c.label;
  }
}

// A missing value reads as the default; the read creates the key path but
// writes no value.
TEST_F(SettingsStoreWinTest, MissingValueReadsAsTheDefault) {
  ASSERT_FALSE(KeyExists(key_));
  EXPECT_EQ(LoadSettingsString(key_, "jezik", ""), "");
  EXPECT_TRUE(KeyExists(key_));
  EXPECT_EQ(LoadSettingsString(key_, "jezik", "default"), "default");
  DWORD type;
  Bytes data;
  EXPECT_FALSE(Query(key_, "jezik", &type, &data));
  SaveSettingsString(key_ + "\\Deeper\\Still", "jezik", "0");
  ExpectStored(key_ + "\\Deeper\\Still", "jezik", {0x30, 0x00});
}

// The language as the window stores and restores it goes through the store
// unchanged.
TEST_F(SettingsStoreWinTest, StoredLanguageRoundTrips) {
  for (bool english : {true, false}) {
    SaveSettingsString(key_, kLanguageValueName, StoredLanguage(english));
    EXPECT_EQ(LanguageFromStored(LoadSettingsString(key_, kLanguageValueName, "")),
              english ? Language::English : Language::Slovenian);
  }
}

// A key path that can't be created fails the write (nothing is written
// anywhere else) and reads as the default.
TEST_F(SettingsStoreWinTest, KeyPathThatCannotBeCreated) {
  // A path that climbs past the longest key name the registry takes.
  const std::string too_long = key_ + "\\" + std::string(300, 'k');
  EXPECT_EQ(MessageOf([&] { SaveSettingsString(too_long, "jezik", "1"); }),
            "Failed to create key ");
  EXPECT_EQ(LoadSettingsString(too_long, "jezik", "default"), "default");
  DWORD type;
  Bytes data;
  EXPECT_FALSE(Query(key_, "jezik", &type, &data));
}

}  // namespace
}  // namespace tarvelo
