// The FUSE folder of held_reads_fs.py for the window's tests: mounted for
// the life of the object, its held reads and listings let go by the test;
// and a check run from the event loop while the code under test runs its
// own. Skipped, with the reason, where FUSE can't be had.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace tarvelo::testing {

inline bool Mounted(const QString& mount_point) {
  QFile table("/proc/self/mountinfo");
  if (!table.open(QIODevice::ReadOnly)) return false;
  return table.readAll().contains((" " + mount_point + " ").toUtf8());
}

// The FUSE folder, mounted for the life of the object.
class HeldReadsFolder {
 public:
  explicit HeldReadsFolder(const QStringList& names) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      reason_ = "/dev/fuse can't be opened";
      return;
    }
    if (QStandardPaths::findExecutable("fusermount").isEmpty() &&
        QStandardPaths::findExecutable("fusermount3").isEmpty()) {
      reason_ = "fusermount is not installed";
      return;
    }
    const QString script = QFINDTESTDATA("held_reads_fs.py");
    if (script.isEmpty() || !temp_.isValid()) {
      reason_ = "held_reads_fs.py or a temporary folder is missing";
      return;
    }
    QDir(temp_.path()).mkdir("mnt");
    QDir(temp_.path()).mkdir("control");
    mount_ = QDir(temp_.path() + "/mnt").canonicalPath();
    control_ = temp_.path() + "/control";
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    daemon_.start("/usr/bin/python3", QStringList{script, mount_, control_} + names);
    if (!daemon_.waitForStarted(5000)) {
      reason_ = "python3 did not start";
      return;
    }
    for (int i = 0; i < 200 && !Mounted(mount_); ++i) {
      if (daemon_.waitForFinished(25)) break;
    }
    if (!Mounted(mount_)) {
      const QString said = QString::fromUtf8(daemon_.readAll()).trimmed();
      reason_ = "the FUSE file system did not mount: " + said;
      return;
    }
    ok_ = true;
  }
  ~HeldReadsFolder() {
    // Killing the daemon aborts the connection: a read still held fails.
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.kill();
      daemon_.waitForFinished(5000);
    }
    if (!mount_.isEmpty() && Mounted(mount_)) {
      for (const char* tool : {"fusermount", "fusermount3"}) {
        if (QProcess::execute(tool, {"-u", "-z", mount_}) == 0) break;
      }
    }
  }
  bool ok() const { return ok_; }
  QString Reason() const { return reason_; }
  QString Path() const { return mount_; }
  void Release(const QString& name) {
    QFile file(control_ + "/release-" + name);
    (void)file.open(QIODevice::WriteOnly);
  }
  // Holds name again: its next read or listing waits for Release.
  void Hold(const QString& name) { QFile::remove(control_ + "/release-" + name); }
  void KillDaemon() {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }

 private:
  QTemporaryDir temp_;
  QString mount_;
  QString control_;
  QProcess daemon_;
  bool ok_ = false;
  QString reason_;
};

// Runs check once, from the event loop, when ready() first holds while the
// code under test runs its own loop.
class WhenReady : public QObject {
 public:
  WhenReady(std::function<bool()> ready, std::function<void()> check)
      : ready_(std::move(ready)), check_(std::move(check)) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (done_ || !ready_()) return;
      done_ = true;
      timer_.stop();
      check_();
    });
    timer_.start();
  }
  bool Done() const { return done_; }

 private:
  std::function<bool()> ready_;
  std::function<void()> check_;
  QTimer timer_;
  bool done_ = false;
};

}  // namespace tarvelo::testing
