// The window over the Linux accessibility bus: runs the program under Xvfb
// with its own D-Bus session and AT-SPI bus, and lets a screen reader's
// library find it, its controls by name, read the current entries of the
// two boxes, press Make HTML and choose Exit.
// Skipped, with the reason, where Xvfb, D-Bus or AT-SPI can't be started.
#include <QProcess>
#include <QtTest>

#include "window/qt/tests/window_test_support.h"

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void controlsAndCommandsOverTheBus() {
    const QString program = QCoreApplication::applicationDirPath() + "/tarvelo";
    if (!QFileInfo(program).isExecutable()) QSKIP("the tarvelo program is not built beside the tests");
    const QString script = QFINDTESTDATA("atspi_check.sh");
    QVERIFY2(!script.isEmpty(), "atspi_check.sh not found");
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start("/bin/sh", {script, program});
    QVERIFY(check.waitForFinished(90000));
    const QByteArray output = check.readAll();
    if (check.exitCode() == 77) QSKIP(qPrintable("accessibility bus unavailable: " + output.trimmed()));
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("found 'HTML lines'"), output.constData());
    QVERIFY2(output.contains("3 rows before Make HTML, 5 after"), output.constData());
    QVERIFY2(output.contains("box 'File type' reads 'All files (*.*)'"), output.constData());
    QVERIFY2(output.contains("box 'Drive' reads '/"), output.constData());
    QVERIFY2(output.contains("Exit ended the program with 0"), output.constData());
  }
};

TARVELO_WINDOW_TEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
