// Polling rate on the virtual line with the timing of a real one, measured
// side by side in one run: a client that sends each request the moment the
// previous answer is complete (the most the line allows), the link with
// and without fast send, kelvara-cli poll --fast, and mbpoll, at 9600 and
// 115200 baud; then a full line: 247 drives, each with its value list from
// the parameter database, polled with fast send at 115200 baud, beside the
// same limit, with the resident memory of the polling process. Needs the
// tool, the simulator and the build's program folder.
//
//   build/bin/throughput_bench [--full-line-only]
//
// Exits 1 when a measurement took no answer at all.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/SerialPortQt.h"
#include "support/drivesim_process.h"
#include "support/frames.h"
#include "support/line_limit.h"
#include "support/poll_rates.h"

using namespace kelvara;
using kelvara::test::DriveSim;

namespace {

constexpr int kMeasureMs = 2000;
// The poll of a V7111's monitor block: 12 registers, a 29-byte answer.
const std::vector<uint8_t> kRequest = test::withCrc({0x01, 0x03, 0x70, 0x00, 0x00, 0x0C});
constexpr size_t kAnswerBytes = 29;

// Exchanges per second of a client without any pause of its own, asking
// stations 1..`stations` in turn; -1 when the line stopped answering.
double backToBackRate(const QString& path, int baud, int stations = 1) {
  const int fd = test::OpenRawTerminal(path, baud);
  if (fd < 0) return -1;
  QElapsedTimer timer;
  timer.start();
  int exchanges = 0;
  uint8_t buf[256];
  std::vector<std::vector<uint8_t>> requests;
  for (int station = 1; station <= stations; ++station) {
    std::vector<uint8_t> q(kRequest.begin(), kRequest.end() - 2);
    q[0] = static_cast<uint8_t>(station);
    requests.push_back(test::withCrc(q));
  }
  while (timer.elapsed() < kMeasureMs) {
    const std::vector<uint8_t>& request = requests[static_cast<size_t>(exchanges) % requests.size()];
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) break;
    size_t got = 0;
    while (got < kAnswerBytes) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) {
        ::close(fd);
        return -1;
      }
      const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
      if (n <= 0) {
        ::close(fd);
        return -1;
      }
      got += static_cast<size_t>(n);
    }
    ++exchanges;
  }
  const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;
  ::close(fd);
  return exchanges / seconds;
}

// Runs the event loop as the program does, asleep until something comes,
// for `ms` or until `done` holds (asked every 5 ms). A loop that spins
// instead would take the processor from the simulator on a small machine.
void runEvents(int ms, const std::function<bool()>& done = {}) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done && done()) loop.quit();
  });
  if (done) check.start(5);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct LinkRun {
  double rate = 0;
  int lost = 0;
};

// Answers per second the link takes while polling the block as a cyclic
// item, from the first answer to the last one of the measuring time.
LinkRun linkRate(const QString& path, int baud, bool fast, uint16_t sendMs) {
  CommLayer comm(std::make_unique<SerialPortQt>());
  SerialSettings s;
  s.portName = path;
  s.baudRate = baud;
  if (!comm.port()->open(s)) return {};
  TDevList link(comm);
  link.setSendMs(sendMs);
  link.setFaseSend(fast);
  comm.QueueCommand(1, 0x03, 0x7000, 12, 89);
  QElapsedTimer t;
  t.start();
  runEvents(3000, [&] { return comm.counters().goodFrame >= 3; });
  const uint16_t lost = comm.counters().timeout;
  std::vector<qint64> answeredAt;
  link.OnTrace = [&](TraceKind kind, const uint8_t*, int) {
    if (kind == TraceKind::Frame) answeredAt.push_back(t.nsecsElapsed());
  };
  t.restart();
  runEvents(kMeasureMs);
  link.OnTrace = nullptr;
  if (answeredAt.size() < 2) return {};
  const double seconds = static_cast<double>(answeredAt.back() - answeredAt.front()) / 1e9;
  return {static_cast<double>(answeredAt.size() - 1) / seconds, comm.counters().timeout - lost};
}

// The process's resident memory now and at its peak, in MB, from
// /proc/self/status.
std::pair<double, double> residentMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return {-1, -1};
  double rss = -1, peak = -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 2) continue;
    if (parts[0] == "VmRSS:") rss = parts[1].toDouble() / 1024;
    if (parts[0] == "VmHWM:") peak = parts[1].toDouble() / 1024;
  }
  return {rss, peak};
}

struct FullLineRun {
  double rate = 0;
  int lost = 0;
  int stationsAnswered = 0;
  double rssMb = -1, peakMb = -1;
};

// Every drive of the line polled as the window polls it (its monitor block
// as a cyclic item) with fast send: answers per second over the measuring
// time, once each drive has answered.
FullLineRun fullLineRate(const QString& path, int baud, int drives, ParamDatabase& db) {
  CommLayer comm(std::make_unique<SerialPortQt>());
  SerialSettings s;
  s.portName = path;
  s.baudRate = baud;
  if (!comm.port()->open(s)) return {};
  TDevList link(comm);
  link.setSendMs(200);
  link.setFaseSend(true);
  for (int station = 1; station <= drives; ++station) {
    TDeviceClass* d = link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("V7111 %1").arg(station),
                                                                    QString::asprintf("%02X", station)));
    d->setsType(QStringLiteral("V7111"));
    db.LoadParamList(*d);
    comm.QueueCommand(static_cast<uint8_t>(station), 0x03, 0x7000, 12, 89);
  }
  std::vector<bool> heard(static_cast<size_t>(drives) + 1, false);
  int stations = 0;
  std::vector<qint64> answeredAt;
  QElapsedTimer t;
  t.start();
  link.OnTrace = [&](TraceKind kind, const uint8_t*, int) {
    if (kind != TraceKind::Frame) return;
    const size_t station = link.answer().station;
    if (station < heard.size() && !heard[station]) {
      heard[station] = true;
      ++stations;
    }
    answeredAt.push_back(t.nsecsElapsed());
  };
  runEvents(20000, [&] { return stations >= drives; });
  const uint16_t lost = comm.counters().timeout;
  answeredAt.clear();
  t.restart();
  runEvents(2 * kMeasureMs);
  link.OnTrace = nullptr;
  FullLineRun run;
  run.stationsAnswered = stations;
  run.lost = comm.counters().timeout - lost;
  std::tie(run.rssMb, run.peakMb) = residentMb();
  if (answeredAt.size() < 2) return run;
  const double seconds = static_cast<double>(answeredAt.back() - answeredAt.front()) / 1e9;
  run.rate = static_cast<double>(answeredAt.size() - 1) / seconds;
  return run;
}

// kelvara-cli poll --fast: answers per second from its own time stamps.
double cliRate(const QString& path, int baud, int answers) {
  return test::CliPollRate(
      {QStringLiteral("poll"), path, QStringLiteral("1"), QStringLiteral("0x7000"), QStringLiteral("12"),
       QStringLiteral("--fast"), QStringLiteral("--times"), QString::number(answers), QStringLiteral("--baud"),
       QString::number(baud), QStringLiteral("--period-ms"), QStringLiteral("200")},
      30000);
}

// mbpoll at its shortest poll period, stopped with Ctrl+C after a while;
// -1 when it is not installed.
double mbpollRate(const QString& path, int baud) {
  return test::MbpollRate(
      {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QStringLiteral("1"), QStringLiteral("-b"),
       QString::number(baud), QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-t"), QStringLiteral("4"),
       QStringLiteral("-r"), QStringLiteral("28673"), QStringLiteral("-c"), QStringLiteral("12"), QStringLiteral("-l"),
       QStringLiteral("10"), QStringLiteral("-o"), QStringLiteral("1"), path},
      kMeasureMs + 500);
}

}  // namespace

int fullLine() {
  constexpr int kDrives = 247;
  constexpr int kBaud = 115200;
  MessageList messages;
  ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  if (!db.ISConnect()) {
    std::fprintf(stderr, "no parameter database at %s\n", KELVARA_SHIPPED_DB);
    return 1;
  }
  QStringList args{QStringLiteral("--line-timing"), QStringLiteral("--baud"), QString::number(kBaud)};
  for (int station = 1; station <= kDrives; ++station)
    args << QStringLiteral("--drive") << QStringLiteral("%1:V7111").arg(station);
  DriveSim sim(args);
  if (!sim.path.startsWith('/')) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  // The same exchanges as the link's: every drive in turn.
  const double limit = backToBackRate(sim.path, kBaud, kDrives);
  const FullLineRun run = fullLineRate(sim.path, kBaud, kDrives, db);
  if (limit <= 0 || run.rate <= 0) {
    std::fprintf(stderr, "full line: no answers (limit %.1f/s, link %.1f/s)\n", limit, run.rate);
    return 1;
  }
  std::printf("full line, %d drives at %d baud: line limit (back-to-back client) %6.1f/s\n", kDrives, kBaud, limit);
  std::printf(
      "  link, fast send          %6.1f/s = %5.1f%% of the limit (goal >= 95%%), %d lost, %d of %d drives "
      "answered\n",
      run.rate, 100.0 * run.rate / limit, run.lost, run.stationsAnswered, kDrives);
  std::printf("  polling process: resident %.1f MB, peak %.1f MB (goal <= 100 MB)\n", run.rssMb, run.peakMb);
  return 0;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (app.arguments().contains(QStringLiteral("--full-line-only"))) return fullLine();
  int failures = 0;
  struct Config {
    int baud;
    uint16_t pacedSendMs;  // the shortest period that still waits for the answer
  };
  for (const Config& c : {Config{9600, 50}, Config{115200, 10}}) {
    DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--line-timing"),
                  QStringLiteral("--baud"), QString::number(c.baud)});
    if (!sim.path.startsWith('/')) {
      std::fprintf(stderr, "the simulator did not start\n");
      return 1;
    }
    const double limit = backToBackRate(sim.path, c.baud);
    const LinkRun fast = linkRate(sim.path, c.baud, true, 200);
    const LinkRun paced = linkRate(sim.path, c.baud, false, c.pacedSendMs);
    const double cli = cliRate(sim.path, c.baud, std::max(20, static_cast<int>(limit * kMeasureMs / 1000)));
    const double mbpoll = mbpollRate(sim.path, c.baud);
    if (limit <= 0) {
      std::fprintf(stderr, "%d baud: the line did not answer a back-to-back client\n", c.baud);
      ++failures;
      continue;
    }
    const auto pct = [limit](double r) { return 100.0 * r / limit; };
    std::printf("throughput %6d baud: line limit (back-to-back client) %6.1f/s\n", c.baud, limit);
    std::printf("  link, fast send          %6.1f/s = %5.1f%% of the limit, %d lost\n", fast.rate, pct(fast.rate),
                fast.lost);
    std::printf("  link, SendMs %-3d         %6.1f/s = %5.1f%%, %d lost\n", c.pacedSendMs, paced.rate, pct(paced.rate),
                paced.lost);
    std::printf("  kelvara-cli poll --fast  %6.1f/s = %5.1f%%\n", cli, pct(cli));
    if (mbpoll > 0)
      std::printf("  mbpoll -l 10             %6.1f/s = %5.1f%%; the link with fast send is %.2fx mbpoll\n", mbpoll,
                  pct(mbpoll), fast.rate / mbpoll);
    else
      std::printf("  mbpoll                   not installed\n");
    // A run that took no answer at all is a broken measurement, not a slow one.
    const std::pair<const char*, double> runs[] = {
        {"the link, fast send", fast.rate}, {"the link, paced", paced.rate}, {"kelvara-cli poll --fast", cli}};
    for (const auto& [what, rate] : runs)
      if (rate <= 0) {
        std::fprintf(stderr, "%d baud: %s took no answer\n", c.baud, what);
        ++failures;
      }
  }
  failures += fullLine();
  return failures == 0 ? 0 : 1;
}
