// kelvara: the commissioning and monitoring program.
#include <QApplication>
#include <QFontDatabase>
#include <cstdio>
#include <cstring>

#include "app/ProgramFolder.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtLanguage.h"
#include "kelvara/Version.h"

namespace {

const char* const kHelp =
    "usage: kelvara [--help] [--version]\n"
    "\n"
    "Kelvara commissions and monitors variable-frequency motor drives over a\n"
    "serial line (Modbus RTU): live values, state and faults of every drive on\n"
    "desktop panels, run/stop/jog and frequency, parameters read, edited, exported\n"
    "and loaded in bulk, an oscilloscope for up to four values, the fault log and\n"
    "a serial monitor. All texts in Chinese or English (the layout window's\n"
    "\"Show English\").\n"
    "\n"
    "The program folder holds Lst/ (settings SysSet.dll, device list dJSON.dll,\n"
    "parameter database InverterD.jpg, labels, help texts, pictures) and Data/\n"
    "(exports and wave recordings): $KELVARA_HOME when set; else the program's\n"
    "own folder when it holds a writable Lst/; for an installed package\n"
    "~/.local/share/kelvara, filled from /usr/share/kelvara at every start.\n"
    "The port SIM in the settings serves the demo drives inside the program.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "See also kelvara-cli(1), kelvara-drivesim(1).\n";

// Answered before any window exists, so that they work without a display.
bool answeredFromCommandLine(int argc, char** argv, int& exitCode) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      exitCode = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kelvara %s\n", KELVARA_VERSION);
      exitCode = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (int exitCode = 0; answeredFromCommandLine(argc, argv, exitCode)) return exitCode;
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Kelvara"));
  // Chinese texts need a font with CJK glyphs; prefer the one we install.
  if (QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei"))) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSize(app.font().pointSize());
    app.setFont(f);
  }
  kelvara::TMainF w(kelvara::ProgramFolder());
  // One language: in Chinese mode Qt's own buttons and dialogs speak Chinese too.
  QString why;
  if (!kelvara::UseQtLanguage(w.english(), &why)) qWarning("%s", qPrintable(why));
  w.show();
  return app.exec();
}
