// The bus scan in line time, beside the computed limit: the in-process line
// of virtual drives and the link run on one simulated clock (the link's
// 10 ms tick and its deadlines, the answers at the times the baud rate
// gives), so the figures are the line's, not the machine's.
//
// 1. One setting, stations 1..247 with three drives (3, 17, 200), at 9600
//    and at 115200 baud: the scan's line time beside the sum of its
//    exchanges' minimum times (a silent station: the request, the drive's
//    turnaround allowance and the answer it would have given; an answering
//    one: its exchange as the line times it). Goal: within 1.15x at both.
// 2. The same scan by kelvara-cli on the simulator's pseudo-terminal with
//    the line's timing, in real time from its first probe to its end,
//    beside the same limit.
// 3. A full auto scan (every baud rate and parity, most likely first) of a
//    line whose drives are at 19200 baud, even parity. Goal: under 60 s.
//
// Run: build/bin/scan_bench
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

#include "app/BusScan.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "link/RequestEngine.h"
#include "sim/DriveLoader.h"
#include "support/drivesim_process.h"
#include "support/stepped_line.h"

using namespace kelvara;
using sim::LineSetting;

namespace {

struct Run {
  int64_t lineMs = 0;
  double limitMs = 0;
  size_t found = 0;
  QStringList types;
  int exchanges = 0;
};

Run scanLine(const LineSetting& served, const std::vector<ScanSetting>& settings, bool stopAtFirst) {
  IniFile ini(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"));
  ini.load();
  test::SteppedLine line;
  const DeviceTypeList types = ReadDeviceTypes(ini, *line.comm);
  MessageList messages;
  ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  sim::TypeParams params(db);
  for (auto [station, type] : {std::pair{3, "V7111"}, std::pair{17, "MV411X"}, std::pair{200, "RW911X"}})
    line.port->line().add(sim::MakeDrive({static_cast<uint8_t>(station), QString::fromLatin1(type)},
                                         params.of(QString::fromLatin1(type)), [&line] { return line.nowMs(); }));
  line.port->line().served = served;
  line.open();
  RequestEngine engine(*line.link);
  BusScan scan(*line.comm, *line.link, engine, TypeProfiles(ini, types));
  bool done = false;
  scan.onFinished = [&](ScanEnd, const QString&) { done = true; };
  ScanOptions o;
  o.settings = settings;
  o.stopAtFirstFound = stopAtFirst;
  scan.start(o);
  const int64_t started = line.nowMs();
  line.until([&] { return done; }, 3600 * 1000);

  Run run;
  for (const FoundStation& f : scan.found()) run.types << (f.known() ? f.typeName : QStringLiteral("unknown"));
  run.lineMs = line.nowMs() - started;
  run.found = scan.found().size();
  run.exchanges = scan.exchanges();
  // The limit of a scan of one setting: every station's probe at its
  // minimum, the found ones' identification reads as the line times them.
  if (settings.size() == 1) {
    const ScanSetting& s = settings.front();
    sim::SimLine& l = line.port->line();
    const int silent = o.to - o.from + 1 - static_cast<int>(run.found);
    run.limitMs = silent * ProbeMinimumMs(s, o.turnaroundMs) +
                  static_cast<double>(run.found) * (l.idealExchangeMs(8, 7) + l.timing.turnaroundMs);
    for (const FoundStation& f : scan.found())
      for (const ProbeRead& r : f.reads)
        run.limitMs += r.answered ? l.idealExchangeMs(8, 5 + 2 * r.count) + l.timing.turnaroundMs
                                  : l.idealExchangeMs(8, 5) + l.timing.turnaroundMs;
  }
  return run;
}

// kelvara-cli scan of one setting on the simulator's terminal: ms from the
// first probe (its progress line) to the end (its count of stations); -1
// when it did not run.
double ptyScanMs(int baud, size_t* found) {
  test::DriveSim sim({QStringLiteral("--drive"), QStringLiteral("3:V7111"), QStringLiteral("--drive"),
                      QStringLiteral("17:MV411X"), QStringLiteral("--drive"), QStringLiteral("200:RW911X"),
                      QStringLiteral("--line-timing"), QStringLiteral("--baud"), QString::number(baud)});
  if (!sim.path.startsWith('/')) return -1;
  QProcess p;
  QElapsedTimer t;
  qint64 startNs = -1, endNs = -1;
  QByteArray said;
  QObject::connect(&p, &QProcess::readyReadStandardError, [&] {
    said += p.readAllStandardError();
    if (startNs < 0 && said.contains("stations 1..247")) startNs = t.nsecsElapsed();
    if (endNs < 0 && (said.contains("stations found") || said.contains("station found"))) endNs = t.nsecsElapsed();
  });
  t.start();
  p.start(QStringLiteral(KELVARA_CLI), {QStringLiteral("scan"), sim.path, QStringLiteral("--baud"),
                                        QString::number(baud), QStringLiteral("--parity"), QStringLiteral("none")});
  if (!p.waitForFinished(300000)) {
    p.kill();
    p.waitForFinished(3000);
    return -1;
  }
  said += p.readAllStandardError();
  *found = static_cast<size_t>(QString::fromUtf8(p.readAllStandardOutput()).count(QLatin1Char('\n')));
  if (startNs < 0 || endNs < 0) {
    std::fprintf(stderr, "%s", said.constData());
    return -1;
  }
  return static_cast<double>(endNs - startNs) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int failures = 0;
  std::printf("bus scan, stations 1..247, drives at 3, 17 and 200; line time on the simulated clock\n");
  for (int baud : {9600, 115200}) {
    const Run r = scanLine({baud, LineSetting::Parity::None}, {{baud, Parity::None}}, false);
    const double ratio = static_cast<double>(r.lineMs) / r.limitMs;
    std::printf(
        "one setting %6d none: %zu found (%s), %d exchanges, %7.0f ms of line time; limit %7.0f ms; ratio %.2f "
        "(goal <= 1.15)\n",
        baud, r.found, qPrintable(r.types.join(QLatin1Char(' '))), r.exchanges, static_cast<double>(r.lineMs),
        r.limitMs, ratio);
    failures += r.found != 3 || ratio > 1.15;
    size_t ptyFound = 0;
    const double ptyMs = ptyScanMs(baud, &ptyFound);
    if (ptyMs < 0) {
      std::printf("  kelvara-cli scan on the simulator's terminal: did not run\n");
      ++failures;
      continue;
    }
    std::printf(
        "  kelvara-cli scan on the simulator's terminal: %zu found, %7.0f ms of real time; ratio %.2f to the same "
        "limit\n",
        ptyFound, ptyMs, ptyMs / r.limitMs);
  }
  const Run full = scanLine({19200, LineSetting::Parity::Even},
                            ScanOrder(ScanBaudRates(), {Parity::None, Parity::Even, Parity::Odd}), true);
  std::printf("auto scan, drives at 19200 even: %zu found (%s), %d exchanges, %.1f s of line time (goal < 60 s)\n",
              full.found, qPrintable(full.types.join(QLatin1Char(' '))), full.exchanges,
              static_cast<double>(full.lineMs) / 1000.0);
  failures += full.found != 3 || full.lineMs >= 60000;
  return failures == 0 ? 0 : 1;
}
