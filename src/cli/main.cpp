// kelvara-cli: scripted and quick Modbus checks over the program's own link.
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDevice>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "app/SysSettings.h"
#include "cli/CliArgs.h"
#include "cli/CliRunner.h"
#include "cli/ExplainCommand.h"
#include "cli/HistoryCommand.h"
#include "cli/LinesCommand.h"
#include "cli/PublishCommand.h"
#include "cli/StatusCommand.h"
#include "cli/StopCommand.h"
#include "cli/TypeCommand.h"
#include "history/HistoryStore.h"
#include "kelvara/Version.h"
#include "link/MessageList.h"
#include "link/Modules.h"
#include "link/PortFactory.h"
#include "link/TcpPort.h"
#include "link/Texts.h"
#include "print/PdfModule.h"
#include "sim/SimSerialPort.h"

using namespace kelvara;
using namespace kelvara::cli;

namespace {

// status --watch ends at SIGINT or SIGTERM after the round under way; publish
// says "offline" then.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
extern "C" void onInterrupt(int) {
  gInterrupted = true;
}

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

// The report's PDF is drawn by a module of its own (kelvara-pdf, QtGui),
// loaded only when a report asks for a PDF: every other command starts
// without Qt's GUI libraries. The drawing needs a QGuiApplication, which
// must be the program's one application object, so the module is loaded
// before anything else and makes it.
struct PdfModuleLoad {
  bool wanted = false;                // the command asks for a PDF
  const PdfModule* module = nullptr;  // loaded and of our version
  ModuleLoad load;
};

PdfModuleLoad loadPdfModule(int argc, char** argv) {
  PdfModuleLoad load;
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const ParseResult parsed = ParseCliArgs(args);
  load.wanted = parsed.ok && parsed.request.command == Command::Report && !parsed.request.pdfFile.isEmpty();
  if (!load.wanted) return load;
  // The application object lives in the module: it is loaded before one exists.
  const LoadedModule<PdfModule> pdf = LoadModuleTable<PdfModule>(
      ExecutableFolder(argv[0]), QStringLiteral(KELVARA_PDF_MODULE_FILE), kPdfModuleEntry, kPdfModuleVersion);
  load.module = pdf.table;
  load.load = pdf.load;
  return load;
}

QString pdfModuleProblem(const PdfModuleLoad& load, bool english) {
  return ZhEn(english, "无法生成PDF：", "no PDF: ") + ModuleProblem(load.load, "绘图", "drawing", english);
}

int runCommand(const QStringList& args, const PdfModuleLoad& pdfModule, QTextStream& out, QTextStream& err) {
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
  // Drives of imported types follow their family's rules: known before any
  // drive is made. Commands without a drive type open no database for it.
  static constexpr Command kTypeless[] = {Command::Help,  Command::Ports,     Command::Read,   Command::Poll,
                                          Command::Write, Command::Write32,   Command::Raw,    Command::Journal,
                                          Command::Lines, Command::DriveType, Command::History};
  if (usesFolder && std::find(std::begin(kTypeless), std::end(kTypeless), r.command) == std::end(kTypeless)) {
    MessageList messages;
    ParamDatabase database(LstFolder() + QStringLiteral("InverterD.jpg"), messages);
    database.UseTypeFamilies();
  }
  switch (r.command) {
    case Command::Help: out << UsageText(); return kExitOk;
    case Command::Ports:
      for (QString line : AvailablePorts()) out << line.replace(QLatin1Char('\t'), QLatin1String("  ")) << '\n';
      out << "tcp://HOST[:PORT]  Modbus TCP (port 502 unless given)\n";
      out << "udp://HOST[:PORT]  Modbus UDP (port 502 unless given)\n";
      out << "rtu+tcp://HOST:PORT  RTU frames through a serial-to-Ethernet gateway\n";
      return kExitOk;
    case Command::Devices: {
      CliRequest listed = r;
      listed.english = r.english || InstallationSettings().English;
      return ListDevices(listed, out, err);
    }
    case Command::Lines: return ListLines(LstFolder(), out, err);
    case Command::DriveType: return RunTypeCommand(r, LstFolder(), out, err);
    case Command::Status:
      if (r.watch) {
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
      }
      return RunStatus(r, LstFolder(), out, err, &gInterrupted);
    case Command::Params: return ListParams(r, out, err);
    case Command::Stop: return RunStop(r, LstFolder(), out, err);
    case Command::Explain: {
      QTextStream in(stdin);
      return RunExplain(r, ProgramFolder(), in, out, err);
    }
    case Command::Journal: return RunJournalCommand(r, out, err);
    case Command::History:
      return RunHistoryCommand(r, HistoryFolder(ProgramFolder()), r.english || InstallationSettings().English,
                               QDateTime::currentMSecsSinceEpoch(), out, err);
    case Command::Publish:
      std::signal(SIGINT, onInterrupt);
      std::signal(SIGTERM, onInterrupt);
      return RunPublish(r, ProgramFolder(), err, &gInterrupted);
    default: {
      // A PDF that cannot be drawn is told before the port is opened:
      // nothing is read for it.
      if (pdfModule.wanted && !pdfModule.module) {
        err << "kelvara-cli: " << pdfModuleProblem(pdfModule, r.english || InstallationSettings().English) << Qt::endl;
        return kExitCommFailure;
      }
      PdfDrawer pdf;
      if (pdfModule.module) {
        pdf = [module = pdfModule.module](const QString& title, const QString& pageWords) {
          const std::shared_ptr<ReportPdfSections> sections(module->newReport(title, pageWords));
          return ReportPdfDrawing{
              [sections](const QString& html) { sections->add(html); },
              [sections](const QString& head, const QString& tail) { return sections->finish(head, tail); }};
        };
      }
      // Every command speaks the program's language, as explain does;
      // --english asks for English.
      CliRequest request = r;
      const SysSettings s = InstallationSettings();
      if (r.line != 0) {
        // Refused before the port is opened: nothing is sent.
        QString why;
        bool usage = false;
        if (!TakeLineDrive(request, LstFolder(), &why, &usage)) {
          err << "kelvara-cli: " << why << Qt::endl;
          return usage ? kExitUsage : kExitCommFailure;
        }
      } else if (r.command != Command::Scan) {
        TakeInstallationLine(request, s.COM, s.BandRate, s.Parity, s.StopBits);
      }
      request.english = r.english || s.English;
      return RunRequest(request, CreateSerialPort(request.serial.portName, ProgramFolder()), out, err, pdf);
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
  const PdfModuleLoad pdfModule = loadPdfModule(argc, argv);
  const std::unique_ptr<QCoreApplication> application(pdfModule.module ? pdfModule.module->makeApplication(argc, argv)
                                                                       : new QCoreApplication(argc, argv));
  QCoreApplication& app = *application;
  sim::RegisterSimPort();
  RegisterNetworkPorts();
  QTextStream out(stdout);
  QTextStream err(stderr);
  QStringList args = app.arguments();
  args.removeFirst();
  const int code = runCommand(args, pdfModule, out, err);
  return checkedOutput(code, out, err);
}
