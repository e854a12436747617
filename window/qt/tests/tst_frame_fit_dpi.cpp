// The frame on an X server at a font resolution that makes Qt scale by a
// fraction: at QT_FONT_DPI=240 (a ratio of 2.5) on a 1280x1024 screen the
// frame fits the screen in device pixels, where the logical area's size
// was rounded up. Run by tst_frame_fit_dpi_on_x11; elsewhere skipped.
#include <QScreen>
#include <QtTest>
#include <cmath>

#include "window/qt/main_window.h"
#include "window/qt/tests/window_test_support.h"

using namespace tarvelo;

class FrameFitDpiTest : public QObject {
  Q_OBJECT

 private slots:
  void frameFitsTheScreenInDevicePixels() {
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs an X server (tst_frame_fit_dpi_on_x11)");
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen->devicePixelRatio();
    // The screen in device pixels, as the X server was started with it.
    const QSize device = qEnvironmentVariableIsSet("XVFB_SCREEN") ? QSize(1280, 1024) : QSize();
    if (device.isEmpty() || ratio == std::floor(ratio))
      QSKIP("needs XVFB_SCREEN=1280x1024x24 and QT_FONT_DPI=240");
    TForm1 form;
    form.ShowAndActivate();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(100);
    const QRect frame = form.frameGeometry();
    const QString where = QStringLiteral("frame %1,%2 %3x%4 at ratio %5")
                              .arg(frame.x()).arg(frame.y()).arg(frame.width())
                              .arg(frame.height()).arg(ratio);
    QVERIFY2(frame.x() >= 0 && frame.y() >= 0, qPrintable(where));
    QVERIFY2(std::ceil((frame.x() + frame.width()) * ratio) <= device.width(), qPrintable(where));
    QVERIFY2(std::ceil((frame.y() + frame.height()) * ratio) <= device.height(), qPrintable(where));
    // Cut to the area, not shrunk by more than the rounding.
    QVERIFY2(std::lround((frame.y() + frame.height() + 1) * ratio) >= device.height(), qPrintable(where));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir config_home;
  qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Tarvelo"));
  FrameFitDpiTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_frame_fit_dpi.moc"
