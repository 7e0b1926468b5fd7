// kelvara-cli beside mbpoll on the same Modbus TCP server (the virtual
// drives, kelvara-drivesim --tcp, on loopback), in one run:
//  - rate: kelvara-cli poll --fast (answers per second from its own time
//    stamps) beside mbpoll at its shortest poll period (-l 10), each for
//    about two seconds;
//  - latency of one read: the whole command, start to exit, of
//    kelvara-cli read and mbpoll -1, the median of 15 runs each, taken in
//    turn so that both see the same machine.
// Figures are printed; nothing is asserted (the machines are shared).
//
//   build/bin/tcp_bench [--rtu-tcp]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/drivesim_process.h"
#include "support/poll_rates.h"

namespace {

constexpr int kPollAnswers = 20000;
constexpr int kLatencyRuns = 15;
constexpr int kMbpollMs = 2000;

double cliPollRate(const QString& port) {
  return kelvara::test::CliPollRate({QStringLiteral("poll"), port, QStringLiteral("1"), QStringLiteral("0xF002"),
                                     QStringLiteral("--fast"), QStringLiteral("--times"),
                                     QString::number(kPollAnswers)});
}

QStringList mbpollArgs(const QString& tcpPort) {
  return {QStringLiteral("-m"),    QStringLiteral("tcp"), QStringLiteral("-p"), tcpPort,
          QStringLiteral("-a"),    QStringLiteral("1"),   QStringLiteral("-0"), QStringLiteral("-r"),
          QString::number(0xF002), QStringLiteral("-c"),  QStringLiteral("1")};
}

// Milliseconds from start to exit; -1 when it failed.
double runMs(const QString& exe, const QStringList& args) {
  QProcess p;
  QElapsedTimer t;
  t.start();
  p.start(exe, args);
  if (!p.waitForFinished(10000) || p.exitCode() != 0) return -1;
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool rtu = app.arguments().contains(QStringLiteral("--rtu-tcp"));
  kelvara::test::DriveSim sim({rtu ? QStringLiteral("--rtu-tcp") : QStringLiteral("--tcp"), QStringLiteral("0"),
                               QStringLiteral("--station"), QStringLiteral("1")});
  if (!sim.path.contains(QStringLiteral("tcp://"))) {
    std::fprintf(stderr, "tcp_bench: the simulator did not start\n");
    return 1;
  }
  const QString tcpPort = sim.path.section(QLatin1Char(':'), -1);
  const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
  std::printf("server: kelvara-drivesim on %s\n", qPrintable(sim.path));

  const double cli = cliPollRate(sim.path);
  std::printf("rate     kelvara-cli poll --fast  %8.1f answers/s\n", cli);
  const double mb = rtu ? -1
                        : kelvara::test::MbpollRate(mbpollArgs(tcpPort) << QStringLiteral("-l") << QStringLiteral("10")
                                                                        << QStringLiteral("127.0.0.1"),
                                                    kMbpollMs);
  if (mb > 0)
    std::printf("rate     mbpoll -l 10             %8.1f answers/s   kelvara-cli is %.1fx mbpoll\n", mb, cli / mb);

  std::vector<double> cliMs, mbMs;
  for (int i = 0; i < kLatencyRuns; ++i) {
    cliMs.push_back(runMs(QStringLiteral(KELVARA_CLI),
                          {QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002")}));
    if (!rtu && !mbpoll.isEmpty())
      mbMs.push_back(runMs(mbpoll, mbpollArgs(tcpPort) << QStringLiteral("-1") << QStringLiteral("127.0.0.1")));
  }
  const double c = median(cliMs);
  std::printf("latency  kelvara-cli read         %8.1f ms (median of %d, whole command)\n", c, kLatencyRuns);
  if (!mbMs.empty()) {
    const double m = median(mbMs);
    std::printf("latency  mbpoll -1                %8.1f ms (median of %d)   kelvara-cli / mbpoll = %.2f\n", m,
                kLatencyRuns, c / m);
  }
  return 0;
}
