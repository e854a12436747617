// The frame on a screen too small for the design: at twice the scale the
// offscreen screen of 800x600 has 400x300 logical pixels, and the frame is
// moved and shrunk into it instead of running off the screen; the client
// area scrolls.
#include <QScreen>
#include <QtTest>

#include "window/qt/main_window.h"
#include "window/qt/tests/window_test_support.h"

using namespace tarvelo;

class WindowPlaceTest : public QObject {
  Q_OBJECT

 private slots:
  void frameFitsTheAvailableArea() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.width() < 668 + 100, "the screen is not smaller than the design");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect frame = form.frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3x%4 in %5x%6")
                                                  .arg(frame.x()).arg(frame.y())
                                                  .arg(frame.width()).arg(frame.height())
                                                  .arg(area.width()).arg(area.height())));
  }
};

int main(int argc, char** argv) {
  qputenv("QT_SCALE_FACTOR", "2");
  QTemporaryDir config_home;
  qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Tarvelo"));
  WindowPlaceTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_window_place.moc"
