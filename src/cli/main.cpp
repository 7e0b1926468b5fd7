// kelvara-cli: scripted and quick Modbus checks over the program's own link.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "app/ProgramFolder.h"
#include "cli/CliArgs.h"
#include "cli/CliRunner.h"
#include "link/SerialPortQt.h"
#include "sim/SimSerialPort.h"

using namespace kelvara;
using namespace kelvara::cli;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  QStringList args = app.arguments();
  args.removeFirst();

  const ParseResult parsed = ParseCliArgs(args);
  if (!parsed.ok) {
    err << "kelvara-cli: " << parsed.error << " (kelvara-cli --help)" << Qt::endl;
    return kExitUsage;
  }
  const CliRequest& r = parsed.request;
  switch (r.command) {
    case Command::Help: out << UsageText(); return kExitOk;
    case Command::Ports:
      for (QString line : SerialPortQt::availablePorts())
        out << line.replace(QLatin1Char('\t'), QLatin1String("  ")) << '\n';
      out << sim::kSimPortName << "  demo drives of the installation (in-process)\n";
      return kExitOk;
    case Command::Devices: return ListDevices(r, out, err);
    case Command::Params: return ListParams(r, out, err);
    default: return RunRequest(r, sim::CreateSerialPort(r.serial.portName, ProgramFolder()), out, err);
  }
}
