// kelvara: the commissioning and monitoring program.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "app/TerminationSignals.h"
#include "app/ui/ChartWindows.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtLanguage.h"
#include "app/ui/StartFont.h"
#include "app/ui/StartStyle.h"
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

// Qt's accessibility bridge and its menu integration ask for the session
// bus while the window is built. Where the session has none, libdbus would
// start one (dbus-launch --autolaunch): a process spawned while the window
// waits, and a daemon left behind on a panel PC. Nothing here needs a bus
// the session does not have, so none is started.
void StartNoSessionBus() {
#ifdef Q_OS_LINUX
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return;
  // The bus of a systemd user session, which libdbus finds by itself.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))) return;
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (int exitCode = 0; answeredFromCommandLine(argc, argv, exitCode)) return exitCode;
  StartNoSessionBus();  // before any other thread reads the environment
  // The font configuration takes a few milliseconds to read, and the first
  // text laid out waits for it: it is read on a thread of its own while the
  // application connects to the display.
  bool fontHinted = true;
  std::thread fonts([&fontHinted] { fontHinted = kelvara::SystemHintsFont(kelvara::kProgramFontFamily); });
  QApplication app(argc, argv);
  // The database driver loads on a thread of its own while the window
  // builds its widgets; the window's first query finds it loaded.
  std::thread sqlDriver(kelvara::ParamDatabase::LoadDriverAhead);
  fonts.join();
  app.setStyle(new kelvara::TStartStyle);  // the platform's, owned by the application
  app.setApplicationName(QStringLiteral("Kelvara"));
#ifdef KELVARA_CHARTS_LINKED
  // A build without modules links the chart windows into the program.
  kelvara::UseLinkedChartWindows(kelvara_chart_windows(kelvara::kChartWindowsVersion));
#endif
  if (const std::optional<QFont> f = kelvara::ProgramFont(app.font(), kelvara::kProgramFontFamily, fontHinted))
    app.setFont(*f);
  // SIGTERM and SIGINT close the window as its menu does. Caught before the
  // window is built: one that comes meanwhile waits until the window runs.
  kelvara::TMainF* window = nullptr;
  const kelvara::TerminationSignals terminations([&window](int) {
    if (window) window->closeOnSignal();
  });
#ifndef Q_OS_WIN
  if (!terminations.installed()) qWarning("%s", qPrintable(terminations.error()));
#endif
  kelvara::TMainF w(kelvara::ProgramFolder());
  window = &w;
  sqlDriver.join();
  // One language: in Chinese mode Qt's own buttons and dialogs speak Chinese too.
  QString why;
  if (!kelvara::UseQtLanguage(w.english(), &why)) qWarning("%s", qPrintable(why));
  w.show();
  const int exitCode = app.exec();
  window = nullptr;  // nothing is closed twice once the loop has ended
  return exitCode;
}
