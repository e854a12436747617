// The main block: the application object, the window Form1, the loop.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "tarvelo/version.h"
#include "window/qt/display_check.h"
#include "window/qt/lifecycle.h"
#include "window/qt/main_window.h"
#include "window/qt/program_icon.h"

int main(int argc, char* argv[]) {
  // Past a file-size limit a write must fail with EFBIG, so that the save
  // reports "Stream write error" and keeps the old index, instead of the
  // signal ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!tarvelo::CanOpenDisplay(tarvelo::CurrentDisplayEnvironment())) {
    std::fprintf(stderr, "%s\n", tarvelo::kNoDisplayMessage.data());
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvelo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tarvelo"));
  QApplication::setOrganizationName(QStringLiteral("Quorvin"));
  QApplication::setApplicationVersion(
      QString::fromLatin1(tarvelo::kVersion.data(), static_cast<qsizetype>(tarvelo::kVersion.size())));
  QApplication::setWindowIcon(tarvelo::ProgramIcon());

  std::unique_ptr<tarvelo::TForm1> Form1;
  try {
    Form1 = std::make_unique<tarvelo::TForm1>();
  } catch (...) {
    return tarvelo::ReportApplicationError(std::current_exception());
  }
  Form1->ShowAndActivate();
  return QApplication::exec();
}
