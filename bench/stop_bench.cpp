// How soon a stop leaves: from the click (TDeviceClass::Stop) to the stop
// frame handed to the port, on a 9600-baud line polling three V7111 drives
// as the demo installation does (send period 80 ms, no fast send). Fifty
// clicks at pseudo-random moments of the polling; the median and the worst.
// Beside it, in the same run, a stop queued as an ordinary command (what
// the Stop button did before stops went first in line).
//
// Two lines: the in-process line with its timing emulated (9600 baud, 1 ms
// turnaround) on a stepped clock, exact and repeatable; and, unless
// --stepped-only, kelvara-drivesim on a pseudo-terminal with --line-timing
// at 9600 baud in real time, where the event loop's own delays count too.
// Prints; asserts nothing.
//
//   build/bin/stop_bench [--stepped-only]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/SerialPortQt.h"
#include "sim/DriveLoader.h"
#include "support/stepped_line.h"

using namespace kelvara;

namespace {

constexpr int kClicks = 50;
constexpr int kBaud = 9600;

struct Figures {
  double median = 0, worst = 0, best = 0, mean = 0;
};

Figures figuresOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  Figures f;
  if (ms.empty()) return f;
  for (const double m : ms) f.mean += m / static_cast<double>(ms.size());
  f.best = ms.front();
  f.worst = ms.back();
  f.median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  return f;
}

// The demo's polling of a V7111: the running values, the state, and the
// fault every second round.
void queuePolling(CommLayer& comm, uint8_t station) {
  comm.QueueCommand(station, 0x03, 0x7000, 12, 89);
  comm.QueueCommand(station, 0x03, 0x3000, 1, 89);
  comm.QueueCommand(station, 0x03, 0x8000, 1, 102);
}

bool isStopFrame(const std::array<uint8_t, 256>& b) {
  return b[1] == 0x06 && (b[2] << 8 | b[3]) == TDeviceClass::kControlRegister && (b[4] << 8 | b[5]) == 6;
}

// The stepped line: exact line time.
std::vector<double> steppedClicks(bool asBefore) {
  test::SteppedLine line;
  MessageList messages;
  ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  sim::TypeParams params(db);
  line.port->line().timing.emulate = true;
  line.port->line().timing.baud = kBaud;
  std::vector<TDeviceClass*> drives;
  for (uint8_t s = 1; s <= 3; ++s) {
    line.port->line().add(sim::MakeDrive({s, QStringLiteral("V7111")}, params.of(QStringLiteral("V7111")),
                                         [&line] { return line.nowMs(); }));
    auto d =
        std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("drive %1").arg(s), QString::asprintf("%02X", s));
    drives.push_back(line.link->AddDevice(std::move(d)));
    queuePolling(*line.comm, s);
  }
  SerialSettings settings;
  settings.baudRate = kBaud;
  line.open(settings);
  line.step(2000);
  int64_t sentUs = -1;
  line.link->OnSendEvent = [&](const std::array<uint8_t, 256>& b) {
    if (isStopFrame(b) && sentUs < 0) sentUs = line.nowMs() * 1000;
  };
  std::mt19937 when(2026);
  std::vector<double> ms;
  for (int i = 0; i < kClicks; ++i) {
    line.step(static_cast<int64_t>(when() % 400));
    sentUs = -1;
    const int64_t clickUs = line.nowMs() * 1000;
    TDeviceClass* d = drives[static_cast<size_t>(i) % drives.size()];
    if (asBefore)
      line.comm->QueueCommand(d->DevID(), 0x06, TDeviceClass::kControlRegister, 6, 2);
    else
      d->Stop();
    line.until([&] { return sentUs >= 0; }, 5000);
    ms.push_back(static_cast<double>(sentUs - clickUs) / 1000.0);
    line.until([&] { return line.comm->commandQueueSize() == 0; }, 5000);
  }
  return ms;
}

// kelvara-drivesim on a pseudo-terminal, real time.
std::vector<double> realClicks(bool asBefore, QString* problem) {
  QProcess sim;
  sim.start(QStringLiteral(KELVARA_DRIVESIM),
            {QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--drive"), QStringLiteral("2:V7111"),
             QStringLiteral("--drive"), QStringLiteral("3:V7111"), QStringLiteral("--line-timing"),
             QStringLiteral("--baud"), QString::number(kBaud)});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
    *problem = QStringLiteral("kelvara-drivesim did not start");
    return {};
  }
  const QString path = QString::fromUtf8(sim.readLine()).trimmed();
  CommLayer comm(std::make_unique<SerialPortQt>());
  SerialSettings settings;
  settings.portName = path;
  settings.baudRate = kBaud;
  comm.serialSettings = settings;
  if (!comm.port()->open(settings)) {
    *problem = QStringLiteral("cannot open ") + path;
    return {};
  }
  TDevList link(comm);
  link.setSendMs(80);
  std::vector<TDeviceClass*> drives;
  for (uint8_t s = 1; s <= 3; ++s) {
    drives.push_back(link.AddDevice(
        std::make_unique<TDeviceClass>(comm, QStringLiteral("drive %1").arg(s), QString::asprintf("%02X", s))));
    queuePolling(comm, s);
  }
  QElapsedTimer clock;
  clock.start();
  const auto spin = [&](const std::function<bool()>& done, int ms) {
    const qint64 end = clock.elapsed() + ms;
    while (!done() && clock.elapsed() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  };
  spin([] { return false; }, 2000);
  qint64 sentNs = -1;
  link.OnSendEvent = [&](const std::array<uint8_t, 256>& b) {
    if (isStopFrame(b) && sentNs < 0) sentNs = clock.nsecsElapsed();
  };
  std::mt19937 when(2026);
  std::vector<double> ms;
  for (int i = 0; i < kClicks; ++i) {
    spin([] { return false; }, static_cast<int>(when() % 400));
    sentNs = -1;
    const qint64 clickNs = clock.nsecsElapsed();
    TDeviceClass* d = drives[static_cast<size_t>(i) % drives.size()];
    if (asBefore)
      comm.QueueCommand(d->DevID(), 0x06, TDeviceClass::kControlRegister, 6, 2);
    else
      d->Stop();
    spin([&] { return sentNs >= 0; }, 5000);
    ms.push_back(static_cast<double>(sentNs - clickNs) / 1e6);
    spin([&] { return comm.commandQueueSize() == 0; }, 5000);
  }
  comm.port()->close();
  sim.terminate();
  sim.waitForFinished(3000);
  return ms;
}

void print(const char* line, const char* how, const std::vector<double>& ms) {
  const Figures f = figuresOf(ms);
  std::printf("%-34s %-28s %8.1f %8.1f %8.1f %8.1f\n", line, how, f.median, f.mean, f.worst, f.best);
}

void ratios(const std::vector<double>& now, const std::vector<double>& before) {
  const Figures n = figuresOf(now), b = figuresOf(before);
  std::printf("the stop first in line: its mean %.2f times as short, its worst %.2f times\n", b.mean / n.mean,
              b.worst / n.worst);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool steppedOnly = app.arguments().contains(QStringLiteral("--stepped-only"));
  std::printf("click to stop frame, %d clicks, 3 V7111 polled at 9600 baud, send period 80 ms (ms)\n", kClicks);
  std::printf("%-34s %-28s %8s %8s %8s %8s\n", "line", "stop", "median", "mean", "worst", "best");
  const std::vector<double> now = steppedClicks(false), before = steppedClicks(true);
  print("in-process, line timing, stepped", "first in line (Stop)", now);
  print("in-process, line timing, stepped", "as an ordinary command", before);
  ratios(now, before);
  if (steppedOnly) return 0;
  QString problem;
  const std::vector<double> realNow = realClicks(false, &problem);
  const std::vector<double> realBefore = problem.isEmpty() ? realClicks(true, &problem) : std::vector<double>{};
  if (!problem.isEmpty()) {
    std::printf("pseudo-terminal: %s\n", qPrintable(problem));
    return 1;
  }
  print("kelvara-drivesim pty, real time", "first in line (Stop)", realNow);
  print("kelvara-drivesim pty, real time", "as an ordinary command", realBefore);
  ratios(realNow, realBefore);
  return 0;
}
