// Whole processes, side by side in one run, on the simulator's line with
// the timing of a real one (--line-timing --stop 2 --turnaround 0):
//
// - `kelvara-cli read` of one register and mbpoll reading the same
//   register once, alternating, at 9600 and 115200 baud, each beside the
//   physical exchange (request, the line's 3.5-character quiet, answer,
//   quiet again);
// - `kelvara-cli set` of one parameter at 9600, with the time its journal
//   took measured inside the same process (KELVARA_JOURNAL_COST): opening
//   the file, recording the write as it leaves and its outcome.
//
// Times run from the spawn to the exit of each process; medians and minima
// of N runs each.
//
//   build/bin/cli_read_bench            15 runs each
//   build/bin/cli_read_bench 40         40
//   KELVARA_BENCH_CLI=/path/kelvara-cli build/bin/cli_read_bench
//                                       another build of the tool (one
//                                       linked otherwise, say)
//
// Exits 1 when a run failed (a measurement of a failure is no measurement).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/drivesim_process.h"

extern char** environ;

using kelvara::test::DriveSim;

namespace {

struct Run {
  int code = -1;
  double ms = 0;
  QByteArray err;  // standard error, when asked for
};

// One whole process: spawned, waited for; its standard output dropped.
Run spawn(const QString& program, const QStringList& args, QList<QByteArray> extraEnv = {}, bool keepErr = false) {
  std::vector<QByteArray> argBytes{program.toLocal8Bit()};
  for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (QByteArray& e : extraEnv) envp.push_back(e.data());
  envp.push_back(nullptr);

  QTemporaryFile errFile;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (keepErr && errFile.open())
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(errFile.handle()), 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run r;
  QElapsedTimer t;
  t.start();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return r;
  r.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  if (keepErr) {
    errFile.seek(0);
    r.err = errFile.readAll();
  }
  return r;
}

struct Stats {
  double median = 0, min = 0;
};

Stats stats(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front()};
}

// Request, answer and the 3.5-character quiet after each, at 11 bits a
// character (start, 8 data bits, 2 stop bits).
double physicalMs(int requestBytes, int answerBytes, int baud) {
  return (requestBytes + 3.5 + answerBytes + 3.5) * 11.0 * 1000.0 / baud;
}

// A program folder of its own (the build's settings, database and drives):
// the journal of the measured writes stays out of the build's.
bool makeHome(const QString& home) {
  const QString lst = QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath() + QStringLiteral("/Lst/");
  if (!QDir().mkpath(home + QStringLiteral("/Lst")) || !QDir().mkpath(home + QStringLiteral("/Data"))) return false;
  for (const QString& name : QDir(lst).entryList(QDir::Files))
    if (!QFile::copy(lst + name, home + QStringLiteral("/Lst/") + name)) return false;
  return true;
}

QString mbpollPath() {
  for (const char* p : {"/usr/bin/mbpoll", "/usr/local/bin/mbpoll"})
    if (QFileInfo(QString::fromLatin1(p)).isExecutable()) return QString::fromLatin1(p);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  const QString cli = qEnvironmentVariableIsSet("KELVARA_BENCH_CLI") ? qEnvironmentVariable("KELVARA_BENCH_CLI")
                                                                     : QStringLiteral(KELVARA_CLI);
  const QString mbpoll = mbpollPath();
  if (mbpoll.isEmpty()) {
    std::fprintf(stderr, "mbpoll is not installed (scripts/setup.sh installs it)\n");
    return 1;
  }
  QTemporaryDir home;
  if (!home.isValid() || !makeHome(home.path())) {
    std::fprintf(stderr, "no program folder for the runs\n");
    return 1;
  }
  const QByteArray homeEnv = "KELVARA_HOME=" + home.path().toLocal8Bit();
  int failures = 0;

  std::printf("%s\n%d runs each; whole processes, spawn to exit; ms median (min)\n", qPrintable(cli), runs);
  std::printf("%-34s %16s %16s %8s %10s %8s\n", "metric", "kelvara-cli", "mbpoll", "ratio", "physical", "ratio");
  for (const int baud : {9600, 115200}) {
    DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--line-timing"),
                  QStringLiteral("--stop"), QStringLiteral("2"), QStringLiteral("--turnaround"), QStringLiteral("0"),
                  QStringLiteral("--baud"), QString::number(baud)});
    if (!sim.path.startsWith('/')) {
      std::fprintf(stderr, "the simulator did not start\n");
      return 1;
    }
    // One register of the monitor block (0x7000): an 8-byte request, a
    // 7-byte answer.
    const QStringList cliArgs = {QStringLiteral("read"),   sim.path,
                                 QStringLiteral("1"),      QStringLiteral("0x7000"),
                                 QStringLiteral("--baud"), QString::number(baud),
                                 QStringLiteral("--stop"), QStringLiteral("2")};
    const QStringList mbArgs = {QStringLiteral("-m"),
                                QStringLiteral("rtu"),
                                QStringLiteral("-a"),
                                QStringLiteral("1"),
                                QStringLiteral("-b"),
                                QString::number(baud),
                                QStringLiteral("-P"),
                                QStringLiteral("none"),
                                QStringLiteral("-s"),
                                QStringLiteral("2"),
                                QStringLiteral("-t"),
                                QStringLiteral("4"),
                                QStringLiteral("-r"),
                                QStringLiteral("28673"),
                                QStringLiteral("-c"),
                                QStringLiteral("1"),
                                QStringLiteral("-1"),
                                QStringLiteral("-q"),
                                sim.path};
    // A first run of each outside the measurement: the files are in the cache.
    spawn(cli, cliArgs, {homeEnv});
    spawn(mbpoll, mbArgs);
    std::vector<double> k, m;
    for (int i = 0; i < runs; ++i) {
      const Run a = spawn(cli, cliArgs, {homeEnv});
      const Run b = spawn(mbpoll, mbArgs);
      if (a.code != 0 || b.code != 0) {
        std::fprintf(stderr, "%d baud: a read failed (kelvara-cli %d, mbpoll %d)\n", baud, a.code, b.code);
        ++failures;
        continue;
      }
      k.push_back(a.ms);
      m.push_back(b.ms);
    }
    const Stats ks = stats(k), ms = stats(m);
    const double phys = physicalMs(8, 7, baud);
    char label[64];
    std::snprintf(label, sizeof label, "read, one register, %d baud", baud);
    std::printf("%-34s %7.1f (%6.1f) %7.1f (%6.1f) %8.2f %10.1f %8.2f\n", label, ks.median, ks.min, ms.median, ms.min,
                ms.median > 0 ? ks.median / ms.median : 0.0, phys, ks.median / phys);

    if (baud != 9600) continue;
    // set of P0.08 (0xF008) at 9600: a read of what it holds, the write, a
    // read back; the journal's share measured inside.
    std::vector<double> total, journal;
    for (int i = 0; i < runs; ++i) {
      const QString value = QString::number(10 + i % 20) + QStringLiteral(".50");
      const Run s =
          spawn(cli,
                {QStringLiteral("set"), sim.path, QStringLiteral("1"), QStringLiteral("V7111"), QStringLiteral("P0.08"),
                 value, QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--stop"), QStringLiteral("2")},
                {homeEnv, QByteArray("KELVARA_JOURNAL_COST=1")}, true);
      if (s.code != 0) {
        std::fprintf(stderr, "set failed (%d): %s\n", s.code, s.err.constData());
        ++failures;
        continue;
      }
      const int at = s.err.lastIndexOf("journal ");
      if (at < 0) {
        std::fprintf(stderr, "set said nothing of its journal: %s\n", s.err.constData());
        ++failures;
        continue;
      }
      total.push_back(s.ms);
      journal.push_back(s.err.mid(at + 8).split(' ').front().toDouble());
    }
    const Stats ts = stats(total), js = stats(journal);
    std::printf("%-34s %7.1f (%6.1f) %16s\n", "set P0.08, 9600 baud, whole", ts.median, ts.min, "");
    std::printf("%-34s %7.2f (%6.2f) %16s %8s %10s %8.3f  (limit 0.10)\n", "  of which the journal", js.median, js.min,
                "", "", "", ts.median > 0 ? js.median / ts.median : 0.0);
  }
  return failures == 0 ? 0 : 1;
}
