// kelvara-cli: scripted and quick Modbus checks over the program's own link.
#include <QCoreApplication>
#include <QFileDevice>
#include <QGuiApplication>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/IniFile.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliArgs.h"
#include "cli/CliRunner.h"
#include "cli/ExplainCommand.h"
#include "kelvara/Version.h"
#include "link/PortFactory.h"
#include "link/TcpPort.h"
#include "print/ReportPdf.h"
#include "sim/SimSerialPort.h"

using namespace kelvara;
using namespace kelvara::cli;

namespace {

// The installation's settings, read once: a command on its own port talks
// at its line setting unless options say otherwise, and a read's failure is
// told in its language.
SysSettings InstallationSettings() {
  IniFile ini(LstFolder() + QStringLiteral("SysSet.dll"));
  ini.load();
  SysSettings s;
  ReadStartupSettings(ini, s);
  return s;
}

// The report's PDF is drawn with Qt's text document and PDF writer, which
// need a QGuiApplication: on the offscreen platform unless one is asked
// for, so that no display is needed.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) {
  bool report = false;
  for (int i = 1; i < argc; ++i) report = report || QByteArray(argv[i]) == "report";
  if (!report) return std::make_unique<QCoreApplication>(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QGuiApplication>(argc, argv);
}

int runCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
  if (args.contains(QStringLiteral("--version"))) {
    out << "kelvara-cli " << KELVARA_VERSION << Qt::endl;
    return kExitOk;
  }

  const ParseResult parsed = ParseCliArgs(args);
  if (!parsed.ok) {
    err << "kelvara-cli: " << parsed.error << " (kelvara-cli --help)" << Qt::endl;
    return kExitUsage;
  }
  const CliRequest& r = parsed.request;
  // An installed program fills the user's folder at its first start; a file
  // it could not copy is told here, and the command still runs.
  const bool usesFolder = r.command != Command::Help && r.command != Command::Ports &&
                          !(r.command == Command::Devices && !r.lstFolder.isEmpty());
  QString folderError;
  if (usesFolder && !ResolveProgramFolder(nullptr, &folderError)) err << "kelvara-cli: " << folderError << Qt::endl;
  switch (r.command) {
    case Command::Help: out << UsageText(); return kExitOk;
    case Command::Ports:
      for (QString line : AvailablePorts()) out << line.replace(QLatin1Char('\t'), QLatin1String("  ")) << '\n';
      out << "tcp://HOST[:PORT]  Modbus TCP (port 502 unless given)\n";
      out << "udp://HOST[:PORT]  Modbus UDP (port 502 unless given)\n";
      out << "rtu+tcp://HOST:PORT  RTU frames through a serial-to-Ethernet gateway\n";
      return kExitOk;
    case Command::Devices: return ListDevices(r, out, err);
    case Command::Params: return ListParams(r, out, err);
    case Command::Explain: {
      QTextStream in(stdin);
      return RunExplain(r, ProgramFolder(), in, out, err);
    }
    case Command::Journal: return RunJournalCommand(r, out, err);
    default: {
      const PdfWriter pdf = [](const QString& html, const QString& title, const QString& file, QString* error) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
          if (error) *error = QStringLiteral("no PDF without the drawing application");
          return false;
        }
        return WriteReportPdf(html, title, file, error);
      };
      // A read's failure is told in the words of the program's language, as
      // explain does; --english asks for English.
      CliRequest request = r;
      const SysSettings s = InstallationSettings();
      if (r.command != Command::Scan) TakeInstallationLine(request, s.COM, s.BandRate, s.Parity, s.StopBits);
      if (r.command == Command::Read || r.command == Command::Poll || r.command == Command::Get)
        request.english = r.english || s.English;
      return RunRequest(request, CreateSerialPort(r.serial.portName, ProgramFolder()), out, err, pdf);
    }
  }
}

// What a command printed counts only once it reached its reader: a full
// disk or a closed pipe behind standard output is a failure, told on
// standard error, whatever the command itself came to.
int checkedOutput(int code, QTextStream& out, QTextStream& err) {
  out.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int why = errno;
  if (flushed && out.status() == QTextStream::Ok && !std::ferror(stdout)) return code;
  // The stream writes through its file: its error says why.
  QString reason = why != 0 ? QString::fromLocal8Bit(std::strerror(why)) : QString();
  if (const auto* file = qobject_cast<QFileDevice*>(out.device()); file && file->error() != QFileDevice::NoError)
    reason = file->errorString();
  err << "kelvara-cli: standard output could not be written"
      << (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) << "; what was printed is not whole"
      << Qt::endl;
  return code != kExitOk ? code : kExitCommFailure;
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<QCoreApplication> application = makeApplication(argc, argv);
  QCoreApplication& app = *application;
  sim::RegisterSimPort();
  RegisterNetworkPorts();
  QTextStream out(stdout);
  QTextStream err(stderr);
  QStringList args = app.arguments();
  args.removeFirst();
  const int code = runCommand(args, out, err);
  return checkedOutput(code, out, err);
}
