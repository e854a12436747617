// Names outside the ANSI code page on Windows: how the core carries them,
// what the listing, the scan and the page make of them, and the link line's
// rules for them. The Windows tests run with the code page 1252 (the test
// script's locale); the cases that name its bytes are skipped elsewhere.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "index/file_listing.h"
#include "index/folder.h"
#include "index/folder_page.h"
#include "index/link_line.h"
#include "index/scan_title.h"
#include "index/tests/test_support.h"
#include "index/wide_names.h"

namespace tarvelo {
namespace {

using testing::TempFolder;

bool CodePage1252() { return ::GetACP() == 1252; }

struct CarriedCase {
  const char* label;
  std::wstring wide;
  std::string carried;
};

// Each name as carried, and back to the same characters.
TEST(CarriedName, CodePageBytesWhereTheyHoldTheNameMarksElsewhere) {
  if (!CodePage1252()) GTEST_SKIP() << "the cases are those of code page 1252";
  const CarriedCase cases[] = {
      {"ascii", L"page.htm", "page.htm"},
      {"held accent", L"caf\u00E9.htm", "caf\xE9.htm"},
      {"held euro sign", L"\u20AC.htm", "\x80.htm"},
      {"c with caron", L"\u010Daj.htm", "\x01\xC4\x8D" "aj.htm"},
      // Best fit would give "l": it is marked instead.
      {"l with stroke", L"\u0142.htm", "\x01\xC5\x82.htm"},
      {"held and not", L"\u00E9\u65E5.htm", "\xE9\x01\xE6\x97\xA5.htm"},
      {"japanese", L"\u65E5\u672C.htm", "\x01\xE6\x97\xA5\x01\xE6\x9C\xAC.htm"},
      {"beyond the plane", L"\U0001F600.htm", "\x01\xF0\x9F\x98\x80.htm"},
      {"lone surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b", "a\x01\xED\xA0\x80" "b"},
      {"empty", L"", ""},
  };
  for (const CarriedCase& c : cases) {
    EXPECT_EQ(CarriedName(c.wide), c.carried) << c.label;
    EXPECT_EQ(WideName(c.carried), c.wide) << c.label;
  }
  EXPECT_EQ(Utf8Name("\xE9\x01\xE6\x97\xA5.htm"), "\xC3\xA9\xE6\x97\xA5.htm");
  // A mark with no character after it is the character U+0001.
  EXPECT_EQ(WideName("a\x01"), std::wstring(L"a\u0001"));
}

struct LineCase {
  const char* label;
  std::string prefix;
  std::string name;
  std::string line;
};

// The name form's target and text; a title stays the file's bytes.
TEST(WideNameLinkLine, Utf8TargetsAndCharacterReferences) {
  if (!CodePage1252()) GTEST_SKIP() << "the cases are those of code page 1252";
  const LineCase cases[] = {
      {"held name: today's bytes", "", "caf\xE9 & co.htm",
       "<A HREF=\"caf\xE9 & co.htm\">caf\xE9 & co.htm</A><BR>"},
      {"c with caron", "", "\x01\xC4\x8D" "aj.htm",
       "<A HREF=\"%C4%8Daj.htm\">&#269;aj.htm</A><BR>"},
      {"held and not", "", "\xE9\x01\xE6\x97\xA5.htm",
       "<A HREF=\"%C3%A9%E6%97%A5.htm\">\xE9&#26085;.htm</A><BR>"},
      {"beyond the plane", "", "\x01\xF0\x9F\x98\x80#1.htm",
       "<A HREF=\"%F0%9F%98%80%231.htm\">&#128512;#1.htm</A><BR>"},
      {"other rules kept", "", "\x01\xC4\x8D<a>&b %.htm",
       "<A HREF=\"%C4%8D%3Ca%3E%26b %25.htm\">&#269;&lt;a&gt;&amp;b %.htm</A><BR>"},
      {"held folder, wide name", "C:\\caf\xE9\\", "\x01\xC4\x8D.htm",
       "<A HREF=\"C:\\caf\xE9\\%C4%8D.htm\">&#269;.htm</A><BR>"},
      {"wide folder, held name", "C:\\\x01\xC4\x8D\\", "caf\xE9.htm",
       "<A HREF=\"C:\\%C4%8D\\caf\xE9.htm\">caf\xE9.htm</A><BR>"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(LinkLine(c.prefix, c.name, TitleResult{}), c.line) << c.label;
  }
  TitleResult title;
  title.found = true;
  title.text = "\xE8\x01<";
  EXPECT_EQ(LinkLine("", "\x01\xC4\x8D.htm", title), "<A HREF=\"%C4%8D.htm\">\xE8\x01</A><BR>");
}

void WriteWide(const std::string& folder, const std::wstring& name, const std::string& bytes) {
  const std::wstring path = WideName(folder) + L"\\" + name;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// A folder of such names: listed in order, matched by "?", opened for the
// scan, and linked on the page; a folder of such a name opens too.
TEST(WideNameFolder, ListedScannedAndLinked) {
  if (!CodePage1252()) GTEST_SKIP() << "the cases are those of code page 1252";
  TempFolder temp;
  const std::wstring sub = L"\u65E5\u672C";
  const std::string sub_carried = temp.path() + "\\" + CarriedName(sub);
  ASSERT_TRUE(::CreateDirectoryW(WideName(sub_carried).c_str(), nullptr));
  WriteWide(sub_carried, L"\u010Daj.htm", "<title>\xE8\x61j</title>");
  WriteWide(sub_carried, L"b.htm", "no title");
  WriteWide(sub_carried, L"caf\u00E9.htm", "x");
  WriteWide(sub_carried, L"\u65E5.txt", "x");

  const Folder folder(sub_carried);
  EXPECT_EQ(folder.Path(), sub_carried);
  const std::vector<std::string> names = ListFiles(folder, "*.*");
  const std::string caj = "\x01\xC4\x8D" "aj.htm";
  // č sorts by its base letter (caj after caf), the kanji last.
  EXPECT_EQ(names, (std::vector<std::string>{"b.htm", "caf\xE9.htm", caj, "\x01\xE6\x97\xA5.txt"}));
  EXPECT_TRUE(MatchesPattern("?aj.htm", caj));
  EXPECT_TRUE(MatchesPattern("?.txt", names[3]));
  EXPECT_FALSE(MatchesPattern("??.txt", names[3]));
  EXPECT_EQ(ListFiles(folder, "*.htm"), (std::vector<std::string>{"b.htm", "caf\xE9.htm", caj}));

  const TitleResult title = ScanTitle(folder, caj);
  EXPECT_TRUE(title.found);
  EXPECT_EQ(title.text, "\xE8\x61j<");

  const std::string page = FolderPageContent(folder, "*.*", sub_carried, true);
  const std::string target = "%E6%97%A5%E6%9C%AC\\";
  EXPECT_NE(page.find(target + "%C4%8Daj.htm\">\xE8\x61j</A><BR>\r\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(target + "%E6%97%A5.txt\">&#26085;.txt</A><BR>\r\n"), std::string::npos)
      << page;

  // The current folder, entered and reported in the same form.
  const std::string before = CurrentFolderText();
  ChangeCurrentFolder(sub_carried);
  EXPECT_EQ(CurrentFolderText(), sub_carried);
  ChangeCurrentFolder(before);
}

}  // namespace
}  // namespace tarvelo
