// Start-up without a display: the check that runs before Qt is asked to
// open one, and the program's own one-line answer and exit code.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QtTest>

#include "window/qt/display_check.h"
#include "window/qt/tests/window_test_support.h"

using namespace tarvelo;

namespace {

// A listening Unix socket, as a compositor makes, for the life of the object.
class SocketFile {
 public:
  explicit SocketFile(const QString& path) : path_(path.toStdString()) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) return;
    std::copy(path_.begin(), path_.end(), address.sun_path);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(fd_, 1) == 0;
  }
  ~SocketFile() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void platformCandidates_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("candidates");
    QTest::newRow("unset") << "" << QStringList{"wayland", "xcb"};
    QTest::newRow("one") << "xcb" << QStringList{"xcb"};
    QTest::newRow("with options") << "offscreen:fontengine=freetype" << QStringList{"offscreen"};
    QTest::newRow("fallback list") << "wayland;xcb" << QStringList{"wayland", "xcb"};
    QTest::newRow("empty entries skipped") << ";xcb;" << QStringList{"xcb"};
  }
  void platformCandidates() {
    QFETCH(QString, variable);
    QFETCH(QStringList, candidates);
    QStringList got;
    for (const std::string& name : PlatformCandidates(variable.toStdString()))
      got << QString::fromStdString(name);
    QCOMPARE(got, candidates);
  }

  void canOpenDisplay_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<bool>("with_socket");
    QTest::addColumn<bool>("can");
    // No X server answers at display 917 here.
    QTest::newRow("nothing set") << "" << "" << "" << false << false;
    QTest::newRow("xcb without DISPLAY") << "xcb" << "" << "" << false << false;
    QTest::newRow("xcb with a dead DISPLAY") << "xcb" << ":917" << "" << false << false;
    QTest::newRow("unset with a dead DISPLAY") << "" << ":917" << "" << false << false;
    QTest::newRow("offscreen needs none") << "offscreen" << "" << "" << false << true;
    QTest::newRow("minimal needs none") << "minimal" << "" << "" << false << true;
    QTest::newRow("fallback to offscreen") << "xcb;offscreen" << "" << "" << false << true;
    QTest::newRow("wayland with its socket") << "wayland" << "" << "wl-test" << true << true;
    QTest::newRow("wayland without socket") << "wayland" << "" << "wl-test" << false << false;
    QTest::newRow("unset, session compositor") << "" << "" << "wl-test" << true << true;
  }
  void canOpenDisplay() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(bool, with_socket);
    QFETCH(bool, can);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    std::unique_ptr<SocketFile> socket;
    if (with_socket) {
      socket = std::make_unique<SocketFile>(runtime.filePath(wayland));
      QVERIFY(socket->ok());
    }
    const DisplayEnvironment env{platform.toStdString(), display.toStdString(),
                                 wayland.toStdString(), runtime.path().toStdString()};
    QCOMPARE(CanOpenDisplay(env), can);
  }

  // Started with no display at all, the program says so in one line and
  // ends with 1 instead of aborting.
  void programWithoutDisplayExitsWithOne() {
    const QString program = QCoreApplication::applicationDirPath() + "/tarvelo";
    if (!QFileInfo(program).isExecutable()) QSKIP("the tarvelo program is not built beside the tests");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
      env.remove(name);
    QTemporaryDir config;
    env.insert("XDG_CONFIG_HOME", config.path());
    process.setProcessEnvironment(env);
    process.start(program, {});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(), QByteArray("tarvelo: cannot open the display\n"));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY2(QDir(config.path()).isEmpty(), "the settings were touched");
  }
};

TARVELO_WINDOW_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
