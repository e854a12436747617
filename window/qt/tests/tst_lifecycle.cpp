// The window lifecycle: the create, activate and close events and their
// firing rules, the guard and its ErrorBox, and the "Application Error" box.
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <memory>
#include <new>
#include <stdexcept>

#include "index/errors.h"
#include "settings/settings_store.h"
#include "window/qt/lifecycle.h"
#include "window/qt/main_window.h"
#include "window/qt/tests/window_test_support.h"

using namespace tarvelo;
using tarvelo::testing::ModalBoxCloser;
using tarvelo::testing::ScopedCurrentFolder;

namespace {

// A form with two controls whose events count their calls and, when told
// to, fail with a real error of the program.
class CountingForm : public TForm {
 public:
  explicit CountingForm(bool fail_create = false) : fail_create_(fail_create) {
    auto* central = new QWidget(this);
    first = new QLineEdit(central);
    second = new QLineEdit(central);
    second->move(0, 40);
    setCentralWidget(central);
    resize(300, 200);
    first->setFocus();
    FinishCreate();
  }

  QLineEdit* first = nullptr;
  QLineEdit* second = nullptr;
  int creates = 0;
  bool visible_at_create = true;
  int activates = 0;
  int closes = 0;
  bool fail_close = false;
  TCloseAction set_action = TCloseAction::caHide;
  TCloseAction seen_action = TCloseAction::caNone;

 protected:
  void DoCreate() override {
    ++creates;
    visible_at_create = isVisible();
    if (fail_create_) throw EInOutError(5);
  }
  void DoActivate() override { ++activates; }
  void DoClose(TCloseAction& action) override {
    ++closes;
    seen_action = action;
    if (fail_close) throw EInOutError(2);
    action = set_action;
  }

 private:
  bool fail_create_;
};

// Runs the application's loop from start until something ends it; a timer
// ends it with 99 when nothing does. The loop's own end leaves no quit
// request behind for later modal boxes.
int RunLoop(const std::function<void()>& start) {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(5000);
  QTimer::singleShot(0, start);
  return QCoreApplication::exec();
}

QStringList Lines(TForm1& form) {
  QStringList lines;
  for (const std::string& line : form.IndexLines().Lines()) lines << QString::fromStdString(line);
  return lines;
}

}  // namespace

class LifecycleTest : public QObject {
  Q_OBJECT

 private slots:
  // The "." rule: added when the last byte is above ".".
  void errorBoxText_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gets a period") << QByteArray("File not found") << "File not found.";
    QTest::newRow("quote stays") << QByteArray("Invalid data type for 'jezik'")
                                 << "Invalid data type for 'jezik'";
    QTest::newRow("period stays single") << QByteArray("Done.") << "Done.";
    QTest::newRow("exclamation stays") << QByteArray("Stop!") << "Stop!";
    QTest::newRow("parenthesis stays") << QByteArray("code (5)") << "code (5)";
    QTest::newRow("comma stays") << QByteArray("a,") << "a,";
    QTest::newRow("hyphen stays") << QByteArray("a-") << "a-";
    QTest::newRow("blank stays") << QByteArray("trailing ") << "trailing ";
    QTest::newRow("slash gets a period") << QByteArray("path /") << "path /.";
    QTest::newRow("digit gets a period") << QByteArray("I/O error 32") << "I/O error 32.";
    QTest::newRow("letter with caron gets a period")
        << QByteArray("Ime datoteke \xC4\x8D") << QString::fromUtf8("Ime datoteke \xC4\x8D.");
    QTest::newRow("empty gives an empty box") << QByteArray("") << "";
    QTest::newRow("markup is shown as text") << QByteArray("<b>bold</b>") << "<b>bold</b>.";
  }
  void errorBoxText() {
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    ModalBoxCloser closer;
    const bool finished = RunGuarded([&] { throw std::runtime_error(message.toStdString()); });
    QVERIFY(!finished);
    QVERIFY(closer.Box().seen);
    QCOMPARE(closer.Box().text, shown);
    QCOMPARE(closer.Box().title, QString("Tarvelo"));
    QCOMPARE(closer.Box().icon, QMessageBox::Critical);
    QCOMPARE(closer.Box().buttons, QStringList{"OK"});
    QCOMPARE(closer.Box().format, Qt::PlainText);
  }

  void guardCatchesEveryKindOfError_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("EInOutError") << 0 << "File not found.";
    QTest::newRow("EFCreateError") << 1 << "Cannot create file index!!s.html.";
    QTest::newRow("std::exception") << 2 << "bad thing.";
    QTest::newRow("bad_alloc") << 3 << "Out of memory.";
    QTest::newRow("not an exception class") << 4 << "Unknown error.";
  }
  void guardCatchesEveryKindOfError() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    ModalBoxCloser closer;
    int steps = 0;
    const bool finished = RunGuarded([&] {
      ++steps;
      switch (kind) {
        case 0: throw EInOutError(2);
        case 1: throw EFCreateError("index!!s.html");
        case 2: throw std::logic_error("bad thing");
        case 3: throw std::bad_alloc();
        default: throw 42;
      }
      ++steps;
    });
    QVERIFY(!finished);
    QCOMPARE(steps, 1);
    QCOMPARE(closer.Box().text, shown);
    QCOMPARE(closer.Count(), 1);
  }

  void guardPassesAHandlerThatEnds() {
    ModalBoxCloser closer;
    int steps = 0;
    QVERIFY(RunGuarded([&] { ++steps; }));
    QCOMPARE(steps, 1);
    QTest::qWait(30);
    QVERIFY(!closer.Box().seen);
  }

  void errorBoxReleasesTheMouse() {
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.grabMouse();
    QCOMPARE(QWidget::mouseGrabber(), &window);
    ModalBoxCloser closer;
    ShowErrorBox("x");
    QVERIFY(closer.Box().seen);
    QVERIFY(QWidget::mouseGrabber() != &window);
  }

  void applicationErrorText_data() {
    QTest::addColumn<QString>("class_name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("message gets a period")
        << "EInOutError" << "File not found"
        << "Exception EInOutError in module tarvelo at 0x1234.\nFile not found.";
    QTest::newRow("period stays single")
        << "EOutOfMemory" << "Out of memory."
        << "Exception EOutOfMemory in module tarvelo at 0x1234.\nOut of memory.";
    QTest::newRow("exclamation gets a period too")
        << "Exception" << "Stop!" << "Exception Exception in module tarvelo at 0x1234.\nStop!.";
    QTest::newRow("empty message")
        << "EWriteError" << "" << "Exception EWriteError in module tarvelo at 0x1234.\n";
  }
  void applicationErrorText() {
    QFETCH(QString, class_name);
    QFETCH(QString, message);
    QFETCH(QString, text);
    const void* address = reinterpret_cast<const void*>(std::uintptr_t{0x1234});
    QCOMPARE(QString::fromStdString(ApplicationErrorText(class_name.toStdString(), "tarvelo",
                                                         address, message.toStdString())),
             text);
  }

  void applicationErrorBoxAndExitCode() {
    ModalBoxCloser closer;
    int code = 0;
    try {
      throw EInOutError(2);
    } catch (...) {
      code = ReportApplicationError(std::current_exception());
    }
    QCOMPARE(code, 1);
    QVERIFY(closer.Box().seen);
    QCOMPARE(closer.Box().title, QString("Application Error"));
    QCOMPARE(closer.Box().icon, QMessageBox::Critical);
    QCOMPARE(closer.Box().buttons, QStringList{"OK"});
    QVERIFY(!closer.Box().had_owner);
    QVERIFY2(closer.Box().text.startsWith("Exception EInOutError in module tst_lifecycle at "),
             qPrintable(closer.Box().text));
    QVERIFY2(closer.Box().text.endsWith(".\nFile not found."), qPrintable(closer.Box().text));
  }

  void createFiresOnceBeforeShow() {
    CountingForm form;
    QCOMPARE(form.creates, 1);
    QVERIFY(!form.visible_at_create);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.creates, 1);
  }

  void failingCreateShowsErrorAndCreationGoesOn() {
    ModalBoxCloser closer;
    CountingForm form(/*fail_create=*/true);
    QVERIFY(closer.Box().seen);
    QCOMPARE(closer.Box().text, QString("File access denied."));
    QCOMPARE(form.creates, 1);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.activates, 1);
  }

  void activateWaitsForTheFirstFocus() {
    CountingForm form;
    QCOMPARE(form.activates, 0);
    QVERIFY(!form.HasActivated());
    form.ShowAndActivate();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(form.activates, 1);
    QVERIFY(form.HasActivated());
    QCOMPARE(QApplication::focusWidget(), form.first);
  }

  // Nothing after the first focus fires it again: other controls, boxes,
  // other windows, minimising.
  void activateFiresOnceAcrossFocusChanges() {
    CountingForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.activates, 1);

    form.second->setFocus();
    form.first->setFocus();
    {
      ModalBoxCloser closer;
      ShowErrorBox("an error");
      QVERIFY(closer.Box().seen);
    }
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.showMinimized();
    QTest::qWait(20);
    form.showNormal();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.activates, 1);
  }

  void closeStartsAsHideAndQuitsWithZero() {
    CountingForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(RunLoop([&] { form.close(); }), 0);
    QCOMPARE(form.closes, 1);
    QCOMPARE(form.seen_action, TCloseAction::caHide);
  }

  // A failing close event is shown, once, and the close still ends the
  // loop with 0: the user can always quit.
  void failingCloseIsShownAndStillEnds() {
    CountingForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.fail_close = true;
    ModalBoxCloser closer;
    bool closed = false;
    QCOMPARE(RunLoop([&] { closed = form.close(); }), 0);
    QVERIFY(closed);
    QVERIFY(!form.isVisible());
    QCOMPARE(closer.Count(), 1);
    QCOMPARE(closer.Box().text, QString("File not found."));
    QCOMPARE(form.closes, 1);
  }

  void closeActionNoneKeepsWindow() {
    CountingForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.set_action = TCloseAction::caNone;
    bool kept = false;
    QCOMPARE(RunLoop([&] {
               kept = !form.close() && form.isVisible();
               form.set_action = TCloseAction::caFree;
               QTimer::singleShot(0, &form, [&] { form.close(); });
             }),
             0);
    QVERIFY(kept);
    QCOMPARE(form.closes, 2);
    QVERIFY(!form.isVisible());
  }

  // The main window: header lines once, whatever the boxes, menus and focus
  // changes; the first focus is Dirs1.
  void mainWindowActivatesOnceWithHeaderLines() {
    QTemporaryDir folder;
    ScopedCurrentFolder inside(folder.path());
    QVERIFY(inside.ok());
    TForm1 form;
    QVERIFY(form.IndexLines().Lines().empty());
    form.ShowAndActivate();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Dirs1));
    const QStringList header = {"<HTML>", "<HEAD><TITLE>Index created with Tarvelo</TITLE></HEAD>",
                                "<BODY>"};
    QCOMPARE(Lines(form), header);
    // No stored language: English applies at the activation.
    QVERIFY(form.EN->isChecked());

    for (int i = 0; i < 3; ++i) {
      ModalBoxCloser closer;
      form.Help1->trigger();
      QVERIFY(closer.Box().seen);
    }
    {
      QVERIFY(QDir(folder.path()).mkdir("index!!s.html"));
      ModalBoxCloser closer;
      QTest::mouseClick(form.Button2, Qt::LeftButton);
      QCOMPARE(closer.Box().text, QString("Cannot create file index!!s.html."));
    }
    form.File1->trigger();
    QTRY_VERIFY(form.PopupMenu1->isVisible());
    QTest::keyClick(form.PopupMenu1, Qt::Key_Escape);
    QTRY_VERIFY(!form.PopupMenu1->isVisible());
    form.Button1->setFocus();
    form.ListBox1->setFocus();
    form.CheckBox1->setFocus();
    form.showMinimized();
    QTest::qWait(20);
    form.showNormal();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(Lines(form), header + QStringList{"</BODY></HTML>"});
  }

  // A close request from outside while the Help box is open: the close
  // sequence runs, the box goes as if cancelled, and the loop ends with 0.
  void closeWhileHelpIsOpenEndsTheProgram() {
    QTemporaryDir folder;
    ScopedCurrentFolder inside(folder.path());
    QVERIFY(inside.ok());
    TForm1 form;
    form.ShowAndActivate();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    bool help_was_open = false;
    bool help_returned = false;
    QTimer request;
    request.setInterval(10);
    QObject::connect(&request, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      help_was_open = box->text().startsWith("Welcome to Tarvelo!");
      request.stop();
      QCloseEvent close_request;
      QApplication::sendEvent(&form, &close_request);
    });
    request.start();
    const int code = RunLoop([&] {
      form.Help1->trigger();
      help_returned = true;
    });
    QCOMPARE(code, 0);
    QVERIFY(help_was_open);
    QVERIFY(help_returned);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(LoadSettingsString(kSettingsKey, "jezik", "missing"), std::string("1"));
  }

  // Exit with settings that can't be written: one error box, then the
  // window closes and the loop ends with 0; the language is not stored.
  void mainWindowClosesDespiteUnwritableSettings() {
    QTemporaryDir folder;
    ScopedCurrentFolder inside(folder.path());
    QVERIFY(inside.ok());
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    TForm1 form;
    form.ShowAndActivate();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.SLO->trigger();
    const std::string stored = LoadSettingsString(kSettingsKey, "jezik", "missing");
    QVERIFY(stored != "0");

    // A configuration folder that is a plain file: nothing can be made in it,
    // whoever runs the test.
    const QString blocked = folder.filePath("not-a-folder");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", blocked.toLocal8Bit());
    ModalBoxCloser closer;
    const int code = RunLoop([&] { form.Exit1->trigger(); });
    qputenv("XDG_CONFIG_HOME", config);
    QCOMPARE(code, 0);
    QVERIFY(!form.isVisible());
    QCOMPARE(closer.Count(), 1);
    QCOMPARE(closer.Box().title, QString("Tarvelo"));
    QCOMPARE(closer.Box().text, QString("Failed to create key "));
    QCOMPARE(Lines(form).size(), 3);
    QCOMPARE(LoadSettingsString(kSettingsKey, "jezik", "missing"), stored);
  }
};

TARVELO_WINDOW_TEST_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
