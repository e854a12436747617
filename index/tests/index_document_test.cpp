#include "index/index_document.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "index/errors.h"
#include "index/file_listing.h"
#include "index/folder.h"
#include "index/index_file.h"
#include "index/platform.h"
#include "index/tests/test_support.h"

namespace tarvelo {
namespace {

using namespace std::string_literals;
using testing::ScopedCurrentFolder;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

const std::vector<std::string> kHeaders = {
    "<HTML>", "<HEAD><TITLE>Index created with Tarvelo</TITLE></HEAD>", "<BODY>"};

TitleResult Title(std::string text, bool ended_in_capture = false) {
  TitleResult r;
  r.found = true;
  r.text = std::move(text);
  r.ended_in_capture = ended_in_capture;
  return r;
}

struct LinkCase {
  const char* label;
  std::string prefix;
  std::string name;
  TitleResult title;
  std::string line;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

const LinkCase kLinkCases[] = {
    {"TitleForm", "", "page.htm", Title("Home<"), "<A HREF=\"page.htm\">Home</A><BR>"},
    {"NameForm", "", "logo.gif", {}, "<A HREF=\"logo.gif\">logo.gif</A><BR>"},
    {"RootPrefixOneSeparator", "/", "page.htm", Title("Home<"),
     "<A HREF=\"/page.htm\">Home</A><BR>"},
    {"FolderPrefix", "/web/", "page.htm", Title("Home<"),
     "<A HREF=\"/web/page.htm\">Home</A><BR>"},
    {"EmptyTitleIsNotTheName", "", "page.htm", Title("<"), "<A HREF=\"page.htm\"></A><BR>"},
    {"TwoTitles", "", "page.htm", Title("A<B<"), "<A HREF=\"page.htm\">A&lt;B</A><BR>"},
    {"TitleOverTwoLines", "", "page.htm", Title("one\r\ntwo<"),
     "<A HREF=\"page.htm\">one\r\ntwo</A><BR>"},
    {"OldIndexFile", "", "index!!s.html", Title("Index created with Tarvelo<"),
     "<A HREF=\"index!!s.html\">Index created with Tarvelo</A><BR>"},
    {"BlanksAndAmpersandUnchanged", "", "my page & more.htm", {},
     "<A HREF=\"my page & more.htm\">my page & more.htm</A><BR>"},
    {"CaptureRanToEnd", "", "page.htm", Title("Open title", true),
     "<A HREF=\"page.htm\">Open title</A><BR>"},
    {"EmptyCaptureRanToEnd", "", "page.htm", Title("", true), "<A HREF=\"page.htm\"></A><BR>"},
    {"QuoteEncoded", "", "say\"hi\".htm", {},
     "<A HREF=\"say%22hi%22.htm\">say\"hi\".htm</A><BR>"},
    {"AngleBracketsEncodedAndEscaped", "", "<b>.htm", {},
     "<A HREF=\"%3Cb%3E.htm\">&lt;b&gt;.htm</A><BR>"},
    {"HashEncoded", "", "a#b.htm", {}, "<A HREF=\"a%23b.htm\">a#b.htm</A><BR>"},
    {"PercentEncoded", "", "100%.htm", {}, "<A HREF=\"100%25.htm\">100%.htm</A><BR>"},
    {"QuestionMarkEncoded", "", "why?.htm", {}, "<A HREF=\"why%3F.htm\">why?.htm</A><BR>"},
    {"ControlBytesEncoded", "", "a\x01\t\n\x1F\x7F.x", {},
     "<A HREF=\"a%01%09%0A%1F%7F.x\">a\x01\t\n\x1F\x7F.x</A><BR>"},
#if defined(_WIN32)
    // Names and the page share the ANSI code page: bytes above 127 stay.
    {"CodePageBytesKept", "", "\xE8" "a.htm", {}, "<A HREF=\"\xE8" "a.htm\">\xE8" "a.htm</A><BR>"},
    {"DriveRootPrefix", "C:\\", "page.htm", Title("Home<"),
     "<A HREF=\"C:\\page.htm\">Home</A><BR>"},
    {"PrefixEncodedToo", "C:\\we#b\\\x9A\\", "p.htm", {},
     "<A HREF=\"C:\\we%23b\\\x9A\\p.htm\">p.htm</A><BR>"},
#else
    {"Utf8BytesEncoded", "", "\xC4\x8D" "a.htm", {},
     "<A HREF=\"%C4%8Da.htm\">\xC4\x8D" "a.htm</A><BR>"},
    {"InvalidUtf8Encoded", "", "\xE8.htm", {}, "<A HREF=\"%E8.htm\">\xE8.htm</A><BR>"},
    {"PrefixEncodedToo", "/we#b/\xC5\xA1/", "p.htm", {},
     "<A HREF=\"/we%23b/%C5%A1/p.htm\">p.htm</A><BR>"},
#endif
    {"TitleBytesKept", "", "x.htm", Title("a&b \"q\" \xC4\x8D<"),
     "<A HREF=\"x.htm\">a&b \"q\" \xC4\x8D</A><BR>"},
    {"NulInTitleCutsAndCloses", "", "x.htm", Title("a\0b<"s), "<A HREF=\"x.htm\">a</A><BR>"},
};

// Names and titles as a hostile user would choose them, for a page served
// as it is: no title may bring markup, no name may become another address.
const LinkCase kHostileCases[] = {
    // <TITLE><<TITLE>script>alert(1)<<TITLE>/script>< as the scan joins it.
    {"ScriptFromJoinedCaptures", "", "t1.htm", Title("<script>alert(1)</script><"),
     "<A HREF=\"t1.htm\">&lt;script>alert(1)&lt;/script></A><BR>"},
    {"CommentFromJoinedCaptures", "", "c.htm", Title("<!--<"),
     "<A HREF=\"c.htm\">&lt;!--</A><BR>"},
    {"MarkupInOneTitle", "", "m.htm", Title("<b onmouseover=x>bold<"),
     "<A HREF=\"m.htm\">&lt;b onmouseover=x>bold</A><BR>"},
    {"OpenCaptureWithMarkup", "", "o.htm", Title("x<img src=y onerror=z>", true),
     "<A HREF=\"o.htm\">x&lt;img src=y onerror=z></A><BR>"},
    {"NulBeforeCloseStillCloses", "", "nul.htm", Title("be\0fore<"s),
     "<A HREF=\"nul.htm\">be</A><BR>"},
    {"NulInOpenCapture", "", "n.htm", Title("x\0<y"s, true), "<A HREF=\"n.htm\">x</A><BR>"},
    {"EntityInTitleKept", "", "a&b.htm", Title("R&amp;D<"),
     "<A HREF=\"a%26b.htm\">R&amp;D</A><BR>"},
    {"AmpersandBeforeBlankRaw", "", "Tom & Jerry.htm", {},
     "<A HREF=\"Tom & Jerry.htm\">Tom & Jerry.htm</A><BR>"},
    {"AmpersandReferenceInName", "", "copy&copy.htm", {},
     "<A HREF=\"copy%26copy.htm\">copy&amp;copy.htm</A><BR>"},
    {"AmpersandDigitAndHash", "", "a&1&#65;&.htm", {},
     "<A HREF=\"a%261%26%2365;&.htm\">a&amp;1&amp;#65;&.htm</A><BR>"},
    {"AmpersandAtEnd", "", "end&", {}, "<A HREF=\"end&\">end&</A><BR>"},
    {"LeadingBlank", "", " lead.htm", {}, "<A HREF=\"%20lead.htm\"> lead.htm</A><BR>"},
    {"TrailingBlank", "", "trail.htm ", {}, "<A HREF=\"trail.htm%20\">trail.htm </A><BR>"},
    {"OnlyBlank", "", " ", {}, "<A HREF=\"%20\"> </A><BR>"},
    {"InnerBlanksRaw", "", "a  b.htm", {}, "<A HREF=\"a  b.htm\">a  b.htm</A><BR>"},
#if defined(_WIN32)
    // No Windows name holds "\\" or ":"; in a full path they are the
    // separator and the drive, and stay.
    {"DrivePrefixKeepsColonAndBackslash", "C:\\web\\", " x&y.htm", {},
     "<A HREF=\"C:\\web\\ x%26y.htm\"> x&amp;y.htm</A><BR>"},
#else
    {"SchemeInName", "", "javascript:alert(1)", {},
     "<A HREF=\"javascript%3Aalert(1)\">javascript:alert(1)</A><BR>"},
    {"DriveLikeName", "", "c:colon.htm", {}, "<A HREF=\"c%3Acolon.htm\">c:colon.htm</A><BR>"},
    {"HostFromBackslashes", "", "\\\\evil.example\\x.htm", {},
     "<A HREF=\"%5C%5Cevil.example%5Cx.htm\">\\\\evil.example\\x.htm</A><BR>"},
    {"BackslashIsNoSeparator", "", "back\\slash.htm", {},
     "<A HREF=\"back%5Cslash.htm\">back\\slash.htm</A><BR>"},
    // With a full path the first byte is the prefix's "/": a blank that
    // starts the name is inside the target.
    {"BlankAfterPrefixRaw", "/web/", " lead.htm", {},
     "<A HREF=\"/web/ lead.htm\"> lead.htm</A><BR>"},
    {"ReferenceAcrossThePrefix", "/a&", "b.htm", {}, "<A HREF=\"/a%26b.htm\">b.htm</A><BR>"},
    {"ColonInPrefix", "/c:d/", "p.htm", {}, "<A HREF=\"/c%3Ad/p.htm\">p.htm</A><BR>"},
#endif
};

class LinkLines : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkLines, ExactBytes) {
  const LinkCase& c = GetParam();
  EXPECT_EQ(LinkLine(c.prefix, c.name, c.title), c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkLines, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(Hostile, LinkLines, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LinkTarget, EncodesExactlyTheUnsafeBytes) {
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
#if defined(_WIN32)
    const bool high_unsafe = false;  // bytes of the ANSI code page stay
#else
    const bool high_unsafe = b >= 0x80;
#endif
#if defined(_WIN32)
    const bool separator_unsafe = false;  // the folder separator and the drive
#else
    const bool separator_unsafe = c == '\\' || c == ':';
#endif
    // A lone blank is the target's first and last byte.
    const bool unsafe = b < 0x20 || b == 0x7F || high_unsafe || separator_unsafe || c == '"' ||
                        c == '<' || c == '>' || c == '#' || c == '%' || c == '?' || c == ' ';
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", b);
    EXPECT_EQ(LinkTarget("", std::string(1, c)), unsafe ? std::string(hex) : std::string(1, c))
        << "byte " << b;
  }
}

struct PrefixCase {
  const char* folder;
  bool full_path;
  const char* prefix;
};

TEST(PathPrefix, RootEndsInSeparatorOthersGetOne) {
  const PrefixCase cases[] = {
#if defined(_WIN32)
      // A drive root is exactly three characters and stays as it is; any
      // other folder text gets one backslash.
      {"C:\\web", false, ""},
      {"C:\\", false, ""},
      {"C:\\", true, "C:\\"},
      {"d:\\", true, "d:\\"},
      {"C:\\web", true, "C:\\web\\"},
      {"C:\\my web\\sub", true, "C:\\my web\\sub\\"},
      {"C:\\\xE8", true, "C:\\\xE8\\"},
      {"\\\\server\\share", true, "\\\\server\\share\\"},
#else
      {"/home/user/web", false, ""},
      {"/", false, ""},
      {"/", true, "/"},
      {"/web", true, "/web/"},
      {"/home/user/my web", true, "/home/user/my web/"},
      {"/\xE8", true, "/\xE8/"},
#endif
  };
  for (const PrefixCase& c : cases) {
    EXPECT_EQ(PathPrefix(c.folder, c.full_path), c.prefix) << c.folder << " " << c.full_path;
  }
}

// Records what the document tells its observer, checking that every change
// is announced before and closed after, with the right positions.
class RecordingObserver : public IndexDocument::Observer {
 public:
  explicit RecordingObserver(const IndexDocument& doc) : doc_(doc) {}
  void BeginInsert(std::size_t first, std::size_t count) override {
    EXPECT_FALSE(open_);
    EXPECT_EQ(first, doc_.Count());
    open_ = true;
    expected_ = doc_.Count() + count;
    inserted += count;
    ++batches;
  }
  void EndInsert() override {
    EXPECT_TRUE(open_);
    EXPECT_EQ(doc_.Count(), expected_);
    open_ = false;
  }
  void BeginRemove(std::size_t first, std::size_t count) override {
    EXPECT_FALSE(open_);
    EXPECT_LE(first + count, doc_.Count());
    open_ = true;
    expected_ = doc_.Count() - count;
    removed += count;
  }
  void EndRemove() override {
    EXPECT_TRUE(open_);
    EXPECT_EQ(doc_.Count(), expected_);
    open_ = false;
  }
  bool open() const { return open_; }

  std::size_t inserted = 0;
  std::size_t removed = 0;
  std::size_t batches = 0;

 private:
  const IndexDocument& doc_;
  bool open_ = false;
  std::size_t expected_ = 0;
};

TEST(IndexDocument, AppendHeaderLinesAfterWhateverIsThere) {
  IndexDocument doc;
  RecordingObserver observer(doc);
  doc.SetObserver(&observer);
  doc.AppendHeaderLines();
  EXPECT_EQ(doc.Lines(), kHeaders);
  doc.AppendLine("x");
  doc.AppendHeaderLines();
  std::vector<std::string> expected = kHeaders;
  expected.push_back("x");
  expected.insert(expected.end(), kHeaders.begin(), kHeaders.end());
  EXPECT_EQ(doc.Lines(), expected);
  EXPECT_EQ(observer.inserted, 7u);
}

TEST(IndexDocument, ClearLeavesExactlyTheHeaderLines) {
  IndexDocument doc;
  RecordingObserver observer(doc);
  doc.SetObserver(&observer);
  doc.ClearIndexLines();
  EXPECT_EQ(doc.Lines(), kHeaders);
  for (const char* line : {"a", "b", "</BODY></HTML>"}) doc.AppendLine(line);
  doc.ClearIndexLines();
  EXPECT_EQ(doc.Lines(), kHeaders);
  EXPECT_EQ(observer.removed, 6u);
}

TEST(IndexDocument, DeleteIndexLinePositions) {
  struct Case {
    long long position;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {-1, {"a", "b", "c"}},  {3, {"a", "b", "c"}}, {1LL << 40, {"a", "b", "c"}},
      {-5, {"a", "b", "c"}},  {0, {"b", "c"}},      {1, {"a", "c"}},
      {2, {"a", "b"}},
  };
  for (const Case& c : cases) {
    IndexDocument doc;
    RecordingObserver observer(doc);
    for (const char* line : {"a", "b", "c"}) doc.AppendLine(line);
    doc.SetObserver(&observer);
    doc.DeleteIndexLine(c.position);
    EXPECT_EQ(doc.Lines(), c.after) << c.position;
    EXPECT_EQ(observer.removed, 3 - c.after.size()) << c.position;
  }
}

TEST(IndexDocument, AppendLineCutsAtFirstNul) {
  IndexDocument doc;
  doc.AppendLine("abc\0def\0g"s);
  doc.AppendLine("\0x"s);
  EXPECT_EQ(doc.Lines(), (std::vector<std::string>{"abc", ""}));
}

// Lines finished elsewhere (a pass on another thread) come in one batch;
// a line the list refuses ends it, with the lines before it in place.
TEST(IndexDocument, AppendLinesInOneBatchUpToARefusedLine) {
  IndexDocument doc;
  RecordingObserver observer(doc);
  doc.SetObserver(&observer);
  doc.AppendLines({"a", "b\0c"s, "d"});
  EXPECT_EQ(doc.Lines(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(observer.batches, 1u);
  EXPECT_THROW(doc.AppendLines({"e", std::string(kMaxLineLength + 1, 'x'), "f"}),
               EOutOfResources);
  EXPECT_EQ(doc.Lines(), (std::vector<std::string>{"a", "b", "d", "e"}));
  doc.AppendLines({});
  EXPECT_EQ(observer.batches, 2u);
  EXPECT_FALSE(observer.open());
}

TEST(IndexDocument, ListRefusesLineOverTheLimit) {
  IndexDocument doc;
  doc.AppendLine(std::string(kMaxLineLength, 'a'));
  EXPECT_THROW(doc.AppendLine(std::string(kMaxLineLength + 1, 'b')), EOutOfResources);
  // A NUL that cuts the line below the limit makes it fit.
  std::string cut(kMaxLineLength + 10, 'c');
  cut[5] = '\0';
  doc.AppendLine(cut);
  ASSERT_EQ(doc.Count(), 2u);
  EXPECT_EQ(doc.Lines()[1], "ccccc");
  try {
    doc.AppendLine(std::string(kMaxLineLength + 1, 'b'));
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Unable to insert a line");
    EXPECT_STREQ(e.ClassName(), "EOutOfResources");
  }
}

// MakeIndexPass over real files in a temporary current folder.
class MakeIndexPassTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  ScopedCurrentFolder here_{folder_.path()};
  IndexDocument doc_;

  // Many pages, enough that the pass runs on several threads.
  std::vector<std::string> MakePages(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "p%05zu.htm", i);
      WriteBytes(name, "<html><title>Page " + std::to_string(i) + "</title>" +
                           std::string(i % 7 * 100, 'x'));
      names.push_back(name);
    }
    return names;
  }
  static std::string PageLine(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%05zu.htm", i);
    return "<A HREF=\"" + std::string(name) + "\">Page " + std::to_string(i) + "</A><BR>";
  }
};

TEST_F(MakeIndexPassTest, EmptyListChangesNothing) {
  doc_.AppendHeaderLines();
  doc_.MakeIndexPass({}, folder_.path(), true);
  EXPECT_EQ(doc_.Lines(), kHeaders);
}

TEST_F(MakeIndexPassTest, LinesInListOrderBothForms) {
  WriteBytes("page.htm", "<title>Home</title>");
  WriteBytes("logo.gif", "GIF89a\x01\x02");
  WriteBytes("a b&c.htm", "<TITLE>Open");
  WriteBytes("two.htm", "<TITLE>A</TITLE>..<title>B</title>");
  WriteBytes("crlf.htm", "<TITLE>x\r\ny</TITLE>");
  // (Not "nul.htm": Windows opens the NUL device for that name.)
  WriteBytes("zero.htm", "<TITLE>ab\0cd</TITLE>"s);
  doc_.AppendHeaderLines();
  doc_.MakeIndexPass({"page.htm", "logo.gif", "a b&c.htm", "two.htm", "crlf.htm", "zero.htm"},
                     folder_.path(), false);
  std::vector<std::string> expected = kHeaders;
  expected.insert(expected.end(), {
                                      "<A HREF=\"page.htm\">Home</A><BR>",
                                      "<A HREF=\"logo.gif\">logo.gif</A><BR>",
                                      "<A HREF=\"a b%26c.htm\">Open</A><BR>",
                                      "<A HREF=\"two.htm\">A&lt;B</A><BR>",
                                      "<A HREF=\"crlf.htm\">x\r\ny</A><BR>",
                                      "<A HREF=\"zero.htm\">ab</A><BR>",
                                  });
  EXPECT_EQ(doc_.Lines(), expected);
}

// Pages whose titles would bring markup into the index, scanned for real:
// every '<' of them but the one that closes the link is written &lt;.
TEST_F(MakeIndexPassTest, HostilePagesBringNoMarkup) {
  const struct {
    const char* name;
    std::string content;
    const char* line;
  } pages[] = {
      {"t1.htm", "<TITLE><<TITLE>script>alert(1)<<TITLE>/script><",
       "<A HREF=\"t1.htm\">&lt;script>alert(1)&lt;/script></A><BR>"},
      {"t2.htm", "<TITLE><<TITLE>!--<", "<A HREF=\"t2.htm\">&lt;!--</A><BR>"},
      {"t3.htm", "<title>be\0fore</title>"s, "<A HREF=\"t3.htm\">be</A><BR>"},
      {"t4.htm", "<title>open <b>bold", "<A HREF=\"t4.htm\">open </A><BR>"},
      {"t5.htm", "<title><<title>img src=z onerror=alert(1)>",
       "<A HREF=\"t5.htm\">&lt;img src=z onerror=alert(1)></A><BR>"},
  };
  std::vector<std::string> names;
  std::vector<std::string> expected;
  for (const auto& page : pages) {
    WriteBytes(page.name, page.content);
    names.push_back(page.name);
    expected.push_back(page.line);
  }
  doc_.MakeIndexPass(names, folder_.path(), false);
  EXPECT_EQ(doc_.Lines(), expected);
}

// A pass over an opened folder reads that folder's files, also when its
// path names another folder by then; its index goes there too.
TEST_F(MakeIndexPassTest, FolderSwappedMidwayKeepsTheOpenedOne) {
  const std::string site = folder_ / "site";
  ASSERT_TRUE(testing::MakeFolder(site));
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "p" + std::to_string(1000 + i) + ".htm";
    WriteBytes(site + testing::kSeparator + name, "<title>First " + std::to_string(i) + "<");
    expected.push_back("<A HREF=\"" + name + "\">First " + std::to_string(i) + "</A><BR>");
  }
  std::vector<std::string> names;
  {
    const Folder folder(site);
    names = ListFiles(folder, "*.*");
    ASSERT_EQ(names.size(), 200u);
#if defined(_WIN32)
    // The open folder can't be renamed while the pass holds it.
    std::error_code refused;
    std::filesystem::rename(site, site + ".old", refused);
    EXPECT_TRUE(refused) << "renamed while open";
    if (!refused) GTEST_SKIP() << "this system lets an open folder be renamed";
#else
    std::filesystem::rename(site, site + ".old");
    ASSERT_TRUE(testing::MakeFolder(site));
    for (const std::string& name : names) {
      WriteBytes(site + testing::kSeparator + name, "<title>Second<");
    }
#endif
    doc_.MakeIndexPass(names, folder, "", false);
    EXPECT_EQ(doc_.Lines(), expected);
    WriteIndexFile(folder, doc_.Lines());
  }
#if !defined(_WIN32)
  EXPECT_FALSE(std::filesystem::exists(site + "/index!!s.html"));
  EXPECT_EQ(ReadBytes(site + ".old/index!!s.html").size(), IndexFileContent(expected).size());
#endif
}

TEST_F(MakeIndexPassTest, FullPathUsesFolderText) {
  WriteBytes("page.htm", "<title>Home</title>");
  doc_.MakeIndexPass({"page.htm"}, folder_.path(), true);
  ASSERT_EQ(doc_.Count(), 1u);
  EXPECT_EQ(doc_.Lines()[0], "<A HREF=\"" + (folder_ / "page.htm") + "\">Home</A><BR>");
}

// The folder text decides the target alone; the file is read from the
// current folder, whatever the text says.
TEST_F(MakeIndexPassTest, FullPathOfRootAndFolder) {
  const std::pair<const char*, const char*> cases[] = {
#if defined(_WIN32)
      {"C:\\", "<A HREF=\"C:\\page.htm\">Home</A><BR>"},
      {"C:\\web", "<A HREF=\"C:\\web\\page.htm\">Home</A><BR>"},
#else
      {"/", "<A HREF=\"/page.htm\">Home</A><BR>"},
      {"/web", "<A HREF=\"/web/page.htm\">Home</A><BR>"},
#endif
  };
  WriteBytes("page.htm", "<title>Home</title>");
  for (const auto& [folder_text, line] : cases) {
    IndexDocument doc;
    doc.MakeIndexPass({"page.htm"}, folder_text, true);
    EXPECT_EQ(doc.Lines(), std::vector<std::string>{line}) << folder_text;
  }
}

TEST_F(MakeIndexPassTest, ManyNamesKeepListOrder) {
  const std::vector<std::string> names = MakePages(2000);
  RecordingObserver observer(doc_);
  doc_.SetObserver(&observer);
  doc_.MakeIndexPass(names, folder_.path(), false);
  ASSERT_EQ(doc_.Count(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(doc_.Lines()[i], PageLine(i)) << i;
  EXPECT_EQ(observer.inserted, names.size());
  EXPECT_FALSE(observer.open());
}

#ifndef _WIN32
// The descriptors of the process's table, by number.
std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.push_back(std::stoi(entry.path().filename().string()));
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

// The workers open their files in tables of their own; the calling thread
// must keep the table it shares with the rest of the process, and no file of
// the pass may stay open in it.
TEST_F(MakeIndexPassTest, CallerKeepsTheSharedDescriptorTable) {
  const std::vector<std::string> names = MakePages(500);
  // A thread of the process that was running before the pass.
  std::mutex mutex;
  std::condition_variable changed;
  int fd = -1;
  bool asked = false;
  int flags_elsewhere = -2;
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return asked; });
    flags_elsewhere = ::fcntl(fd, F_GETFD);
    asked = false;
    changed.notify_all();
  });

  const std::vector<int> before = OpenDescriptors();
  doc_.MakeIndexPass(names, folder_.path(), false);
  ASSERT_EQ(doc_.Count(), names.size());
  EXPECT_EQ(OpenDescriptors(), before);

  // A file opened here after the pass is seen by that thread.
  fd = ::open(names[0].c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    asked = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !asked; });
  }
  other.join();
  EXPECT_GE(flags_elsewhere, 0) << "the calling thread's table left the process's";
  if (fd >= 0) ::close(fd);
}
#endif

#ifndef _WIN32
// A worker's own table holds the standard descriptors and the folder's, and
// no copy of the others: a pipe that the process closes while a worker
// lives must read as closed, not stay open in the worker's table.
TEST(OwnDescriptorTable, HoldsNoCopyOfTheProcesssDescriptors) {
  TempFolder folder_path;
  const Folder folder(folder_path.path());
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
  const int extra = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(extra, 0);

  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;  // 1: the worker has its table; 2: the test has looked
  bool own = false;
  std::vector<int> worker_fds;
  std::thread worker([&] {
    own = platform::UseOwnDescriptorTable(folder);
    for (int fd : {0, 1, 2, static_cast<int>(folder.Handle()), pipe_ends[0], pipe_ends[1], extra}) {
      if (::fcntl(fd, F_GETFD) >= 0) worker_fds.push_back(fd);
    }
    std::unique_lock<std::mutex> lock(mutex);
    step = 1;
    changed.notify_all();
    changed.wait(lock, [&] { return step == 2; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return step == 1; });
  }
  ASSERT_TRUE(own) << "unshare(CLONE_FILES) refused";
  std::vector<int> expected = {0, 1, 2, static_cast<int>(folder.Handle())};
  std::sort(expected.begin(), expected.end());
  std::sort(worker_fds.begin(), worker_fds.end());
  EXPECT_EQ(worker_fds, expected);

  // The write end closed here, with the worker still alive: end of file
  // (not EAGAIN, as while a copy of it is open anywhere).
  ::close(pipe_ends[1]);
  char byte;
  EXPECT_EQ(::read(pipe_ends[0], &byte, 1), 0);
  // The process's own table still has what it opened.
  EXPECT_GE(::fcntl(extra, F_GETFD), 0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    step = 2;
  }
  changed.notify_all();
  worker.join();
  ::close(pipe_ends[0]);
  ::close(extra);
}
#endif

#ifndef _WIN32
// A helper of a piece scan opens the file the scan holds open, from a
// descriptor table of its own: the same file even after another took its
// name, and nothing when the name given is another file's.
TEST(ScanFileOpenSame, OpensTheOpenFileNotWhatNowBearsItsName) {
  TempFolder folder_path;
  const Folder folder(folder_path.path());
  WriteBytes(folder_path / "page.htm", "old page");
  WriteBytes(folder_path / "other.htm", "new page");
  platform::ScanFile original(folder, "page.htm");
  const std::string name = original.SameFileName();
  ASSERT_FALSE(name.empty()) << "no /proc here";
  ASSERT_EQ(::renameat(static_cast<int>(folder.Handle()), "other.htm",
                       static_cast<int>(folder.Handle()), "page.htm"),
            0);
  platform::ScanFile replaced(folder, "page.htm");

  std::string read;
  bool other_refused = false;
  std::thread helper([&] {
    platform::UseOwnDescriptorTable(folder);
    if (auto same = platform::ScanFile::OpenSame(name, original)) {
      char bytes[16];
      read.assign(bytes, same->ReadAt(0, bytes, sizeof bytes));
    }
    other_refused = platform::ScanFile::OpenSame(replaced.SameFileName(), original) == nullptr;
  });
  helper.join();
  EXPECT_EQ(read, "old page");
  EXPECT_TRUE(other_refused);
}
#endif

TEST_F(MakeIndexPassTest, SecondPassAppendsAnIdenticalSet) {
  const std::vector<std::string> names = MakePages(300);
  doc_.AppendHeaderLines();
  doc_.MakeIndexPass(names, folder_.path(), false);
  doc_.MakeIndexPass(names, folder_.path(), false);
  ASSERT_EQ(doc_.Count(), 3 + 2 * names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(doc_.Lines()[3 + i], PageLine(i));
    EXPECT_EQ(doc_.Lines()[3 + names.size() + i], PageLine(i));
  }
}

TEST_F(MakeIndexPassTest, PassAfterSaveFollowsTheFooter) {
  const std::vector<std::string> names = MakePages(3);
  doc_.AppendHeaderLines();
  SaveIndexFile(doc_);
  doc_.MakeIndexPass(names, folder_.path(), false);
  ASSERT_EQ(doc_.Count(), 7u);
  EXPECT_EQ(doc_.Lines()[3], "</BODY></HTML>");
  EXPECT_EQ(doc_.Lines()[4], PageLine(0));
  EXPECT_EQ(doc_.Lines()[6], PageLine(2));
}

TEST_F(MakeIndexPassTest, OldIndexListedGetsItsTitle) {
  doc_.AppendHeaderLines();
  SaveIndexFile(doc_);
  IndexDocument second;
  second.MakeIndexPass({"index!!s.html"}, folder_.path(), false);
  ASSERT_EQ(second.Count(), 1u);
  EXPECT_EQ(second.Lines()[0], "<A HREF=\"index!!s.html\">Index created with Tarvelo</A><BR>");
}

// Failures in the middle of a long pass: the first failing name in list
// order decides, whatever the order in which the threads meet them.
struct FailureCase {
  const char* label;
  std::vector<std::pair<std::size_t, char>> faults;  // position, 'm' missing / 'd' folder
  std::size_t lines_kept;
  int code;
};

TEST_F(MakeIndexPassTest, FirstFailureInListOrderDecides) {
  const FailureCase cases[] = {
      {"MissingInMiddle", {{1234, 'm'}}, 1234, 2},
      {"FolderFirstThenMissing", {{50, 'd'}, {1500, 'm'}}, 50, 5},
      {"MissingFirstThenFolder", {{40, 'm'}, {41, 'd'}, {1999, 'd'}}, 40, 2},
      {"FirstName", {{0, 'd'}}, 0, 5},
      {"LastName", {{1999, 'm'}}, 1999, 2},
  };
  const std::vector<std::string> pages = MakePages(2000);
  for (const FailureCase& c : cases) {
    std::vector<std::string> names = pages;
    for (const auto& [position, kind] : c.faults) {
      names[position] = std::string(kind == 'm' ? "missing-" : "folder-") + c.label;
      // One name may stand at two positions: made once, there for both.
      if (kind == 'd') testing::MakeFolder(names[position]);
    }
    IndexDocument doc;
    RecordingObserver observer(doc);
    doc.SetObserver(&observer);
    doc.AppendHeaderLines();
    try {
      doc.MakeIndexPass(names, folder_.path(), false);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.code(), c.code) << c.label;
    }
    ASSERT_EQ(doc.Count(), 3 + c.lines_kept) << c.label;
    for (std::size_t i = 0; i < c.lines_kept; ++i) ASSERT_EQ(doc.Lines()[3 + i], PageLine(i));
    EXPECT_EQ(observer.inserted, 3 + c.lines_kept) << c.label;
    EXPECT_FALSE(observer.open()) << c.label;
  }
}

TEST_F(MakeIndexPassTest, RunAwayCaptureIsRefusedByTheList) {
  const std::vector<std::string> pages = MakePages(100);
  std::string huge = "<TITLE>" + std::string(kMaxLineLength + 100, 'a');
  WriteBytes("huge.htm", huge);
  std::vector<std::string> names = pages;
  names.insert(names.begin() + 60, "huge.htm");
  doc_.AppendHeaderLines();
  EXPECT_THROW(doc_.MakeIndexPass(names, folder_.path(), false), EOutOfResources);
  ASSERT_EQ(doc_.Count(), 63u);
  EXPECT_EQ(doc_.Lines()[62], PageLine(59));
}

TEST_F(MakeIndexPassTest, RunAwayCaptureWithNulIsCutThere) {
  std::string huge = "<TITLE>ab\0"s + std::string(kMaxLineLength + 100, 'a') + "<";
  WriteBytes("huge.htm", huge);
  doc_.MakeIndexPass({"huge.htm"}, folder_.path(), false);
  EXPECT_EQ(doc_.Lines(), (std::vector<std::string>{"<A HREF=\"huge.htm\">ab</A><BR>"}));
}

TEST_F(MakeIndexPassTest, LongestTitleTheListTakes) {
  // The line "<A HREF="t">" + text + "</A><BR>" just at the limit.
  const std::size_t text = kMaxLineLength - std::string("<A HREF=\"t\"></A><BR>").size();
  WriteBytes("t", "<TITLE>" + std::string(text, 'q') + "<");
  doc_.MakeIndexPass({"t"}, folder_.path(), false);
  ASSERT_EQ(doc_.Count(), 1u);
  EXPECT_EQ(doc_.Lines()[0].size(), kMaxLineLength);
  WriteBytes("t", "<TITLE>" + std::string(text + 1, 'q') + "<");
  EXPECT_THROW(doc_.MakeIndexPass({"t"}, folder_.path(), false), EOutOfResources);
  EXPECT_EQ(doc_.Count(), 1u);
}

}  // namespace
}  // namespace tarvelo
