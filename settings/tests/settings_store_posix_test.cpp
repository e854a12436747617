// The settings store against a temporary configuration folder: where the
// file lives, what a write leaves on disk, the reading rule, the failures,
// and several processes writing one file at once.
#include "settings/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "index/platform.h"

extern char** environ;

namespace tarvelo {
namespace {

const std::string kKey(kSettingsKey);

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

std::string ReadAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
  return file.readAll().toStdString();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath()));
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
            static_cast<qint64>(bytes.size()));
}

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ERegistryException& error) {
    return error.what();
  }
  return "<no error>";
}

// Every test gets its own configuration and home folder.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saved_xdg_ = Env("XDG_CONFIG_HOME");
    saved_home_ = Env("HOME");
    config_ = dir_.path().toStdString() + "/config";
    home_ = dir_.path().toStdString() + "/home";
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    setenv("HOME", home_.c_str(), 1);
    file_ = config_ + "/Quorvin/Tarvelo.conf";
  }
  void TearDown() override {
    SetEnv("XDG_CONFIG_HOME", saved_xdg_);
    SetEnv("HOME", saved_home_);
  }

  // Names in the file's folder, apart from the file itself: what a write
  // must not leave behind (temporary copies, lock files).
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> stray;
    const QDir folder(QString::fromStdString(config_ + "/Quorvin"));
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                QDir::Hidden | QDir::System)) {
      if (name != "Tarvelo.conf") stray.push_back(name.toStdString());
    }
    return stray;
  }

  QTemporaryDir dir_;
  std::optional<std::string> saved_xdg_, saved_home_;
  std::string config_, home_, file_;
};

int WaitExit(pid_t pid);

// Runs scenario in a child process as an unprivileged user when this one is
// root (whom file modes don't stop) and returns what it printed.
std::string RunUnprivileged(const std::function<std::string()>& scenario) {
  int channel[2];
  if (pipe(channel) != 0) return "<no pipe>";
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    std::string said;
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      said = "<could not drop privileges>";
    } else {
      said = scenario();
    }
    (void)!write(channel[1], said.data(), said.size());
    _exit(0);
  }
  close(channel[1]);
  std::string said;
  char buffer[512];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return said;
}

// ---- Where the file lives ----

struct PathCase {
  const char* label;
  const char* xdg;  // nullptr: unset; "~" + rest: relative to the temp folder
  const char* key_path;
  const char* expected;  // below the temp folder
};

TEST_F(SettingsStoreTest, KeyPathMapsToConfFileUnderConfigFolder) {
  const PathCase cases[] = {
      {"absolute XDG", "~/config", "Software\\Quorvin\\Tarvelo", "/config/Quorvin/Tarvelo.conf"},
      {"XDG with trailing slash", "~/config/", "Software\\Quorvin\\Tarvelo",
       "/config/Quorvin/Tarvelo.conf"},
      {"XDG unset", nullptr, "Software\\Quorvin\\Tarvelo", "/home/.config/Quorvin/Tarvelo.conf"},
      {"XDG empty", "", "Software\\Quorvin\\Tarvelo", "/home/.config/Quorvin/Tarvelo.conf"},
      {"XDG relative", "config", "Software\\Quorvin\\Tarvelo",
       "/home/.config/Quorvin/Tarvelo.conf"},
      {"without Software head", "~/config", "Quorvin\\Tarvelo", "/config/Quorvin/Tarvelo.conf"},
      {"lower-case head", "~/config", "software\\Quorvin\\Tarvelo",
       "/config/Quorvin/Tarvelo.conf"},
      {"deeper path", "~/config", "Software\\A\\B\\C", "/config/A/B/C.conf"},
      {"one level", "~/config", "Software\\Solo", "/config/Solo.conf"},
      {"stray backslashes", "~/config", "\\Software\\\\Quorvin\\Tarvelo\\",
       "/config/Quorvin/Tarvelo.conf"},
      {"Software alone", "~/config", "Software", "/config/Software.conf"},
  };
  const std::string base = dir_.path().toStdString();
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.xdg == nullptr) {
      unsetenv("XDG_CONFIG_HOME");
    } else if (c.xdg[0] == '~') {
      setenv("XDG_CONFIG_HOME", (base + (c.xdg + 1)).c_str(), 1);
    } else {
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    }
    EXPECT_EQ(SettingsFilePath(c.key_path), base + c.expected);
  }
}

TEST_F(SettingsStoreTest, ConfigFolderIsQtsGenericConfigLocation) {
  const std::string tail = "/Quorvin/Tarvelo.conf";
  for (bool xdg_set : {true, false}) {
    SCOPED_TRACE(xdg_set ? "XDG_CONFIG_HOME set" : "XDG_CONFIG_HOME unset");
    if (!xdg_set) unsetenv("XDG_CONFIG_HOME");
    const std::string qt =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    EXPECT_EQ(SettingsFilePath(kKey), qt + tail);
  }
}

// ---- What a write leaves on disk ----

TEST_F(SettingsStoreTest, FirstStartCreatesFolderAndFileWithMarkers) {
  ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(config_)));
  SaveSettingsString(kKey, "prisoten", "ja");
  SaveSettingsString(kKey, "verzija", "1.0");

  // The file is on disk, whole, as soon as each call returns.
  EXPECT_EQ(ReadAll(file_), "[General]\nprisoten=ja\nverzija=1.0\n");
  EXPECT_EQ(LoadSettingsString(kKey, "jezik", ""), "");
  EXPECT_EQ(LoadSettingsString(kKey, "prisoten", "?"), "ja");
  EXPECT_EQ(LoadSettingsString(kKey, "verzija", "?"), "1.0");
  EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(SettingsStoreTest, MarkersRewrittenAtEveryStartKeepTheLanguage) {
  WriteAll(file_, "[General]\njezik=0\nprisoten=ja\nverzija=1.0\n");
  for (int start = 0; start < 3; ++start) {
    SaveSettingsString(kKey, "prisoten", "ja");
    SaveSettingsString(kKey, "verzija", "1.0");
    EXPECT_EQ(ReadAll(file_), "[General]\njezik=0\nprisoten=ja\nverzija=1.0\n") << start;
  }
}

TEST_F(SettingsStoreTest, ValueOfAnotherTypeIsReplacedByText) {
  WriteAll(file_,
           "[General]\njezik=0\nprisoten=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
           "verzija=@ByteArray(2.0)\n");
  ASSERT_EQ(MessageOf([] { LoadSettingsString(kKey, "prisoten", ""); }),
            "Invalid data type for 'prisoten'");
  SaveSettingsString(kKey, "prisoten", "ja");
  SaveSettingsString(kKey, "verzija", "1.0");
  EXPECT_EQ(ReadAll(file_), "[General]\njezik=0\nprisoten=ja\nverzija=1.0\n");
  EXPECT_EQ(LoadSettingsString(kKey, "prisoten", ""), "ja");
}

TEST_F(SettingsStoreTest, OtherGroupsOfTheFileAreKept) {
  WriteAll(file_, "[Other]\nx=1\n");
  SaveSettingsString(kKey, "jezik", "1");
  EXPECT_EQ(ReadAll(file_), "[General]\njezik=1\n\n[Other]\nx=1\n");
}

// Texts that need quoting or escaping in the file come back unchanged; the
// text read stops at the first NUL.
TEST_F(SettingsStoreTest, WrittenTextReadsBackByTheReadingRule) {
  struct RoundTrip {
    std::string written;
    std::string read;
  };
  const RoundTrip cases[] = {
      {"", ""},
      {"0", "0"},
      {"1", "1"},
      {"ja", "ja"},
      {"a, b", "a, b"},
      {"@ByteArray(x)", "@ByteArray(x)"},
      {"@Invalid()", "@Invalid()"},
      {"  lead and trail  ", "  lead and trail  "},
      {"line\nbreak\r", "line\nbreak\r"},
      {"semi;colon=equals", "semi;colon=equals"},
      {"back\\slash", "back\\slash"},
      {"\"quoted\"", "\"quoted\""},
      {"#not a comment", "#not a comment"},
      {"Očisti seznam", "Očisti seznam"},
      {std::string("0\0", 2), "0"},
      {std::string("0\0" "1", 3), "0"},
      {std::string("\0x", 2), ""},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE("written: " + c.written);
    SaveSettingsString(kKey, "jezik", c.written);
    EXPECT_EQ(LoadSettingsString(kKey, "jezik", "default"), c.read);
  }
}

TEST_F(SettingsStoreTest, TextWithNulIsStoredEscapedInTheFile) {
  SaveSettingsString(kKey, "jezik", std::string("0\0" "1", 3));
  EXPECT_EQ(ReadAll(file_), "[General]\njezik=@String(0\\0\\x31)\n");
}

// ---- The reading rule over files as a user or another program left them ----

struct ReadCase {
  const char* label;
  std::optional<std::string> file;  // nullopt: no file at all
  std::string expected;             // the text read, or the error message
};

TEST_F(SettingsStoreTest, ReadingRuleOverFileContents) {
  const ReadCase cases[] = {
      {"no file", std::nullopt, "default"},
      {"empty file", "", "default"},
      {"other value only", "[General]\nprisoten=ja\n", "default"},
      {"value in another group", "[Other]\njezik=1\n", "default"},
      {"zero", "[General]\njezik=0\n", "0"},
      {"no section header", "jezik=1\n", "1"},
      {"no data", "[General]\njezik=\n", ""},
      {"invalid marker", "[General]\njezik=@Invalid()\n", ""},
      {"empty byte array", "[General]\njezik=@ByteArray()\n", ""},
      {"typed NUL escape", "[General]\njezik=0\\0\n", "0"},
      {"NUL then digit", "[General]\njezik=@String(0\\0\\x31)\n", "0"},
      {"octal escape is one byte", "[General]\njezik=0\\01\n", std::string("0\x01", 2)},
      {"quoted list text", "[General]\njezik=\"a, b\"\n", "a, b"},
      {"spaces trimmed", "[General]\njezik=  0  \n", "0"},
      {"quoted spaces kept", "[General]\njezik=\" 0\"\n", " 0"},
      {"UTF-8 text", "[General]\njezik=Očisti\n", "Očisti"},
      {"CR LF lines", "[General]\r\njezik=1\r\n", "1"},
      {"list", "[General]\njezik=a, b\n", "Invalid data type for 'jezik'"},
      {"byte array", "[General]\njezik=@ByteArray(1)\n", "Invalid data type for 'jezik'"},
      {"number", "[General]\njezik=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n",
       "Invalid data type for 'jezik'"},
      {"rectangle", "[General]\njezik=@Rect(0 0 1 1)\n", "Invalid data type for 'jezik'"},
      {"broken section header", "[General\njezik=1\n", "Failed to get data for 'jezik'"},
      {"broken header after value", "[General]\njezik=1\n[Other\n",
       "Failed to get data for 'jezik'"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    QFile::remove(QString::fromStdString(file_));
    if (c.file) WriteAll(file_, *c.file);
    std::string got;
    try {
      got = LoadSettingsString(kKey, "jezik", "default");
    } catch (const ERegistryException& error) {
      got = error.what();
    }
    EXPECT_EQ(got, c.expected);
    // A read changes nothing on disk.
    if (c.file) {
      EXPECT_EQ(ReadAll(file_), *c.file);
    } else {
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file_)));
    }
    EXPECT_TRUE(StrayFiles().empty());
  }
}

TEST_F(SettingsStoreTest, ReadWithoutFileCreatesNothing) {
  EXPECT_EQ(LoadSettingsString(kKey, "jezik", ""), "");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(config_)));
}

// Something other than a file where the file should be: both operations
// fail at once (a FIFO would otherwise block the program for good).
TEST_F(SettingsStoreTest, NoRegularFileInPlaceOfFileFailsBothWays) {
  struct Case {
    const char* label;
    std::function<bool(const std::string&)> make;
  };
  const Case cases[] = {
      {"folder", [](const std::string& path) { return QDir().mkpath(QString::fromStdString(path)); }},
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
      {"link to a device",
       [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QDir(QString::fromStdString(config_)).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_ + "/Quorvin")));
    ASSERT_TRUE(c.make(file_));
    EXPECT_EQ(MessageOf([] { LoadSettingsString(kKey, "jezik", ""); }),
              "Failed to get data for 'jezik'");
    EXPECT_EQ(MessageOf([] { SaveSettingsString(kKey, "jezik", "1"); }),
              "Failed to set data for 'jezik'");
    EXPECT_TRUE(StrayFiles().empty());
  }
}

TEST_F(SettingsStoreTest, LinkToRegularFileIsFollowed) {
  const std::string target = config_ + "/elsewhere.conf";
  WriteAll(target, "[General]\njezik=0\n");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_ + "/Quorvin")));
  ASSERT_EQ(symlink(target.c_str(), file_.c_str()), 0);
  EXPECT_EQ(LoadSettingsString(kKey, "jezik", ""), "0");
}

// A write keeps a link in place of the file, and every link it leads
// through, and replaces the file at their end in its own folder, keeping
// its mode; nothing is left in either folder.
TEST_F(SettingsStoreTest, WriteThroughLinksReplacesTheFileTheyLeadTo) {
  const std::string elsewhere = config_ + "/elsewhere";
  const std::string target = elsewhere + "/real.conf";
  const std::string hop = elsewhere + "/hop.conf";
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // (link, what it holds)
  } cases[] = {
      {"relative link", {{file_, "../elsewhere/real.conf"}}},
      {"absolute link", {{file_, target}}},
      {"link to a link", {{file_, hop}, {hop, "real.conf"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QDir(QString::fromStdString(config_)).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_ + "/Quorvin")));
    WriteAll(target, "[General]\njezik=0\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    for (const auto& [link, holds] : c.links) ASSERT_EQ(symlink(holds.c_str(), link.c_str()), 0);
    SaveSettingsString(kKey, "verzija", "1.0");
    EXPECT_EQ(ReadAll(target), "[General]\njezik=0\nverzija=1.0\n");
    for (const auto& [link, holds] : c.links) {
      struct stat entry {};
      ASSERT_EQ(lstat(link.c_str(), &entry), 0);
      EXPECT_TRUE(S_ISLNK(entry.st_mode)) << link << " is no longer a link";
    }
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_TRUE(StrayFiles().empty());
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(elsewhere))
                                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                              QDir::Hidden | QDir::System)) {
      names.push_back(name.toStdString());
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        c.links.size() > 1 ? std::vector<std::string>{"hop.conf", "real.conf"}
                           : std::vector<std::string>{"real.conf"};
    EXPECT_EQ(names, expected);
  }
}

// A link that leads nowhere is replaced by the file.
TEST_F(SettingsStoreTest, WriteReplacesALinkThatLeadsNowhere) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_ + "/Quorvin")));
  ASSERT_EQ(symlink("missing.conf", file_.c_str()), 0);
  SaveSettingsString(kKey, "jezik", "1");
  struct stat entry {};
  ASSERT_EQ(lstat(file_.c_str(), &entry), 0);
  EXPECT_TRUE(S_ISREG(entry.st_mode));
  EXPECT_EQ(ReadAll(file_), "[General]\njezik=1\n");
  EXPECT_TRUE(StrayFiles().empty());
}

// The first write makes the file with mode 0644; a later one keeps the mode
// the file has by then.
TEST_F(SettingsStoreTest, NewFileHasMode0644AndLaterWritesKeepTheMode) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    QDir(QString::fromStdString(config_)).removeRecursively();
    const mode_t saved = umask(mask);
    SaveSettingsString(kKey, "prisoten", "ja");
    umask(saved);
    struct stat status {};
    ASSERT_EQ(stat(file_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_EQ(chmod(file_.c_str(), 0600), 0);
    SaveSettingsString(kKey, "verzija", "1.0");
    ASSERT_EQ(stat(file_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
  }
}

int settings_signal = 0;
platform::SaveStep settings_signal_step = platform::SaveStep::kWritten;

// A signal that would end the program while it writes the file waits until
// the temporary copy is gone: the file is the old one before the rename and
// the new one after it, and nothing is left beside it.
TEST_F(SettingsStoreTest, SignalDuringAWriteLeavesNoTemporaryFile) {
  const struct {
    int signal_number;
    platform::SaveStep step;
  } cases[] = {
      {SIGTERM, platform::SaveStep::kWritten}, {SIGUSR1, platform::SaveStep::kWritten},
      {SIGALRM, platform::SaveStep::kLinked},  {SIGPIPE, platform::SaveStep::kLinked},
      {SIGHUP, platform::SaveStep::kRenamed},  {SIGUSR2, platform::SaveStep::kRenamed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal_number) + " at step " +
                 std::to_string(static_cast<int>(c.step)));
    WriteAll(file_, "[General]\njezik=0\n");
    settings_signal = c.signal_number;
    settings_signal_step = c.step;
    const pid_t pid = fork();
    if (pid == 0) {
      signal(c.signal_number, SIG_DFL);
      platform::AllowUnnamedTemporaryFiles(false);
      platform::SetSaveStepHook([](platform::SaveStep step) {
        if (step == settings_signal_step) kill(getpid(), settings_signal);
      });
      try {
        SaveSettingsString(kKey, "jezik", "1");
      } catch (const ERegistryException&) {
        _exit(20);
      }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), 128 + c.signal_number);
    EXPECT_EQ(ReadAll(file_), c.step == platform::SaveStep::kRenamed ? "[General]\njezik=1\n"
                                                                      : "[General]\njezik=0\n");
    EXPECT_TRUE(StrayFiles().empty());
  }
}

TEST_F(SettingsStoreTest, UnreadableFileFailsTheRead) {
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0777), 0);
  // Written by hand: a file this process wrote through the store would be
  // read from Qt's cache while its size and time stay the same.
  const std::string said = RunUnprivileged([this] {
    QDir().mkpath(QString::fromStdString(config_ + "/Quorvin"));
    QFile file(QString::fromStdString(file_));
    if (!file.open(QIODevice::WriteOnly)) return std::string("<setup>");
    file.write("[General]\njezik=0\n");
    file.close();
    chmod(file_.c_str(), 0);
    return MessageOf([] { LoadSettingsString(kKey, "jezik", ""); });
  });
  EXPECT_EQ(said, "Failed to get data for 'jezik'");
}

// ---- Failed writes ----

TEST_F(SettingsStoreTest, FolderThatCannotBeMadeFailsToCreateKey) {
  struct Case {
    const char* label;
    std::string blocker;  // a regular file where a folder must go
  };
  const Case cases[] = {
      {"file in place of the organisation folder", config_ + "/Quorvin"},
      {"configuration folder below a file", config_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QDir(QString::fromStdString(config_)).removeRecursively();
    WriteAll(c.blocker, "not a folder");
    // The message ends in a blank: the key's name is the empty text.
    EXPECT_EQ(MessageOf([] { SaveSettingsString(kKey, "jezik", "1"); }),
              "Failed to create key ");
    EXPECT_EQ(ReadAll(c.blocker), "not a folder");
  }
}

// A folder where no temporary copy (nor lock) can be made: the write
// fails and the file stays as it was.
TEST_F(SettingsStoreTest, ReadOnlyFolderFailsToSetDataAndKeepsTheFile) {
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0777), 0);
  const std::string folder = config_ + "/Quorvin";
  const std::string said = RunUnprivileged([&] {
    SaveSettingsString(kKey, "jezik", "0");
    chmod(folder.c_str(), 0555);
    const std::string message = MessageOf([] { SaveSettingsString(kKey, "jezik", "1"); });
    chmod(folder.c_str(), 0755);
    return message;
  });
  EXPECT_EQ(said, "Failed to set data for 'jezik'");
  EXPECT_EQ(ReadAll(file_), "[General]\njezik=0\n");
  EXPECT_TRUE(StrayFiles().empty());
}

// A read-only file: the write fails, and later reads in the same process
// still give the file's values (Qt keeps the failed write pending).
TEST_F(SettingsStoreTest, ReadOnlyFileFailsWritesButNotLaterReads) {
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0777), 0);
  const std::string said = RunUnprivileged([this] {
    const std::string content = "[General]\njezik=0\nprisoten=ja\nverzija=1.0\n";
    std::string said;
    try {
      SaveSettingsString(kKey, "verzija", "1.0");
      QFile file(QString::fromStdString(file_));
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::string("<setup>");
      file.write(content.c_str());
      file.close();
      chmod(file_.c_str(), 0444);
      said += MessageOf([] { SaveSettingsString(kKey, "prisoten", "ja"); }) + "\n";
      said += LoadSettingsString(kKey, "jezik", "default") + "\n";
      said += LoadSettingsString(kKey, "prisoten", "default") + "\n";
      said += (ReadAll(file_) == content ? "unchanged" : "changed: " + ReadAll(file_)) + "\n";
    } catch (const ERegistryException& error) {
      said += std::string("raised: ") + error.what();
    }
    return said;
  });
  EXPECT_EQ(said, "Failed to set data for 'prisoten'\n0\nja\nunchanged\n");
}

// A corrupt file can't be read, but a write replaces it with a whole one
// that keeps the parts that could be parsed.
TEST_F(SettingsStoreTest, WriteHealsCorruptFile) {
  WriteAll(file_, "[General\njezik=1\nprisoten=ja\n");
  ASSERT_EQ(MessageOf([] { LoadSettingsString(kKey, "jezik", ""); }),
            "Failed to get data for 'jezik'");
  SaveSettingsString(kKey, "jezik", "0");
  EXPECT_EQ(ReadAll(file_), "[General]\njezik=0\nprisoten=ja\n");
  EXPECT_EQ(LoadSettingsString(kKey, "jezik", ""), "0");
}

// ---- Other processes ----

std::string SelfPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Starts this test program in one of its helper modes; its output goes to
// output_path.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output_path) {
  const std::string self = SelfPath();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(self.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A write cut short by the file size limit (as by a full disk) is reported
// and leaves the old file exactly as it was; the next write, once there is
// room, stores the new value beside the others.
TEST_F(SettingsStoreTest, WriteCutShortBySizeLimitFailsAndNextWriteHeals) {
  WriteAll(file_, "[General]\njezik=0\nprisoten=ja\nverzija=1.0\n");
  const std::string output = dir_.path().toStdString() + "/limited.out";
  const pid_t pid = Spawn({"--write-limited", "256", "4096"}, output);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitExit(pid), 0) << ReadAll(output);
  EXPECT_EQ(ReadAll(output),
            "Failed to set data for 'jezik'\n"
            "[General]\njezik=0\nprisoten=ja\nverzija=1.0\n"  // the file meanwhile
            "<no error>\n");
  EXPECT_EQ(ReadAll(file_), "[General]\njezik=1\nprisoten=ja\nverzija=1.0\n");
  EXPECT_TRUE(StrayFiles().empty());
}

// A snapshot of the file is whole when it is a [General] section of
// name=value lines, each ending in a line break.
bool IsWholeFile(const std::string& text, std::string* why) {
  if (text.rfind("[General]\n", 0) != 0) {
    *why = "no section header at the start";
    return false;
  }
  if (text.back() != '\n') {
    *why = "last line cut short";
    return false;
  }
  size_t at = std::strlen("[General]\n");
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.find('=') == std::string::npos || line.find('[') != std::string::npos) {
      *why = "broken line: " + line;
      return false;
    }
    at = end + 1;
  }
  return true;
}

// Copies of the program write at once, each its own value and the shared
// "jezik", as when several close together. The folder lock keeps every
// copy's values (no write that reported success is lost, also when two
// versions of the file have the same size and time), and the rename keeps
// every snapshot whole; "jezik" holds the last value of one of them.
TEST_F(SettingsStoreTest, CopiesWritingAtOnceLoseNoWrite) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 200;
  const std::string rounds = std::to_string(kRounds);
  SaveSettingsString(kKey, "prisoten", "ja");
  const std::string out = dir_.path().toStdString();
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const std::string id = "p" + std::to_string(w);
    writers.push_back(Spawn({"--writer", id, rounds}, out + "/" + id + ".out"));
    ASSERT_GT(writers.back(), 0);
  }

  // Read the file over and over while they write.
  int snapshots = 0;
  std::string why;
  bool whole = true;
  int status = 0;
  while (whole && waitpid(writers[0], &status, WNOHANG) == 0) {
    const std::string text = ReadAll(file_);
    whole = IsWholeFile(text, &why);
    if (!whole) why += "\n" + text;
    ++snapshots;
  }
  std::vector<int> exits;
  exits.push_back(whole ? (WIFEXITED(status) ? WEXITSTATUS(status) : -1) : WaitExit(writers[0]));
  for (int w = 1; w < kWriters; ++w) exits.push_back(WaitExit(writers[w]));
  ASSERT_TRUE(whole) << why;
  EXPECT_GT(snapshots, 0);

  std::vector<std::string> last;
  for (int w = 0; w < kWriters; ++w) {
    const std::string id = "p" + std::to_string(w);
    ASSERT_EQ(exits[w], 0) << ReadAll(out + "/" + id + ".out");
    last.push_back(id + "-" + std::to_string(kRounds - 1));
    EXPECT_EQ(LoadSettingsString(kKey, id, ""), last.back()) << ReadAll(file_);
  }
  EXPECT_EQ(LoadSettingsString(kKey, "prisoten", ""), "ja");
  const std::string jezik = LoadSettingsString(kKey, "jezik", "");
  EXPECT_NE(std::find(last.begin(), last.end(), jezik), last.end()) << jezik;
  EXPECT_TRUE(StrayFiles().empty());

  // A copy that closes after them leaves its value.
  const pid_t late = Spawn({"--writer", "pl", "1"}, out + "/late.out");
  ASSERT_GT(late, 0);
  ASSERT_EQ(WaitExit(late), 0) << ReadAll(out + "/late.out");
  EXPECT_EQ(LoadSettingsString(kKey, "jezik", ""), "pl-0");
}

// Another copy's write that leaves the file at the same size and time (two
// writes within one tick of the file system's clock) is seen by the next
// write of this one, which must not put back what it read before.
TEST_F(SettingsStoreTest, WriteSeesAnotherCopysWriteOfTheSameSizeAndTime) {
  SaveSettingsString(kKey, "jezik", "1");
  SaveSettingsString(kKey, "prisoten", "ja");
  ASSERT_EQ(LoadSettingsString(kKey, "jezik", ""), "1");
  struct stat before {};
  ASSERT_EQ(stat(file_.c_str(), &before), 0);

  // The other copy, by hand: "jezik" becomes "0", size and time as before.
  const std::string other = "[General]\njezik=0\nprisoten=ja\n";
  ASSERT_EQ(ReadAll(file_).size(), other.size());
  WriteAll(file_, other);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);

  SaveSettingsString(kKey, "verzija", "1.0");
  EXPECT_EQ(ReadAll(file_), "[General]\njezik=0\nprisoten=ja\nverzija=1.0\n");
  EXPECT_EQ(LoadSettingsString(kKey, "jezik", ""), "0");
}

// The file stays readable by QSettings, with which earlier versions of the
// program read and wrote it, and what QSettings writes reads the same here.
TEST_F(SettingsStoreTest, FileIsQSettingsIniBothWays) {
  const std::string texts[] = {
      "0", "1", "ja", "1.0", "", "a, b", "@ByteArray(x)", "@Invalid()", "@@", "@",
      "  lead and trail  ", "line\nbreak\r", "semi;colon=equals", "back\\slash",
      "\"quoted\"", "#not a comment", "Očisti seznam", "tab\tand\x01control",
      std::string("0\0" "1", 3), "\xF0\x9F\x98\x80 four bytes", "ends in backslash\\",
  };
  int n = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE("text: " + text);
    // A key path of its own for every case: QSettings caches the files it read.
    const std::string ours = "Software\\Quorvin\\Ours" + std::to_string(n);
    const std::string theirs = "Software\\Quorvin\\Theirs" + std::to_string(n);
    ++n;
    const QString text_q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const std::string up_to_nul = text.substr(0, text.find('\0'));

    SaveSettingsString(ours, "prisoten", "ja");
    SaveSettingsString(ours, "jezik", text);
    {
      const QSettings read(QString::fromStdString(SettingsFilePath(ours)), QSettings::IniFormat);
      EXPECT_EQ(read.status(), QSettings::NoError);
      EXPECT_EQ(read.value("jezik").typeId(), QMetaType::QString);
      EXPECT_EQ(read.value("jezik").toString(), text_q) << ReadAll(SettingsFilePath(ours));
      EXPECT_EQ(read.value("prisoten").toString(), "ja");
    }
    {
      QSettings write(QString::fromStdString(SettingsFilePath(theirs)), QSettings::IniFormat);
      write.setValue("jezik", text_q);
      write.setValue("prisoten", "ja");
      write.sync();
      ASSERT_EQ(write.status(), QSettings::NoError);
    }
    EXPECT_EQ(LoadSettingsString(theirs, "jezik", "default"), up_to_nul)
        << ReadAll(SettingsFilePath(theirs));
    // A write here keeps what QSettings wrote beside it.
    SaveSettingsString(theirs, "verzija", "1.0");
    EXPECT_EQ(LoadSettingsString(theirs, "jezik", "default"), up_to_nul);
    EXPECT_EQ(LoadSettingsString(theirs, "prisoten", "default"), "ja");
  }
}

// ---- Helper modes of this program ----

// --writer <id> <rounds>: writes "jezik" and "<id>" as "<id>-<round>".
int RunWriter(const std::string& id, int rounds) {
  try {
    for (int round = 0; round < rounds; ++round) {
      const std::string text = id + "-" + std::to_string(round);
      SaveSettingsString(kKey, "jezik", text);
      SaveSettingsString(kKey, id, text);
    }
  } catch (const ERegistryException& error) {
    std::printf("%s", error.what());
    return 1;
  }
  return 0;
}

// --write-limited <limit> <size>: writes a text of size bytes as "jezik"
// while files may grow to limit bytes, prints the file as that left it,
// then lifts the limit and writes "1"; prints each write's error message on
// a line.
int RunLimitedWrite(long limit, size_t size) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit fsize{};
  getrlimit(RLIMIT_FSIZE, &fsize);
  const rlim_t hard = fsize.rlim_max;
  fsize.rlim_cur = static_cast<rlim_t>(limit);
  if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) {
    std::printf("setrlimit failed\n");
    return 1;
  }
  std::printf("%s\n",
              MessageOf([size] { SaveSettingsString(kKey, "jezik", std::string(size, 'x')); })
                  .c_str());
  std::fputs(ReadAll(SettingsFilePath(kKey)).c_str(), stdout);
  fsize.rlim_cur = hard;
  if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) {
    std::printf("setrlimit failed\n");
    return 1;
  }
  std::printf("%s\n", MessageOf([] { SaveSettingsString(kKey, "jezik", "1"); }).c_str());
  return 0;
}

}  // namespace
}  // namespace tarvelo

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--writer") == 0) {
    return tarvelo::RunWriter(argv[2], std::atoi(argv[3]));
  }
  if (argc == 4 && std::strcmp(argv[1], "--write-limited") == 0) {
    return tarvelo::RunLimitedWrite(std::atol(argv[2]), std::strtoul(argv[3], nullptr, 10));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
