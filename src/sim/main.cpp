// kelvara-drivesim: virtual drives on a pseudo-terminal, or behind a TCP
// port (Modbus TCP, or RTU frames as a serial-to-Ethernet gateway passes
// them), or a UDP port (Modbus UDP); or several lines, each on a
// pseudo-terminal of its own, served together by one poll loop.
//
// Without drive options it serves the drives of the installation's device
// list (the program folder, or KELVARA_HOME), each line of the installation
// on its own terminal. The first line of its output
// is the device path (or tcp://, rtu+tcp://, udp:// name) to open, one
// line for each line served; then it answers requests until stopped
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
#include <sstream>
#include <string>

#include "app/LineSettings.h"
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

// Set only by onSignal and handed to every serve call at the end of main; volatile sig_atomic_t is
// the one type a handler may write and the main flow may then read.
volatile std::sig_atomic_t gStop = 0;
// Does nothing but raise the flag, since a signal handler may do little else; SIGINT and SIGTERM
// are routed here once the lines are built.
void onSignal(int) {
  gStop = 1;
}

// Printed under --help, and after the message for every bad argument, in which case the program
// exits with status 2.
const char* kUsage =
    "usage: kelvara-drivesim [--drive STATION[:TYPE]]... [--station N]... [--home DIR] [--db FILE]\n"
    "                        [--reg ADDR=VALUE]... [--ro ADDR=VALUE]... [--max-read N]\n"
    "                        [--silent] [--bad-crc] [--drop FRACTION] [--late MS] [--repeat MS] [--split]\n"
    "                        [--garbage N]\n"
    "                        [--trip STATION:CODE] [--line-timing] [--baud N] [--parity none|odd|even]\n"
    "                        [--stop 1|2] [--turnaround MS] [--link PATH] [--password N]\n"
    "                        [--tcp PORT | --rtu-tcp PORT | --udp PORT]\n"
    "       kelvara-drivesim [options] --line PATH [line options] [--line PATH [line options]]...\n"
    "       kelvara-drivesim --help | --version\n";

// Printed after kUsage only for --help or -h; it is what the command line and the control channel
// accept.
const char* kHelp =
    "Virtual variable-frequency drives on a pseudo-terminal, for trying Kelvara and\n"
    "kelvara-cli without hardware. The first line printed is the device path to\n"
    "open (with several lines, one path a line); the drives answer Modbus RTU\n"
    "requests (functions 0x03, 0x06, 0x10) until Ctrl+C or SIGTERM.\n"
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
    "Several lines (one process, each line its own pseudo-terminal and timing):\n"
    "  --line PATH             starts a line, its terminal linked at PATH; the\n"
    "                          --drive, --trip, fault and timing options after it are\n"
    "                          that line's (stations may repeat across lines), those\n"
    "                          before the first --line every line's. Without --drive:\n"
    "                          the installation's lines in number order, the first\n"
    "                          --line line 1, the next the next line of the settings\n"
    "  An installation of several lines is served line by line without --line too:\n"
    "  --link PATH puts line 1 at PATH and line N at PATH-N; without it each line\n"
    "  has a bare terminal. A drive on a line the settings lack is not served.\n"
    "  One path is printed for each line, in line order. Commands then name their\n"
    "  line: line 2 silent on; status alone tells every line's drives.\n"
    "  --tcp, --rtu-tcp and --udp serve one line (line 1 of an installation).\n"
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

// A "0x" or "0X" prefix parses the rest as hexadecimal, anything else as decimal: "0x1F00" gives
// 7936, "010" gives 10. out is overwritten even when parsing fails, so callers must go by the
// returned flag.
bool number(const QString& s, long& out) {
  bool ok = false;
  out = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toLong(&ok, 16) : s.toLong(&ok, 10);
  return ok;
}

// One --reg or --ro option, defined on every drive of every line after the drive is made.
struct Assignment {
  uint16_t reg;
  // Negative input down to -32768 is kept as its 16-bit two's complement: "--reg 5=-1" stores
  // 0xFFFF.
  uint16_t value;
  // True for --reg, false for --ro.
  bool writable;
};

// What the options say of one line: its drives, faults and timing. The
// options before the first --line are every line's starting point.
struct LineOptions {
  QString path;  // --line PATH
  std::vector<DriveSetup> drives;
  // Pairs of station and fault code from --trip, applied only once the line's drives exist.
  std::vector<std::pair<int, int>> trips;
  LineFaults faults;
  LineTiming timing;
  // From --stop 2; with parity it is what makes 11 bits a character rather than 10.
  bool twoStops = false;
  // Set by --baud or --parity, the first of them starting from a default LineSetting; absent, the
  // drives take whatever setting the client uses.
  std::optional<LineSetting> served;
};

// A line the process serves.
struct ServedLine {
  // The installation's line number, or the position of the --line option counting from 1.
  int number = 1;
  QString name;
  QString link;  // empty: the bare pseudo-terminal
  LineOptions options;
  // Made after option parsing; the host is made later from it, so it has to exist before the host
  // does.
  std::unique_ptr<SimLine> line;
  std::unique_ptr<PtyHost> host;
  QString label() const {
    return name.isEmpty() ? QStringLiteral("line %1").arg(number)
                          : QStringLiteral("line %1 (%2)").arg(number).arg(name);
  }
};

// One line of the control channel when several lines are served: "line N
// COMMAND" goes to line N; "status" alone tells every line's.
std::string controlOfLines(const std::vector<ServedLine>& lines, const std::string& text) {
  // The first word selects the form: "status" alone, or "line N ...".
  std::istringstream in(text);
  std::string word;
  in >> word;
  // The second extraction succeeds only if something follows, so "status 3" is not a status
  // request and falls through to the error at the end.
  if (word == "status" && !(in >> word)) {
    std::string out;
    for (const ServedLine& l : lines) {
      // Each line of a line's own status answer is prefixed with its line number, so the lines'
      // drives can be told apart in one reply.
      std::istringstream drives(l.line->control("status"));
      for (std::string d; std::getline(drives, d);) out += "line " + std::to_string(l.number) + ": " + d + "\n";
    }
    // Drops the final newline; with no output at all, size() - 1 wraps, and substr(0, npos) of an
    // empty string is still empty.
    return out.substr(0, out.size() - 1);
  }
  int number = 0;
  // N must parse as an integer; "line x" falls through to the general error.
  if (word == "line" && (in >> number)) {
    for (const ServedLine& l : lines)
      if (l.number == number) {
        std::string rest;
        std::getline(in, rest);
        return l.line->control(rest);
      }
    return "error: no line " + std::to_string(number);
  }
  return "error: several lines are served: say which, as in \"line 2 silent on\" (or \"status\" for all)";
}

}  // namespace

// Parses the options into per-line settings, picks the lines and their drives, builds a SimLine of
// drives for each, then serves them over UDP, TCP or pseudo-terminals until a signal. Paths are
// printed to stdout; everything else goes to stderr.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  // Checked before any parsing, so --help anywhere wins, even where it would be another option's
  // value.
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  if (args.contains(QStringLiteral("--version"))) {
    std::printf("kelvara-drivesim %s\n", KELVARA_VERSION);
    return 0;
  }

  std::vector<Assignment> assignments;
  QString home, dbFile, link;
  // -1 means no network port was asked for; 0 is a real request for a free port.
  long tcpPort = -1;
  TcpHost::Mode tcpMode = TcpHost::Mode::ModbusTcp;
  bool udp = false;
  long maxRead = 30;
  long password = 0;
  LineOptions defaults;
  std::vector<LineOptions> given;  // one for each --line, in order
  // Options go to the most recent --line, or to the shared defaults before the first one.
  const auto current = [&]() -> LineOptions& { return given.empty() ? defaults : given.back(); };
  const auto usage = [](const QString& what) {
    std::fprintf(stderr, "kelvara-drivesim: %s\n%s", qPrintable(what), kUsage);
    return 2;
  };
  for (int i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    // Takes the next argument as this option's value. When none is left it returns false, the
    // branch's condition fails, and the option reaches the final else as a bad argument.
    const auto value = [&](QString& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    QString v;
    long n = 0;
    bool ok = true;
    LineOptions& line = current();
    if ((a == QLatin1String("--drive") || a == QLatin1String("--station")) && value(v)) {
      const QStringList parts = v.split(QLatin1Char(':'));
      // split always yields at least one part, so parts[0] exists; "1:V7111:x" is refused by the
      // size test, and a bare station gets type V7111.
      ok = number(parts[0], n) && n >= 0 && n <= 247 && parts.size() <= 2;
      if (ok) line.drives.push_back({static_cast<uint8_t>(n), parts.size() == 2 ? parts[1] : QStringLiteral("V7111")});
    } else if (a == QLatin1String("--line") && value(v)) {
      ok = !v.isEmpty() && !v.startsWith(QLatin1String("--"));
      // A new line starts from the defaults as they stand here. That copy is complete, because
      // once a --line exists no later option changes the defaults. Drives and trips are never
      // inherited.
      LineOptions next = defaults;
      next.path = v;
      next.drives.clear();
      next.trips.clear();
      given.push_back(next);
    } else if (a == QLatin1String("--home") && value(v)) {
      // Guarantees a trailing slash, since the database path below is made by appending
      // "Lst/InverterD.jpg" to it.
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
      // 125 is the Modbus limit on registers in one read.
      ok = number(v, maxRead) && maxRead > 0 && maxRead <= 125;
    } else if (a == QLatin1String("--silent")) {
      line.faults.silent = true;
    } else if (a == QLatin1String("--bad-crc")) {
      // A fraction of 1.0: every answer's CRC is broken.
      line.faults.badCrc = 1.0;
    } else if (a == QLatin1String("--drop") && value(v)) {
      line.faults.drop = v.toDouble(&ok);
      // A fraction of answers, so only 0 to 1 is taken: "--drop 0.2" loses about one answer in
      // five.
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
      // The noise byte count is bounded by kMaxGarbage.
      ok = number(v, n) && n >= 0 && n <= kMaxGarbage;
      line.faults.garbage = static_cast<int>(n);
    } else if (a == QLatin1String("--trip") && value(v)) {
      const QStringList parts = v.split(QLatin1Char(':'));
      long s = 0, c = 0;
      // Code 0 is refused, as a drive counts as faulted only with a nonzero code. The station is
      // not range-checked here; a trip for a station with no drive on its line is skipped when
      // trips are applied.
      ok = parts.size() == 2 && number(parts[0], s) && number(parts[1], c) && c > 0 && c <= 0xFFFF;
      if (ok) line.trips.push_back({static_cast<int>(s), static_cast<int>(c)});
    } else if (a == QLatin1String("--line-timing")) {
      line.timing.emulate = true;
    } else if (a == QLatin1String("--baud") && value(v)) {
      // The baud goes both to the timing model and to the served setting, so a request at another
      // rate can reach the drives as garbage.
      ok = number(v, n) && n >= 50;
      line.timing.baud = static_cast<int>(n);
      if (!line.served) line.served = LineSetting{};
      line.served->baud = static_cast<int>(n);
    } else if (a == QLatin1String("--parity") && value(v)) {
      ok = v == QLatin1String("none") || v == QLatin1String("odd") || v == QLatin1String("even");
      if (!line.served) line.served = LineSetting{};
      // Anything but "odd" or "even" maps to None; an invalid word has already cleared ok.
      line.served->parity = v == QLatin1String("odd")    ? LineSetting::Parity::Odd
                            : v == QLatin1String("even") ? LineSetting::Parity::Even
                                                         : LineSetting::Parity::None;
    } else if (a == QLatin1String("--stop") && value(v)) {
      ok = v == QLatin1String("1") || v == QLatin1String("2");
      line.twoStops = v == QLatin1String("2");
    } else if (a == QLatin1String("--turnaround") && value(v)) {
      line.timing.turnaroundMs = v.toDouble(&ok);
    } else if (a == QLatin1String("--password") && value(v)) {
      // 0 asks for no password before a factory reset.
      ok = number(v, password) && password >= 0 && password <= 0xFFFF;
    } else if ((a == QLatin1String("--tcp") || a == QLatin1String("--rtu-tcp") || a == QLatin1String("--udp")) &&
               value(v)) {
      // tcpPort < 0 lets only one of --tcp, --rtu-tcp and --udp be given; a second one is a bad
      // argument.
      ok = tcpPort < 0 && number(v, tcpPort) && tcpPort >= 0 && tcpPort <= 65535;
      tcpMode = a == QLatin1String("--rtu-tcp") ? TcpHost::Mode::RtuOverTcp : TcpHost::Mode::ModbusTcp;
      // --udp sets udp and leaves the mode ModbusTcp; the UDP branch below runs before the TCP one
      // and ignores the mode.
      udp = a == QLatin1String("--udp");
    } else if (a == QLatin1String("--link") && value(v)) {
      link = v;
    } else {
      ok = false;
    }
    // The first bad argument ends the run with status 2.
    if (!ok) return usage(QStringLiteral("bad argument: %1").arg(a));
  }
  const bool several = !given.empty();
  if (several) {
    // A drive or trip before the first --line belongs to no line.
    if (!defaults.drives.empty() || !defaults.trips.empty())
      return usage(QStringLiteral("--drive and --trip go after the --line they are on"));
    if (!link.isEmpty())
      return usage(QStringLiteral("--link makes one line's path; with --line each line has its own"));
    // A TCP or UDP port stands for one gateway, one line: a gateway for
    // each line is a kelvara-drivesim for each.
    if (tcpPort >= 0)
      return usage(QStringLiteral("--tcp, --rtu-tcp and --udp serve one line: run one kelvara-drivesim for each line"));
  }
  // Any --drive, before or after a --line, replaces the installation's device list for every line.
  bool explicitDrives = !defaults.drives.empty();
  for (const LineOptions& l : given) explicitDrives = explicitDrives || !l.drives.empty();

  QString folderError;
  // A folder that cannot be found is only reported: explicit drives and --db need no installation.
  if (home.isEmpty() && !ResolveProgramFolder(&home, &folderError))
    std::fprintf(stderr, "kelvara-drivesim: %s\n", qPrintable(folderError));

  // The lines to serve, with their drives: those of the options, or the
  // installation's lines with the drives its device list puts on each.
  std::vector<ServedLine> lines;
  if (explicitDrives) {
    // Without --line: one line numbered 1, linked at --link if given, with the shared options.
    if (!several) lines.push_back({1, {}, link, defaults, nullptr, nullptr});
    for (std::size_t k = 0; k < given.size(); ++k)
      lines.push_back({static_cast<int>(k) + 1, {}, given[k].path, given[k], nullptr, nullptr});
  } else {
    std::vector<InstallationLine> installation;
    QStringList unserved;
    QString error;
    // An unreadable installation is fatal only when it also yields no drives at all; partly read
    // lists are served.
    const bool read = InstallationLines(home, installation, &unserved, &error);
    if (!read) std::fprintf(stderr, "kelvara-drivesim: %s\n", qPrintable(error));
    for (const QString& m : unserved) std::fprintf(stderr, "kelvara-drivesim: %s\n", qPrintable(m));
    std::size_t drives = 0;
    for (const InstallationLine& l : installation) drives += l.drives.size();
    if (!read && drives == 0) return 1;
    // Each --line claims the next installation line in order, so there cannot be more of them than
    // lines.
    if (given.size() > installation.size()) {
      std::fprintf(stderr, "kelvara-drivesim: %d --line given, but the installation has %d line(s)\n",
                   static_cast<int>(given.size()), static_cast<int>(installation.size()));
      return 1;
    }
    for (std::size_t k = 0; k < installation.size(); ++k) {
      const InstallationLine& l = installation[k];
      // The kth --line's options go to the kth installation line and the defaults to the rest; the
      // drives always come from the installation.
      ServedLine s{l.number, l.name, {}, k < given.size() ? given[k] : defaults, nullptr, nullptr};
      s.options.drives = l.drives;
      // A --trip before any --line is line 1's, as with one line.
      if (k >= given.size() && l.number != kFirstLine) s.options.trips.clear();
      if (k < given.size())
        s.link = given[k].path;
      else if (!link.isEmpty())
        // Line 1 keeps the path given; line N is served beside it at PATH-N.
        s.link = l.number == kFirstLine ? link : link + QStringLiteral("-%1").arg(l.number);
      lines.push_back(std::move(s));
    }
    // Only reached without --line; a network port serves a single line, so every entry after the
    // first is reported and dropped.
    if (tcpPort >= 0 && lines.size() > 1) {
      for (std::size_t k = 1; k < lines.size(); ++k)
        std::fprintf(stderr, "kelvara-drivesim: %s not served: a TCP or UDP port serves line 1 only\n",
                     qPrintable(lines[k].label()));
      lines.resize(1);
    }
  }
  // One line without --line is served as it always was: one terminal, its
  // path printed, its drives named without a line.
  const bool plain = !several && lines.size() == 1;

  MessageList messages;
  // Without --db the database lies in the installation folder; a failed connection still serves
  // the drives, only without parameters.
  ParamDatabase db(dbFile.isEmpty() ? home + QStringLiteral("Lst/InverterD.jpg") : dbFile, messages);
  if (!db.ISConnect())
    std::fprintf(stderr, "kelvara-drivesim: %s; drives have no parameters\n",
                 qPrintable(messages.GetMessage(0)->sInfo));
  // A type the installation imported is served as the family it names.
  db.UseTypeFamilies();
  TypeParams params(db);
  for (ServedLine& s : lines) {
    LineOptions& o = s.options;
    // The line is timed in microseconds, its drives in milliseconds.
    s.line = std::make_unique<SimLine>(MonotonicUs);
    SimLine& line = *s.line;
    line.faults = o.faults;
    line.timing = o.timing;
    line.served = o.served;
    // When a served setting exists its baud overrides whatever the timing already had.
    if (o.served) line.timing.baud = o.served->baud;
    // A character is 10 bits on the wire, 11 with a parity bit or a second stop bit: at 9600 baud
    // that is about 1.15 ms a character instead of about 1.04 ms.
    line.timing.bitsPerChar = ((o.served && o.served->parity != LineSetting::Parity::None) || o.twoStops) ? 11 : 10;
    for (const DriveSetup& d : o.drives) {
      VirtualDrive* drive = line.add(MakeDrive(d, params.of(d.type), MonotonicMs));
      // The read limit, password and extra registers are process-wide: every drive on every line
      // gets the same ones.
      drive->maxReadCount = static_cast<int>(maxRead);
      drive->setPassword(static_cast<uint16_t>(password));
      for (const Assignment& x : assignments) drive->define(x.reg, SlaveRegister{x.value, x.writable});
      if (plain)
        std::fprintf(stderr, "kelvara-drivesim: station %d, type %s\n", d.station, qPrintable(d.type));
      else
        std::fprintf(stderr, "kelvara-drivesim: line %d, station %d, type %s\n", s.number, d.station,
                     qPrintable(d.type));
    }
    // An empty line is still served; nobody answers on it.
    if (o.drives.empty() && !plain)
      std::fprintf(stderr, "kelvara-drivesim: %s has no drives: nobody answers on it\n", qPrintable(s.label()));
    // Trips come after all drives are added, so drive() can find them; a station not on this line
    // is passed over.
    for (auto [station, code] : o.trips)
      if (VirtualDrive* d = line.drive(static_cast<uint8_t>(station))) d->trip(static_cast<uint16_t>(code));
  }

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Ignoring SIGTTIN keeps the process from being stopped when it reads commands from a terminal
  // while in the background.
  std::signal(SIGTTIN, SIG_IGN);  // never stopped for reading the terminal
  std::string error;
  if (plain && tcpPort >= 0 && udp) {
    UdpHost host(*lines.front().line);
    if (!host.listen(static_cast<uint16_t>(tcpPort), &error)) {
      std::fprintf(stderr, "kelvara-drivesim: %s\n", error.c_str());
      return 1;
    }
    // The port name is the first line of output, flushed at once, since stdout can be fully
    // buffered when it is a pipe and a parent waits for this line.
    std::printf("%s\n", host.portName().c_str());
    std::fflush(stdout);
    // Standard input carries the control commands, and their answers go to standard output.
    host.serve(gStop, STDIN_FILENO, STDOUT_FILENO);
    return 0;
  }
  if (plain && tcpPort >= 0) {
    TcpHost host(*lines.front().line, tcpMode);
    if (!host.listen(static_cast<uint16_t>(tcpPort), &error)) {
      std::fprintf(stderr, "kelvara-drivesim: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", host.portName().c_str());
    std::fflush(stdout);
    host.serve(gStop, STDIN_FILENO, STDOUT_FILENO);
    return 0;
  }
  // Each line on a terminal of its own; every path is printed, one a line
  // in line order, before anything is served.
  std::vector<PtyHost*> hosts;
  // Every terminal is opened and linked before any path is printed, so a failure exits with status
  // 1 having printed none.
  for (ServedLine& s : lines) {
    s.host = std::make_unique<PtyHost>(*s.line);
    if (!s.host->open(&error) || (!s.link.isEmpty() && !s.host->makeLink(s.link.toStdString(), &error))) {
      std::fprintf(stderr, "kelvara-drivesim: %s%s\n", plain ? "" : qPrintable(s.label() + QStringLiteral(": ")),
                   error.c_str());
      return 1;
    }
    const QString path = s.link.isEmpty() ? QString::fromStdString(s.host->path()) : s.link;
    // Only with several lines, on stderr, so stdout keeps just the paths.
    if (!plain) std::fprintf(stderr, "kelvara-drivesim: %s on %s\n", qPrintable(s.label()), qPrintable(path));
    hosts.push_back(s.host.get());
  }
  // One path a line, in line order: the link when there is one, otherwise the terminal's own
  // device path.
  for (const ServedLine& s : lines) std::printf("%s\n", s.link.isEmpty() ? s.host->path().c_str() : qPrintable(s.link));
  std::fflush(stdout);
  if (plain) {
    hosts.front()->serve(gStop, STDIN_FILENO, STDOUT_FILENO);
    return 0;
  }
  // One poll loop serves every terminal; control lines must name their line, and lines outlives
  // the loop that captures it by reference.
  ServePtys(hosts, gStop, STDIN_FILENO, STDOUT_FILENO,
            [&lines](const std::string& text) { return controlOfLines(lines, text); });
  return 0;
}
