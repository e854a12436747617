/*
 * Pins the texts and codes that the error classes give to callers. Codes and errno values are
 * checked against tables of expected results, with the errno tests skipped on Windows, and the
 * class tests compare what() and ClassName() exactly. The last test covers when a message gets a
 * closing dot. The tests share no state.
 */
#include "index/errors.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

// A code without a text of its own falls back to "I/O error" and the number, also for 0 and
// negative ones. The constructor must give the same text as InOutErrorMessage.
TEST(InOutErrorMessage, CodeTable) {
  const std::pair<int, const char*> cases[] = {
      {2, "File not found"},        {3, "Invalid filename"},
      {4, "Too many open files"},   {5, "File access denied"},
      {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"}, {32, "I/O error 32"},
      {33, "I/O error 33"},         {0, "I/O error 0"},
      {1, "I/O error 1"},           {-7, "I/O error -7"},
      {1000000, "I/O error 1000000"},
  };
  for (const auto& [code, message] : cases) {
    EXPECT_EQ(InOutErrorMessage(code), message) << code;
    EInOutError error(code);
    EXPECT_EQ(error.code(), code);
    EXPECT_STREQ(error.what(), message);
  }
}

TEST(InOutCodeFromErrno, Mapping) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: Windows error codes are the table's own, unmapped";
#else
  // Several errno values share one code, as EACCES, EPERM and EISDIR all give 5; one the table
  // lacks comes back unchanged.
  const std::pair<int, int> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},
      {EPERM, 5},  {EISDIR, 5},  {ENAMETOOLONG, ENAMETOOLONG}, {ELOOP, ELOOP},
      {EROFS, EROFS}, {ENOSPC, ENOSPC},
  };
  for (const auto& [err, code] : cases) EXPECT_EQ(InOutCodeFromErrno(err), code) << err;
#endif
}

// An errno the table does not list keeps its own number and the general
// message, also where that number is a code of the table: EIO is 5 on Linux,
// ESRCH 3, EINTR 4.
TEST(InOutErrorFromErrno, ListedByCodeOthersByTheirNumber) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: Windows error codes are the table's own, unmapped";
#else
  // The numbers written in the messages are Linux's, such as 36 for ENAMETOOLONG.
  const struct {
    int err;
    int code;
    const char* message;
  } cases[] = {
      {ENOENT, 2, "File not found"},
      {ENOTDIR, 3, "Invalid filename"},
      {EMFILE, 4, "Too many open files"},
      {ENFILE, 4, "Too many open files"},
      {EACCES, 5, "File access denied"},
      {EPERM, 5, "File access denied"},
      {EISDIR, 5, "File access denied"},
      {EIO, EIO, "I/O error 5"},
      {ESRCH, ESRCH, "I/O error 3"},
      {EINTR, EINTR, "I/O error 4"},
      {E2BIG, E2BIG, "I/O error 7"},
      {ENAMETOOLONG, ENAMETOOLONG, "I/O error 36"},
      {ENOSPC, ENOSPC, "I/O error 28"},
  };
  for (const auto& c : cases) {
    const EInOutError error = InOutErrorFromErrno(c.err);
    EXPECT_EQ(error.code(), c.code) << c.err;
    EXPECT_STREQ(error.what(), c.message) << c.err;
  }
#endif
}

TEST(Errors, FileNameKeptApartFromTheMessage) {
  EInOutError error(5);
  EXPECT_EQ(error.FileName(), "");
  // Setting the name must leave what() as it was, so whoever shows the message has to add the file
  // itself.
  error.SetFileName("secret.htm");
  EXPECT_EQ(error.FileName(), "secret.htm");
  EXPECT_STREQ(error.what(), "File access denied");
  // Unlisted skips the table: code 2 here reads "I/O error 2", where EInOutError(2) reads "File
  // not found".
  EXPECT_STREQ(EInOutError::Unlisted(2).what(), "I/O error 2");
  EXPECT_EQ(EInOutError::Unlisted(2).code(), 2);
}

// Unlike EInOutError, EFCreateError puts the file's name into its message.
TEST(Errors, MessagesAndClassNames) {
  EFCreateError create("index!!s.html");
  EXPECT_STREQ(create.what(), "Cannot create file index!!s.html");
  EXPECT_STREQ(create.ClassName(), "EFCreateError");
  EWriteError write;
  EXPECT_STREQ(write.what(), "Stream write error");
  EXPECT_STREQ(write.ClassName(), "EWriteError");
  EOutOfResources resources;
  EXPECT_STREQ(resources.what(), "Unable to insert a line");
  EXPECT_STREQ(resources.ClassName(), "EOutOfResources");
  EXPECT_STREQ(EInOutError(2).ClassName(), "EInOutError");
}

// A dot is added when the last byte is above 0x2E: "2" (0x32) gets one, "!" (0x21) and a dot
// itself don't, and an empty message stays empty. The byte has to count as unsigned, since as a
// signed char 0xE8 would be negative and get no dot.
TEST(ErrorBoxText, DotRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"File not found", "File not found."},
      {"Invalid data type for 'jezik'", "Invalid data type for 'jezik'"},
      {"Stream write error.", "Stream write error."},
      {"Done!", "Done!"},
      {"I/O error (32)", "I/O error (32)"},
      {"", ""},
      {"a-", "a-"},          // 0x2D is below "."
      {"a/", "a/."},         // 0x2F is above
      {"I/O error 32", "I/O error 32."},
      {"Datoteka \xE8", "Datoteka \xE8."},  // a byte above 127 counts as above
      {"tab\t", "tab\t"},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

}  // namespace
}  // namespace tarvelo
