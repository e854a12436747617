#include "index/index_file.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index/errors.h"
#include "index/index_document.h"
#include "index/tests/test_support.h"

namespace tarvelo {
namespace {

using testing::kFooterBytes;
using testing::kHeaderBytes;
using testing::ReadBytes;
using testing::ScopedCurrentFolder;
using testing::TempFolder;
using testing::WriteBytes;

class SaveIndexFileTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  ScopedCurrentFolder here_{folder_.path()};
  IndexDocument doc_;

  void SetUp() override { doc_.AppendHeaderLines(); }

  // Only the given names are left in the folder: no temporary file.
  void ExpectOnlyNames(std::vector<std::string> names) {
    std::vector<std::string> actual = testing::AllNames(folder_.path());
    std::sort(actual.begin(), actual.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(actual, names);
  }

  void ExpectCreateError() {
    try {
      SaveIndexFile(doc_);
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_STREQ(e.what(), "Cannot create file index!!s.html");
    }
  }
};

TEST(IndexFileContent, EveryLineEndsInCrLf) {
  EXPECT_EQ(IndexFileContent({}), "");
  EXPECT_EQ(IndexFileContent({""}), "\r\n");
  EXPECT_EQ(IndexFileContent({"a", "", "b\r\nc"}), "a\r\n\r\nb\r\nc\r\n");
}

TEST_F(SaveIndexFileTest, SaveAfterStartUpWritesFourLines) {
  SaveIndexFile(doc_);
  EXPECT_EQ(ReadBytes("index!!s.html"), kHeaderBytes + kFooterBytes);
  EXPECT_EQ(doc_.Count(), 4u);
  EXPECT_EQ(doc_.Lines().back(), "</BODY></HTML>");
  ExpectOnlyNames({"index!!s.html"});
}

TEST_F(SaveIndexFileTest, LongerOldFileReplacedEntirely) {
  WriteBytes("index!!s.html", std::string(100000, 'O'));
  SaveIndexFile(doc_);
  EXPECT_EQ(ReadBytes("index!!s.html"), kHeaderBytes + kFooterBytes);
}

TEST_F(SaveIndexFileTest, SecondSaveEndsInTwoFooters) {
  SaveIndexFile(doc_);
  SaveIndexFile(doc_);
  EXPECT_EQ(ReadBytes("index!!s.html"), kHeaderBytes + kFooterBytes + kFooterBytes);
  ExpectOnlyNames({"index!!s.html"});
}

TEST_F(SaveIndexFileTest, CrLfInsideLineWrittenUnchanged) {
  doc_.AppendLine("<A HREF=\"x.htm\">one\r\ntwo</A><BR>");
  SaveIndexFile(doc_);
  EXPECT_EQ(ReadBytes("index!!s.html"),
            kHeaderBytes + "<A HREF=\"x.htm\">one\r\ntwo</A><BR>\r\n" + kFooterBytes);
}

TEST_F(SaveIndexFileTest, ExistingModeKept) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: permission bits";
#else
  WriteBytes("index!!s.html", "old");
  ASSERT_EQ(::chmod("index!!s.html", 0640), 0);
  SaveIndexFile(doc_);
  struct stat st;
  ASSERT_EQ(::stat("index!!s.html", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

TEST_F(SaveIndexFileTest, NewFileModeFollowsUmask) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: permission bits";
#else
  const mode_t old = ::umask(027);
  SaveIndexFile(doc_);
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat("index!!s.html", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

TEST_F(SaveIndexFileTest, FolderOfThatNameCannotBeCreated) {
  ASSERT_TRUE(testing::MakeFolder("index!!s.html"));
  ExpectCreateError();
  // The footer stays, and a second attempt appends another.
  EXPECT_EQ(doc_.Count(), 4u);
  ExpectCreateError();
  EXPECT_EQ(doc_.Count(), 5u);
  EXPECT_EQ(doc_.Lines()[4], "</BODY></HTML>");
  ExpectOnlyNames({"index!!s.html"});
}

TEST_F(SaveIndexFileTest, ReadOnlyIndexKeptIntact) {
  WriteBytes("index!!s.html", "precious");
  // Held by the save itself, not by the system's check, which Wine running
  // as root does not make.
  ASSERT_TRUE(testing::MakeReadOnly("index!!s.html"));
  ExpectCreateError();
  EXPECT_EQ(ReadBytes("index!!s.html"), "precious");
  ExpectOnlyNames({"index!!s.html"});
}

TEST_F(SaveIndexFileTest, FolderWithoutWriteRightCannotBeCreated) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: permission bits of a folder";
#else
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir("locked", 0555), 0);
  WriteBytes("locked-index", "old");
  const std::string locked = folder_ / "locked";
  const int status = testing::RunInChild([&] {
    if (!testing::BecomeUnprivileged() || ::chdir(locked.c_str()) != 0) return 10;
    IndexDocument doc;
    doc.AppendHeaderLines();
    try {
      SaveIndexFile(doc);
    } catch (const EFCreateError&) {
      return doc.Count() == 4 ? 0 : 20;
    }
    return 30;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(testing::AllNames(locked).empty());
#endif
}

TEST_F(SaveIndexFileTest, SymbolicLinkReplacedNotWrittenThrough) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: symbolic links";
#else
  WriteBytes("elsewhere.txt", "not to be touched");
  ASSERT_EQ(::symlink("elsewhere.txt", "index!!s.html"), 0);
  SaveIndexFile(doc_);
  struct stat st;
  ASSERT_EQ(::lstat("index!!s.html", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadBytes("index!!s.html"), kHeaderBytes + kFooterBytes);
  EXPECT_EQ(ReadBytes("elsewhere.txt"), "not to be touched");
#endif
}

// A write cut short by the file-size limit (as by a full disk): the old
// index stays whole and no temporary file is left behind.
TEST_F(SaveIndexFileTest, FileSizeLimitIsStreamWriteError) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: a file-size limit";
#else
  WriteBytes("index!!s.html", "old index");
  const int status = testing::RunInChild([] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    IndexDocument doc;
    doc.AppendHeaderLines();
    for (int i = 0; i < 1000; ++i) doc.AppendLine("<A HREF=\"x.htm\">a line of some length</A><BR>");
    try {
      SaveIndexFile(doc);
    } catch (const EWriteError& e) {
      return std::string(e.what()) == "Stream write error" ? 0 : 20;
    }
    return 30;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes("index!!s.html"), "old index");
  ExpectOnlyNames({"index!!s.html"});
#endif
}

#if defined(_WIN32)
// An index that another program holds open, not letting it be deleted,
// can't be replaced: the old file stays whole and no temporary file is
// left behind.
TEST_F(SaveIndexFileTest, WindowsIndexOpenElsewhereCannotBeReplaced) {
  WriteBytes("index!!s.html", "old index");
  HANDLE other = ::CreateFileA("index!!s.html", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  ExpectCreateError();
  ::CloseHandle(other);
  EXPECT_EQ(ReadBytes("index!!s.html"), "old index");
  ExpectOnlyNames({"index!!s.html"});
  SaveIndexFile(doc_);
  EXPECT_EQ(ReadBytes("index!!s.html"), kHeaderBytes + kFooterBytes + kFooterBytes);
}
#endif

TEST_F(SaveIndexFileTest, WriteIndexFileWritesLinesAsGiven) {
  WriteIndexFile({"a", "b"});
  EXPECT_EQ(ReadBytes("index!!s.html"), "a\r\nb\r\n");
  EXPECT_EQ(doc_.Count(), 3u);
}

}  // namespace
}  // namespace tarvelo
