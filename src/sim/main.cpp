// kelvara-drivesim: virtual drives on a pseudo-terminal, or behind a TCP
// port (Modbus TCP, or RTU frames as a serial-to-Ethernet gateway passes
// them), or a UDP port (Modbus UDP).
//
// Without drive options it serves the drives of the installation's device
// list (the program folder, or KELVARA_HOME). The first line of its output
// is the device path (or tcp://, rtu+tcp://, udp:// name) to open; then it answers requests until stopped
// (Ctrl+C or SIGTERM). Lines typed on its standard input control the line
// and the drives: "trip 1 14", "reset 1", "silent on", "drop 0.2",
// "badcrc 0.1", "late 50", "repeat 30", "split on", "garbage 3", "timing on", "baud 19200",
// "clear", "status".
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <optional>

#include "app/ParamDatabase.h"
#include "app/ProgramFolder.h"
#include "kelvara/Version.h"
#include "link/MessageList.h"
#include "sim/DriveLoader.h"
#include "sim/PtyHost.h"
#include "sim/TcpHost.h"
#include "sim/UdpHost.h"

using namespace kelvara;
using namespace kelvara::sim;

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {
  gStop = 1;
}

const char* kUsage =
    "usage: kelvara-drivesim [--drive STATION[:TYPE]]... [--station N]... [--home DIR] [--db FILE]\n"
    "                        [--reg ADDR=VALUE]... [--ro ADDR=VALUE]... [--max-read N]\n"
    "                        [--silent] [--bad-crc] [--drop FRACTION] [--late MS] [--repeat MS] [--split]\n"
    "                        [--garbage N]\n"
    "                        [--trip STATION:CODE] [--line-timing] [--baud N] [--parity none|odd|even]\n"
    "                        [--stop 1|2] [--turnaround MS] [--link PATH] [--password N]\n"
    "                        [--tcp PORT | --rtu-tcp PORT | --udp PORT]\n"
    "       kelvara-drivesim --help | --version\n";

const char* kHelp =
    "Virtual variable-frequency drives on a pseudo-terminal, for trying Kelvara and\n"
    "kelvara-cli without hardware. The first line printed is the device path to\n"
    "open; the drives answer Modbus RTU requests (functions 0x03, 0x06, 0x10) until\n"
    "Ctrl+C or SIGTERM.\n"
    "\n"
    "Drives:\n"
    "  --drive STATION[:TYPE]  a drive at STATION (1..247) of TYPE (default V7111);\n"
    "                          repeatable. Without it: the drives of the installation\n"
    "  --station N             the same as --drive N\n"
    "  --home DIR              the installation (Lst/dJSON.dll, Lst/SysSet.dll, the\n"
    "                          parameter database); default: KELVARA_HOME or the program folder\n"
    "  --db FILE               another parameter database\n"
    "  --reg ADDR=VALUE        an extra writable register; --ro ADDR=VALUE a read-only one\n"
    "  --max-read N            the most registers one read may ask for (default 30)\n"
    "  --password N            V7111-family drives take a factory reset only after\n"
    "                          this password is written to 0x1F00\n"
    "  --trip STATION:CODE     the drive starts tripped with this fault code\n"
    "\n"
    "Line:\n"
    "  --link PATH             a stable symbolic link to the pseudo-terminal\n"
    "  --baud N, --parity none|odd|even\n"
    "                          the drives' line setting (default: whatever the\n"
    "                          client chose); a request sent at another baud rate\n"
    "                          or parity reaches them as garbage and is not answered\n"
    "  --line-timing           answers take as long as on a real line; with\n"
    "  --stop 1|2, --turnaround MS (default 1)\n"
    "  --silent, --bad-crc, --drop FRACTION, --late MS, --repeat MS, --split, --garbage N\n"
    "                          line faults: no answers, broken CRCs, lost answers,\n"
    "                          late answers, each answer again MS later, answers in\n"
    "                          pieces, noise bytes before each\n"
    "\n"
    "Over TCP or UDP (instead of the pseudo-terminal; on 127.0.0.1; up to 8 TCP\n"
    "clients, whose requests take turns on the drives' line, as UDP senders' do):\n"
    "  --tcp PORT              Modbus TCP; the first line printed is tcp://127.0.0.1:PORT\n"
    "  --rtu-tcp PORT          RTU frames over TCP, as a serial-to-Ethernet gateway;\n"
    "                          prints rtu+tcp://127.0.0.1:PORT. PORT 0 takes a free port\n"
    "  --udp PORT              Modbus UDP (one MBAP frame a datagram); prints\n"
    "                          udp://127.0.0.1:PORT\n"
    "\n"
    "Lines typed on standard input change the line while it runs: trip 1 14, reset 1,\n"
    "silent on, drop 0.2, badcrc 0.1, late 50, repeat 30 (each answer again 30 ms later),\n"
    "split on, garbage 3, timing on,\n"
    "baud 19200, clear, status; over TCP also kick (breaks every client's connection).\n"
    "\n"
    "Exit status: 0 stopped by a signal, 1 the drives, the pseudo-terminal or the TCP port\n"
    "could not be set up, 2 bad usage.\n";

bool number(const QString& s, long& out) {
  bool ok = false;
  out = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toLong(&ok, 16) : s.toLong(&ok, 10);
  return ok;
}

struct Assignment {
  uint16_t reg;
  uint16_t value;
  bool writable;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  if (args.contains(QStringLiteral("--version"))) {
    std::printf("kelvara-drivesim %s\n", KELVARA_VERSION);
    return 0;
  }

  std::vector<DriveSetup> drives;
  std::vector<Assignment> assignments;
  std::vector<std::pair<int, int>> trips;
  QString home, dbFile, link;
  long tcpPort = -1;
  TcpHost::Mode tcpMode = TcpHost::Mode::ModbusTcp;
  bool udp = false;
  long maxRead = 30;
  long password = 0;
  SimLine line(MonotonicUs);
  bool twoStops = false;
  std::optional<LineSetting> served;
  for (int i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    const auto value = [&](QString& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    QString v;
    long n = 0;
    bool ok = true;
    if ((a == QLatin1String("--drive") || a == QLatin1String("--station")) && value(v)) {
      const QStringList parts = v.split(QLatin1Char(':'));
      ok = number(parts[0], n) && n >= 0 && n <= 247 && parts.size() <= 2;
      if (ok) drives.push_back({static_cast<uint8_t>(n), parts.size() == 2 ? parts[1] : QStringLiteral("V7111")});
    } else if (a == QLatin1String("--home") && value(v)) {
      home = v.endsWith(QLatin1Char('/')) ? v : v + QLatin1Char('/');
    } else if (a == QLatin1String("--db") && value(v)) {
      dbFile = v;
    } else if ((a == QLatin1String("--reg") || a == QLatin1String("--ro")) && value(v)) {
      const QStringList parts = v.split(QLatin1Char('='));
      long r = 0, x = 0;
      ok = parts.size() == 2 && number(parts[0], r) && number(parts[1], x) && r >= 0 && r <= 0xFFFF && x >= -32768 &&
           x <= 0xFFFF;
      if (ok) assignments.push_back({static_cast<uint16_t>(r), static_cast<uint16_t>(x), a == QLatin1String("--reg")});
    } else if (a == QLatin1String("--max-read") && value(v)) {
      ok = number(v, maxRead) && maxRead > 0 && maxRead <= 125;
    } else if (a == QLatin1String("--silent")) {
      line.faults.silent = true;
    } else if (a == QLatin1String("--bad-crc")) {
      line.faults.badCrc = 1.0;
    } else if (a == QLatin1String("--drop") && value(v)) {
      line.faults.drop = v.toDouble(&ok);
      ok = ok && line.faults.drop >= 0 && line.faults.drop <= 1;
    } else if (a == QLatin1String("--late") && value(v)) {
      ok = number(v, n) && n >= 0;
      line.faults.lateMs = static_cast<int>(n);
    } else if (a == QLatin1String("--repeat") && value(v)) {
      ok = number(v, n) && n >= 0;
      line.faults.repeatMs = static_cast<int>(n);
    } else if (a == QLatin1String("--split")) {
      line.faults.split = true;
    } else if (a == QLatin1String("--garbage") && value(v)) {
      ok = number(v, n) && n >= 0 && n <= kMaxGarbage;
      line.faults.garbage = static_cast<int>(n);
    } else if (a == QLatin1String("--trip") && value(v)) {
      const QStringList parts = v.split(QLatin1Char(':'));
      long s = 0, c = 0;
      ok = parts.size() == 2 && number(parts[0], s) && number(parts[1], c) && c > 0 && c <= 0xFFFF;
      if (ok) trips.push_back({static_cast<int>(s), static_cast<int>(c)});
    } else if (a == QLatin1String("--line-timing")) {
      line.timing.emulate = true;
    } else if (a == QLatin1String("--baud") && value(v)) {
      ok = number(v, n) && n >= 50;
      line.timing.baud = static_cast<int>(n);
      if (!served) served = LineSetting{};
      served->baud = static_cast<int>(n);
    } else if (a == QLatin1String("--parity") && value(v)) {
      ok = v == QLatin1String("none") || v == QLatin1String("odd") || v == QLatin1String("even");
      if (!served) served = LineSetting{};
      served->parity = v == QLatin1String("odd")    ? LineSetting::Parity::Odd
                       : v == QLatin1String("even") ? LineSetting::Parity::Even
                                                    : LineSetting::Parity::None;
    } else if (a == QLatin1String("--stop") && value(v)) {
      ok = v == QLatin1String("1") || v == QLatin1String("2");
      twoStops = v == QLatin1String("2");
    } else if (a == QLatin1String("--turnaround") && value(v)) {
      line.timing.turnaroundMs = v.toDouble(&ok);
    } else if (a == QLatin1String("--password") && value(v)) {
      ok = number(v, password) && password >= 0 && password <= 0xFFFF;
    } else if ((a == QLatin1String("--tcp") || a == QLatin1String("--rtu-tcp") || a == QLatin1String("--udp")) &&
               value(v)) {
      ok = tcpPort < 0 && number(v, tcpPort) && tcpPort >= 0 && tcpPort <= 65535;
      tcpMode = a == QLatin1String("--rtu-tcp") ? TcpHost::Mode::RtuOverTcp : TcpHost::Mode::ModbusTcp;
      udp = a == QLatin1String("--udp");
    } else if (a == QLatin1String("--link") && value(v)) {
      link = v;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "kelvara-drivesim: bad argument: %s\n%s", qPrintable(a), kUsage);
      return 2;
    }
  }
  line.served = served;
  if (served) line.timing.baud = served->baud;
  line.timing.bitsPerChar = ((served && served->parity != LineSetting::Parity::None) || twoStops) ? 11 : 10;

  QString folderError;
  if (home.isEmpty() && !ResolveProgramFolder(&home, &folderError))
    std::fprintf(stderr, "kelvara-drivesim: %s\n", qPrintable(folderError));
  if (drives.empty()) {
    QString error;
    if (!InstallationDrives(home, drives, &error)) {
      std::fprintf(stderr, "kelvara-drivesim: %s\n", qPrintable(error));
      if (drives.empty()) return 1;
    }
  }
  MessageList messages;
  ParamDatabase db(dbFile.isEmpty() ? home + QStringLiteral("Lst/InverterD.jpg") : dbFile, messages);
  if (!db.ISConnect())
    std::fprintf(stderr, "kelvara-drivesim: %s; drives have no parameters\n",
                 qPrintable(messages.GetMessage(0)->sInfo));
  TypeParams params(db);
  for (const DriveSetup& d : drives) {
    VirtualDrive* drive = line.add(MakeDrive(d, params.of(d.type), MonotonicMs));
    drive->maxReadCount = static_cast<int>(maxRead);
    drive->setPassword(static_cast<uint16_t>(password));
    for (const Assignment& x : assignments) drive->define(x.reg, SlaveRegister{x.value, x.writable});
    std::fprintf(stderr, "kelvara-drivesim: station %d, type %s\n", d.station, qPrintable(d.type));
  }
  for (auto [station, code] : trips)
    if (VirtualDrive* d = line.drive(static_cast<uint8_t>(station))) d->trip(static_cast<uint16_t>(code));

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGTTIN, SIG_IGN);  // never stopped for reading the terminal
  std::string error;
  if (tcpPort >= 0 && udp) {
    UdpHost host(line);
    if (!host.listen(static_cast<uint16_t>(tcpPort), &error)) {
      std::fprintf(stderr, "kelvara-drivesim: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", host.portName().c_str());
    std::fflush(stdout);
    host.serve(gStop, STDIN_FILENO, STDOUT_FILENO);
    return 0;
  }
  if (tcpPort >= 0) {
    TcpHost host(line, tcpMode);
    if (!host.listen(static_cast<uint16_t>(tcpPort), &error)) {
      std::fprintf(stderr, "kelvara-drivesim: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", host.portName().c_str());
    std::fflush(stdout);
    host.serve(gStop, STDIN_FILENO, STDOUT_FILENO);
    return 0;
  }
  PtyHost host(line);
  if (!host.open(&error) || (!link.isEmpty() && !host.makeLink(link.toStdString(), &error))) {
    std::fprintf(stderr, "kelvara-drivesim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", link.isEmpty() ? host.path().c_str() : qPrintable(link));
  std::fflush(stdout);
  host.serve(gStop, STDIN_FILENO, STDOUT_FILENO);
  return 0;
}
