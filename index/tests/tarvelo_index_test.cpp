// The command-line tool, run as a process on real folders.
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index/tests/test_support.h"

namespace {

using tarvelo::testing::kFooterBytes;
using tarvelo::testing::kHeaderBytes;
using tarvelo::testing::kSeparator;
using tarvelo::testing::ReadBytes;
using tarvelo::testing::TempFolder;
using tarvelo::testing::WriteBytes;

// A line of the tool's messages as its text streams end it: CR LF on
// Windows, LF elsewhere. The page itself is written as bytes, CR LF always.
std::string Line(const std::string& text) {
#if defined(_WIN32)
  return text + "\r\n";
#else
  return text + "\n";
#endif
}

// A message of the tool: its name, the file it is about if any, the text.
std::string Message(const std::string& file, const std::string& text) {
  return Line("tarvelo-index: " + (file.empty() ? "" : file + ": ") + text);
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

#if defined(_WIN32)
// The command line of a program and its arguments, each in double quotes
// with the escapes the C run time's parser undoes.
std::string CommandLine(const std::vector<std::string>& args) {
  std::string line = "\"" TARVELO_INDEX_PROGRAM "\"";
  for (const std::string& arg : args) {
    line += " \"";
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') backslashes = backslashes * 2 + 1;
      line.append(backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

// Runs the tool with args in folder; its output goes to files of a folder
// of its own, so that the indexed folder holds nothing more.
Outcome RunTool(const std::vector<std::string>& args, const std::string& folder) {
  TempFolder streams;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto open_stream = [&](const char* name) {
    return ::CreateFileA((streams / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE out = open_stream("out");
  HANDLE err = open_stream("err");
  Outcome outcome;
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) return outcome;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::string command = CommandLine(args);
  if (::CreateProcessA(TARVELO_INDEX_PROGRAM, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) outcome.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out);
  ::CloseHandle(err);
  outcome.out = ReadBytes(streams / "out");
  outcome.err = ReadBytes(streams / "err");
  return outcome;
}
#else
std::string ReadAll(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// Runs the tool with args in folder; stdout_path, when given, receives the
// standard output instead of a pipe.
// file_size_limit, when not negative, is the child's RLIMIT_FSIZE, with
// SIGXFSZ at its default action so that only the tool itself can ignore it.
Outcome RunTool(const std::vector<std::string>& args, const std::string& folder,
            const char* stdout_path = nullptr, long file_size_limit = -1) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    if (file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(file_size_limit),
                         static_cast<rlim_t>(file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
    }
    if (stdout_path) {
      int fd = ::open(stdout_path, O_WRONLY);
      ::dup2(fd, 1);
    } else {
      ::dup2(out_pipe[1], 1);
    }
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TARVELO_INDEX_PROGRAM));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(TARVELO_INDEX_PROGRAM, argv.data());
    ::_exit(121);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Outcome outcome;
  outcome.out = ReadAll(out_pipe[0]);
  outcome.err = ReadAll(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}
#endif

class ToolTest : public ::testing::Test {
 protected:
  TempFolder folder_;

  void SetUp() override {
    WriteBytes(folder_ / "page.htm", "<html><head><title>Home</title></head></html>");
    WriteBytes(folder_ / "logo.gif", "GIF89a\x01\x02\x03");
    WriteBytes(folder_ / "B side.HTML", "<TITLE>B & more</TITLE>");
    WriteBytes(folder_ / ".hidden", "<TITLE>secret</TITLE>");
    ASSERT_TRUE(tarvelo::testing::MakeHidden(folder_ / ".hidden"));
  }
  std::string Lines(const std::string& prefix) const {
    return "<A HREF=\"" + prefix + "B side.HTML\">B & more</A><BR>\r\n" +
           "<A HREF=\"" + prefix + "logo.gif\">logo.gif</A><BR>\r\n" +
           "<A HREF=\"" + prefix + "page.htm\">Home</A><BR>\r\n";
  }
};

TEST_F(ToolTest, WritesTheIndexOfTheCurrentFolder) {
  Outcome o = RunTool({}, folder_.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadBytes(folder_ / "index!!s.html"), kHeaderBytes + Lines("") + kFooterBytes);
}

TEST_F(ToolTest, FolderArgumentFullPathAndMask) {
  TempFolder elsewhere;
  Outcome o = RunTool({"--full-path", "--mask", "*.htm*", folder_.path()}, elsewhere.path());
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string prefix = std::filesystem::canonical(folder_.path()).string() + kSeparator;
  EXPECT_EQ(ReadBytes(folder_ / "index!!s.html"),
            kHeaderBytes + "<A HREF=\"" + prefix + "B side.HTML\">B & more</A><BR>\r\n" +
                "<A HREF=\"" + prefix + "page.htm\">Home</A><BR>\r\n" + kFooterBytes);
  EXPECT_TRUE(tarvelo::testing::AllNames(elsewhere.path()).empty());
}

TEST_F(ToolTest, StdoutGetsTheSameBytesAndNoFileIsWritten) {
  Outcome o = RunTool({"--stdout", "--mask=*.gif;*.htm"}, folder_.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kHeaderBytes + "<A HREF=\"logo.gif\">logo.gif</A><BR>\r\n" +
                       "<A HREF=\"page.htm\">Home</A><BR>\r\n" + kFooterBytes);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "index!!s.html"));
}

TEST_F(ToolTest, SecondRunIndexesTheFirstIndex) {
  ASSERT_EQ(RunTool({}, folder_.path()).status, 0);
  ASSERT_EQ(RunTool({}, folder_.path()).status, 0);
  EXPECT_EQ(ReadBytes(folder_ / "index!!s.html"),
            kHeaderBytes + "<A HREF=\"B side.HTML\">B & more</A><BR>\r\n" +
                "<A HREF=\"index!!s.html\">Index created with Tarvelo</A><BR>\r\n" +
                "<A HREF=\"logo.gif\">logo.gif</A><BR>\r\n" +
                "<A HREF=\"page.htm\">Home</A><BR>\r\n" + kFooterBytes);
}

TEST_F(ToolTest, FailingPassWritesNothing) {
  WriteBytes(folder_ / "index!!s.html", "old index");
  tarvelo::testing::HeldOpen writer(folder_ / "logo.gif",
                                    tarvelo::testing::HeldOpen::Mode::kWriting);
  ASSERT_TRUE(writer.held());
  for (const char* flag : {"--full-path", "--stdout"}) {
    Outcome o = RunTool({flag}, folder_.path());
    EXPECT_EQ(o.status, 1) << flag;
    EXPECT_EQ(o.out, "") << flag;
    EXPECT_EQ(o.err, Message("logo.gif", "I/O error 32.")) << flag;
    EXPECT_EQ(ReadBytes(folder_ / "index!!s.html"), "old index") << flag;
  }
  writer.Release();
  std::vector<std::string> names = tarvelo::testing::AllNames(folder_.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B side.HTML", "index!!s.html",
                                             "logo.gif", "page.htm"}));
}

TEST_F(ToolTest, Failures) {
  ASSERT_TRUE(tarvelo::testing::MakeFolder(folder_ / "index!!s.html"));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, Message("", "Cannot create file index!!s.html.")},
      {{folder_ / "missing"}, Message(folder_ / "missing", "File not found.")},
#if defined(_WIN32)
      // The system's code for a file's name where a folder's is needed
      // (ERROR_DIRECTORY).
      {{folder_ / "page.htm"}, Message(folder_ / "page.htm", "I/O error 267.")},
#else
      {{folder_ / "page.htm"}, Message(folder_ / "page.htm", "Invalid filename.")},
#endif
  };
  for (const auto& c : cases) {
    Outcome o = RunTool(c.args, folder_.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(ToolTest, StdoutThatCannotBeWritten) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: /dev/full";
#else
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  Outcome o = RunTool({"--stdout"}, folder_.path(), "/dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, Message("", "Stream write error."));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "index!!s.html"));
#endif
}

// A save cut short by the file-size limit, as by a full disk: the tool says
// so and exits 1 instead of being killed by SIGXFSZ, and the old index stays.
TEST_F(ToolTest, SaveBeyondTheFileSizeLimit) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: a file-size limit";
#else
  WriteBytes(folder_ / "index!!s.html", "old index");
  Outcome o = RunTool({}, folder_.path(), nullptr, 64);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, Message("index!!s.html", "Stream write error."));
  EXPECT_EQ(ReadBytes(folder_ / "index!!s.html"), "old index");
  std::vector<std::string> names = tarvelo::testing::AllNames(folder_.path());
  EXPECT_EQ(names.size(), 5u) << "a temporary file was left behind";
#endif
}

TEST_F(ToolTest, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"-x"}, {"--mask"}, {"one", "two"}, {"--full-path", "--stdout", "a", "b"},
  };
  for (const auto& args : cases) {
    Outcome o = RunTool(args, folder_.path());
    EXPECT_EQ(o.status, 2) << args[0];
    EXPECT_NE(o.err.find(Line("Usage: tarvelo-index [--full-path] [--mask PATTERNS] [--stdout] [FOLDER]")),
              std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ / "index!!s.html"));
}

TEST_F(ToolTest, HelpAndVersion) {
  Outcome version = RunTool({"--version"}, folder_.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, Line("tarvelo-index 1.10.0"));
  Outcome help = RunTool({"--help"}, folder_.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tarvelo-index", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "index!!s.html"));
}

TEST_F(ToolTest, DoubleDashEndsOptions) {
  TempFolder odd;
  const std::string dashed = odd / "--stdout";
  ASSERT_TRUE(tarvelo::testing::MakeFolder(dashed));
  Outcome o = RunTool({"--", dashed}, folder_.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dashed + kSeparator + "index!!s.html"), kHeaderBytes + kFooterBytes);
}

}  // namespace
