// Several lines polled by one process, as the window polls them: each line
// its own CommLayer, TDevList, RequestEngine and PortKeeper, all on the one
// event loop, each on its own terminal of kelvara-drivesim with the timing
// of a real line at 115200 baud, fast send, V7111 drives with their value
// lists from the parameter database. Measured side by side in one run:
//
//   - each of 4 lines of 30 drives polled alone (the others' schedulers
//     stopped), then all 4 at once, in turns: each line's exchanges per
//     second together beside alone;
//   - meanwhile, how late a 10 ms timer of the same loop fires and how long
//     input posted from another thread waits for the loop (standing for
//     the window's input);
//   - line 4 silent (a cut bus: every request times out) and line 4
//     unplugged (its terminal gone, the keeper trying it every second, then
//     plugged back in), in turns with all 4 healthy: what that costs the
//     other three;
//   - the resident memory of the polling process with 4 lines of 60 drives;
//   - 1, 2, 4, 8, 16, 20, 32 and 64 lines of 30 drives (up to --max-lines),
//     over serial lines and over Modbus TCP (a simulator a gateway): the
//     polling process's processor time per wall second beside the
//     simulators', so one can say how many lines one process holds before
//     a core is busy.
//
//   build/bin/multi_line_bench [--seconds S] [--sim-per-line | --shared-sim] [--no-tcp] [--max-lines N]
//                              [--cores-only]
//
// By default every serial line has a simulator process of its own: a line
// is unplugged by ending its simulator, and one simulator that waits for a
// core holds up one line, not all (on a busy 2-core machine one process
// serving 32 lines kept them below 95 % of their pace at a fifth of a
// core). --shared-sim has one kelvara-drivesim serve every serial line
// (repeated --line). Prints one table; exits 1 when a line that should
// answer took no answer at all.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/PortFactory.h"
#include "link/PortKeeper.h"
#include "link/RequestEngine.h"
#include "link/TcpPort.h"

using namespace kelvara;

namespace {

constexpr int kBaud = 115200;
constexpr int kDrivesPerLine = 30;
constexpr int kRssDrivesPerLine = 60;
constexpr int kLines = 4;

constexpr const char* kUsage =
    "usage: multi_line_bench [--seconds S] [--sim-per-line | --shared-sim] [--no-tcp] [--max-lines N]\n"
    "                        [--cores-only]\n";

QElapsedTimer gClock;  // one clock for every time stamp of the run

double nowMs() {
  return static_cast<double>(gClock.nsecsElapsed()) / 1e6;
}

// Runs the event loop as the program does, asleep until something comes,
// for `ms` or until `done` holds (asked every 20 ms).
void runEvents(int ms, const std::function<bool()>& done = {}) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done && done()) loop.quit();
  });
  if (done) {
    if (done()) return;
    check.start(20);
  }
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double cpuSecondsOfSelf() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, from /proc/PID/stat; 0 when it
// is gone.
double cpuSecondsOf(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  // The fields after the command (which may hold spaces), from field 3 on.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Seconds a process (its main thread) has waited on a run queue for a
// core, from /proc/PID/schedstat; 0 when it is gone.
double runQueueSecondsOf(const QString& pid) {
  QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().simplified().split(' ');
  return fields.size() >= 2 ? fields[1].toDouble() / 1e9 : 0;
}

double statusMb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(static_cast<int>(qstrlen(key))).simplified().split(' ').first().toDouble() / 1024.0;
  return -1;
}

// The heap's free memory back to the system, so that the resident memory
// measured next is what is in use then, not what an earlier set left.
void giveBackMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Processor time of the calling thread, in ms.
double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// How long the loop keeps a 10 ms timer and input waiting: the window's
// input is handled by this loop too. Input comes from another thread, as
// the window's comes from outside, so a loop that is held up keeps it
// waiting; the timer notes how much of each wait the loop spent working
// (the rest it waited for a core).
class InputProbe : public QObject {
 public:
  InputProbe() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      const double now = nowMs(), cpu = threadCpuMs();
      if (FLastTick > 0) {
        timerLate.push_back(now - FLastTick - 10.0);
        timerBusy.push_back(cpu - FLastCpu);
      }
      FLastTick = now;
      FLastCpu = cpu;
    });
    FTimer.start();
    // Input 5..25 ms apart, at no fixed rhythm.
    FSender = std::thread([this] {
      while (!FStop) {
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(5000, 25001)));
        QCoreApplication::postEvent(this, new InputEvent(nowMs()));
      }
    });
  }
  ~InputProbe() override {
    FStop = true;
    FSender.join();
  }
  InputProbe(const InputProbe&) = delete;
  InputProbe& operator=(const InputProbe&) = delete;

  // The 10 ms timer's lateness and the loop's processor time meanwhile,
  // and each input's wait, in ms.
  std::vector<double> timerLate, timerBusy, inputWait;
  void clear() {
    timerLate.clear();
    timerBusy.clear();
    inputWait.clear();
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != kInput) return QObject::event(e);
    inputWait.push_back(nowMs() - static_cast<InputEvent*>(e)->postedAt);
    return true;
  }

 private:
  static inline const auto kInput = static_cast<QEvent::Type>(QEvent::registerEventType());
  struct InputEvent : QEvent {
    explicit InputEvent(double at) : QEvent(kInput), postedAt(at) {}
    double postedAt;
  };

  QTimer FTimer;
  double FLastTick = 0, FLastCpu = 0;
  std::thread FSender;
  std::atomic<bool> FStop{false};
};

// kelvara-drivesim as a child process that stays out of the event loop:
// a QProcess would add its pipes and its exit notifier to every poll of the
// loop, a cost the program polling its lines does not have. Its output is
// read, and its control lines written, only when the bench asks.
class SimProcess {
 public:
  explicit SimProcess(const QStringList& args) : FArgs(args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> strings{KELVARA_DRIVESIM};
    for (const QString& a : args) strings.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&FPid, KELVARA_DRIVESIM, &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    FIn = in[1];
    FOut = out[0];
    if (FPid > 0) path = readLine(5000);
  }
  ~SimProcess() {
    stop();
    if (FIn >= 0) ::close(FIn);
    if (FOut >= 0) ::close(FOut);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // SIGTERM (it removes its links and leaves), SIGKILL when it does not.
  void stop() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    QElapsedTimer t;
    t.start();
    while (::waitpid(FPid, nullptr, WNOHANG) == 0) {
      if (t.elapsed() > 3000) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        break;
      }
      pollfd none{};
      ::poll(&none, 0, 5);  // its exit comes within milliseconds
    }
    FPid = -1;
  }

  // Sends a control line ("silent on") and returns the reply.
  QString control(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    if (FIn < 0 || ::write(FIn, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) return {};
    return readLine(3000);
  }

  // The next line it prints, waiting up to `ms` for it.
  QString readLine(int ms) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      if (const qsizetype eol = FBuffer.indexOf('\n'); eol >= 0) {
        QString line = QString::fromUtf8(FBuffer.left(eol)).trimmed();
        FBuffer.remove(0, eol + 1);
        return line;
      }
      const qint64 left = ms - t.elapsed();
      pollfd p{FOut, POLLIN, 0};
      if (FOut < 0 || left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char buf[256];
      const ssize_t n = ::read(FOut, buf, sizeof buf);
      if (n <= 0) return {};
      FBuffer.append(buf, static_cast<qsizetype>(n));
    }
  }

  const QStringList& arguments() const { return FArgs; }
  pid_t pid() const { return FPid; }
  QString path;  // the first line printed: the (first) line's terminal

 private:
  QStringList FArgs;
  pid_t FPid = -1;
  int FIn = -1, FOut = -1;
  QByteArray FBuffer;
};

enum class Kind { Serial, Tcp };

// The simulators of a set of lines: one process serving every serial line
// (--shared-sim), or one process a line (a TCP line always has its own,
// as a gateway does).
class Simulators {
 public:
  Simulators(Kind kind, bool perLine, int lines, int drives, const QString& folder) {
    QStringList common{QStringLiteral("--line-timing"), QStringLiteral("--baud"), QString::number(kBaud)};
    const auto drivesOf = [drives] {
      QStringList a;
      for (int s = 1; s <= drives; ++s) a << QStringLiteral("--drive") << QStringLiteral("%1:V7111").arg(s);
      return a;
    };
    const auto linkOf = [&folder](int line) { return folder + QStringLiteral("/line%1").arg(line); };
    if (kind == Kind::Serial && !perLine) {
      QStringList args = common;
      for (int l = 1; l <= lines; ++l) args << QStringLiteral("--line") << linkOf(l) << drivesOf();
      FProcs.push_back(std::make_unique<SimProcess>(args));
      paths.push_back(FProcs.back()->path);
      for (int l = 2; l <= lines; ++l) paths.push_back(FProcs.back()->readLine(5000));
      FProcOfLine.assign(static_cast<size_t>(lines), 0);
      return;
    }
    for (int l = 1; l <= lines; ++l) {
      // Over TCP there is no client-side line setting for --baud to be
      // checked against (the drives would hear garbage): the gateway's
      // line gets its baud rate's timing through the control channel.
      QStringList args = common;
      if (kind == Kind::Tcp)
        args = QStringList{QStringLiteral("--line-timing"), QStringLiteral("--tcp"), QStringLiteral("0")};
      else
        args << QStringLiteral("--link") << linkOf(l);
      FProcs.push_back(std::make_unique<SimProcess>(args << drivesOf()));
      paths.push_back(FProcs.back()->path);
      FProcOfLine.push_back(l - 1);
      if (kind == Kind::Tcp && FProcs.back()->control(QStringLiteral("baud %1").arg(kBaud)) != QLatin1String("ok"))
        paths.back().clear();
    }
  }

  bool started() const {
    return std::all_of(paths.begin(), paths.end(),
                       [](const QString& p) { return p.startsWith('/') || p.startsWith(QStringLiteral("tcp://")); });
  }
  double cpuSeconds() const {
    double sum = 0;
    for (const auto& p : FProcs) sum += cpuSecondsOf(p->pid());
    return sum;
  }
  double runQueueSeconds() const {
    double sum = 0;
    for (const auto& p : FProcs) sum += runQueueSecondsOf(QString::number(p->pid()));
    return sum;
  }
  bool ownProcess(int line) const { return FProcs.size() > 1 && line < static_cast<int>(FProcOfLine.size()); }
  // A control line for `line` ("silent on"), to whichever process serves it.
  QString control(int line, const QString& command) {
    SimProcess& p = *FProcs[static_cast<size_t>(FProcOfLine[static_cast<size_t>(line)])];
    return p.control(ownProcess(line) ? command : QStringLiteral("line %1 %2").arg(line + 1).arg(command));
  }
  // The line's own simulator ends: its terminal (and link) goes away.
  void stop(int line) { FProcs[static_cast<size_t>(FProcOfLine[static_cast<size_t>(line)])]->stop(); }
  // ... and starts again, its terminal at the same link.
  void restart(int line) {
    auto& p = FProcs[static_cast<size_t>(FProcOfLine[static_cast<size_t>(line)])];
    const QStringList args = p->arguments();
    p = std::make_unique<SimProcess>(args);
  }

  std::vector<QString> paths;  // the path to open of each line

 private:
  std::vector<std::unique_ptr<SimProcess>> FProcs;
  std::vector<int> FProcOfLine;
};

// One line as the window keeps it, with what the bench counts of it.
class BenchLine {
 public:
  BenchLine(const QString& path, int drives, ParamDatabase& db)
      : comm(CreateSerialPort(path, QString())), link(comm), engine(link), keeper(comm, link), FHeard(drives + 1) {
    comm.serialSettings.portName = path;
    comm.serialSettings.baudRate = kBaud;
    link.setSendMs(200);
    link.setFaseSend(true);
    link.OnPortFailure = [this](const QString& why) { keeper.lineFailed(why); };
    for (int station = 1; station <= drives; ++station) {
      TDeviceClass* d = link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("V7111 %1").arg(station),
                                                                      QString::asprintf("%02X", station)));
      d->setsType(QStringLiteral("V7111"));
      db.LoadParamList(*d);
      comm.QueueCommand(static_cast<uint8_t>(station), 0x03, 0x7000, 12, kFirstCyclicTag);
    }
    link.OnTrace = [this](TraceKind kind, const uint8_t*, int) {
      if (kind == TraceKind::Timeout && FMeasuring) ++FLost;
      if (kind != TraceKind::Frame) return;
      ++answered;
      const size_t station = link.answer().station;
      if (station < FHeard.size() && !FHeard[station]) {
        FHeard[station] = true;
        ++FStations;
      }
      if (!FMeasuring) return;
      const double t = nowMs();
      if (FAnswers == 0) FFirst = t;
      FLast = t;
      ++FAnswers;
    };
    comm.port()->open(comm.serialSettings);
  }
  ~BenchLine() { link.OnTrace = nullptr; }

  bool allHeard() const { return FStations + 1 >= static_cast<int>(FHeard.size()); }
  void startMeasuring() {
    FAnswers = 0;
    FLost = 0;
    FMeasuring = true;
  }
  // Exchanges from the first answer of the measuring time to its last, so
  // that no part-exchange at either end counts.
  struct Tally {
    double exchanges = 0;
    double ms = 0;
    int lost = 0;
    double rate() const { return ms > 0 ? 1000.0 * exchanges / ms : 0; }
    Tally& operator+=(const Tally& o) {
      exchanges += o.exchanges;
      ms += o.ms;
      lost += o.lost;
      return *this;
    }
  };
  Tally stopMeasuring() {
    FMeasuring = false;
    if (FAnswers < 2) return {0, 0, FLost};
    return {static_cast<double>(FAnswers - 1), FLast - FFirst, FLost};
  }

  CommLayer comm;
  TDevList link;
  RequestEngine engine;
  PortKeeper keeper;
  int answered = 0;  // answers since the line was made

 private:
  std::vector<bool> FHeard;
  int FStations = 0;
  bool FMeasuring = false;
  int FAnswers = 0;
  int FLost = 0;
  double FFirst = 0, FLast = 0;
};

using Tally = BenchLine::Tally;

// What a set of lines did over one or more measuring times.
struct Measured {
  std::vector<Tally> lines;
  double benchCpuS = 0, simCpuS = 0, wallS = 0;
  double benchWaitS = 0, simWaitS = 0;  // runnable, waiting for a core
  std::vector<double> timerLate, timerBusy, inputWait;

  double benchCpu() const { return wallS > 0 ? benchCpuS / wallS : 0; }  // cores
  double simCpu() const { return wallS > 0 ? simCpuS / wallS : 0; }
  double benchWait() const { return wallS > 0 ? 1000 * benchWaitS / wallS : 0; }  // ms a second
  double simWait() const { return wallS > 0 ? 1000 * simWaitS / wallS : 0; }
  double rate(int line) const { return lines[static_cast<size_t>(line)].rate(); }
  // The loop's own processor time in the 10 ms timer's longest wait: near
  // the wait itself when the loop was busy, near nothing when the process
  // waited for a core.
  double busyInWorstTimerWait() const {
    if (timerLate.empty()) return -1;
    return timerBusy[static_cast<size_t>(std::max_element(timerLate.begin(), timerLate.end()) - timerLate.begin())];
  }
  Measured& operator+=(const Measured& o) {
    lines.resize(std::max(lines.size(), o.lines.size()));
    for (size_t i = 0; i < o.lines.size(); ++i) lines[i] += o.lines[i];
    benchCpuS += o.benchCpuS;
    simCpuS += o.simCpuS;
    benchWaitS += o.benchWaitS;
    simWaitS += o.simWaitS;
    wallS += o.wallS;
    timerLate.insert(timerLate.end(), o.timerLate.begin(), o.timerLate.end());
    timerBusy.insert(timerBusy.end(), o.timerBusy.begin(), o.timerBusy.end());
    inputWait.insert(inputWait.end(), o.inputWait.begin(), o.inputWait.end());
    return *this;
  }
};

// A set of lines on one event loop, with the keeper ticked once a second
// as the window ticks it.
class LineSet {
 public:
  LineSet(const std::vector<QString>& paths, int drives, ParamDatabase& db) {
    for (const QString& p : paths) lines.push_back(std::make_unique<BenchLine>(p, drives, db));
    QObject::connect(&FKeeperTick, &QTimer::timeout, [this] {
      for (auto& l : lines) l->keeper.tick();
    });
    FKeeperTick.start(1000);
  }

  // Until every drive of every line answered once (false: some did not
  // within the time), then a little more for the polling to run evenly.
  bool warmUp(int timeoutMs = 15000) {
    const auto all = [this] {
      return std::all_of(lines.begin(), lines.end(), [](const auto& l) { return l->allHeard(); });
    };
    runEvents(timeoutMs, all);
    runEvents(300);
    return all();
  }

  // Polls only line `k` (every line when -1): the others' schedulers stop,
  // their ports stay open and quiet. Then a little time to run evenly.
  void pollOnly(int k) {
    for (size_t i = 0; i < lines.size(); ++i) lines[i]->link.setTimeEnable(k < 0 || static_cast<int>(i) == k);
    runEvents(300);
  }

  // Every line's exchanges over `ms`, the processor time meanwhile and the
  // waits of the input probe.
  Measured measure(int ms, const Simulators& sims) {
    InputProbe probe;
    runEvents(50);
    for (auto& l : lines) l->startMeasuring();
    const double cpu0 = cpuSecondsOfSelf(), sim0 = sims.cpuSeconds(), t0 = nowMs();
    const double wait0 = runQueueSecondsOf(QStringLiteral("self")), simWait0 = sims.runQueueSeconds();
    probe.clear();
    runEvents(ms);
    Measured m;
    m.wallS = (nowMs() - t0) / 1000.0;
    m.benchCpuS = cpuSecondsOfSelf() - cpu0;
    m.simCpuS = sims.cpuSeconds() - sim0;
    m.benchWaitS = runQueueSecondsOf(QStringLiteral("self")) - wait0;
    m.simWaitS = sims.runQueueSeconds() - simWait0;
    for (auto& l : lines) m.lines.push_back(l->stopMeasuring());
    m.timerLate = probe.timerLate;
    m.timerBusy = probe.timerBusy;
    m.inputWait = probe.inputWait;
    return m;
  }

  std::vector<std::unique_ptr<BenchLine>> lines;

 private:
  QTimer FKeeperTick;
};

// The table: metric, value, reference, ratio, goal met.
struct Row {
  std::string metric;
  double value;
  double reference;
  std::string goal;  // "" when the row states a fact, not a goal
  bool met;
};
std::vector<Row> gRows;
int gFailures = 0;

void row(const std::string& metric, double value, double reference, const std::string& goal = {}, bool met = true) {
  gRows.push_back({metric, value, reference, goal, met});
}

void noAnswer(const char* what, int line) {
  std::fprintf(stderr, "multi_line_bench: %s: line %d took no answer\n", what, line + 1);
  ++gFailures;
}

std::string lineName(int l) {
  return "line " + std::to_string(l + 1);
}

struct Options {
  int ms = 3000;  // measuring time of one figure, spread over kRounds turns
  bool perLine = true;
  bool tcp = true;
  int maxLines = 64;
  bool coresOnly = false;  // only the processor time of 1..maxLines lines
};

// The figures set side by side are measured in turns, a part of each in
// every round, so that a change of the machine's load meanwhile (other
// builds on it) weighs on both sides alike.
constexpr int kRounds = 3;

// 4 lines each alone and all together, with the input probe; then line 4
// silent and line 4 unplugged beside all 4 healthy.
void severalLines(const Options& o, ParamDatabase& db, const QString& folder) {
  Simulators sims(Kind::Serial, o.perLine, kLines, kDrivesPerLine, folder);
  if (!sims.started()) {
    std::fprintf(stderr, "multi_line_bench: the simulator did not start\n");
    ++gFailures;
    return;
  }
  LineSet all(sims.paths, kDrivesPerLine, db);
  if (!all.warmUp()) std::fprintf(stderr, "multi_line_bench: not every drive answered before the measuring\n");
  const int slice = std::max(200, o.ms / kRounds);
  std::vector<Tally> alone(kLines);
  Measured together;
  for (int r = 0; r < kRounds; ++r) {
    for (int l = 0; l < kLines; ++l) {
      all.pollOnly(l);
      alone[static_cast<size_t>(l)] += all.measure(slice, sims).lines[static_cast<size_t>(l)];
    }
    all.pollOnly(-1);
    together += all.measure(slice, sims);
  }
  for (int l = 0; l < kLines; ++l) {
    const double a = alone[static_cast<size_t>(l)].rate(), t = together.rate(l);
    row(lineName(l) + ": exchanges/s together (ref: alone)", t, a, ">= 0.95", a > 0 && t / a >= 0.95);
    if (a <= 0) noAnswer("alone", l);
    if (t <= 0) noAnswer("together", l);
  }
  row("4 lines: polling process CPU, cores", together.benchCpu(), 1);
  row("4 lines: simulators' CPU, cores", together.simCpu(), 1);
  row("4 lines: polling process waited for a core, ms/s", together.benchWait(), 0);
  row("4 lines: simulators waited for a core, ms/s", together.simWait(), 0);
  const auto worst = [](const std::vector<double>& v) { return percentile(v, 1.0); };
  const auto p99 = [](const std::vector<double>& v) { return percentile(v, 0.99); };
  row("4 lines: 10 ms timer late, worst ms", worst(together.timerLate), 50, "<= 50 ms",
      worst(together.timerLate) <= 50);
  row("  the loop's own work in that wait, ms", together.busyInWorstTimerWait(), 0);
  row("4 lines: 10 ms timer late, p99 ms", p99(together.timerLate), 50, "<= 50 ms", p99(together.timerLate) <= 50);
  row("4 lines: input waited, worst ms", worst(together.inputWait), 50, "<= 50 ms", worst(together.inputWait) <= 50);
  row("4 lines: input waited, p99 ms", p99(together.inputWait), 50, "<= 50 ms", p99(together.inputWait) <= 50);

  // What a failing line 4 costs the others, in turns with all 4 healthy:
  // a silent bus (every request of line 4 times out), then its terminal
  // gone as an unplugged adapter: the port fails and the keeper tries the
  // path every second. With a simulator a line, that one ends and is
  // started again (plugged back in); a shared simulator keeps the
  // terminal, so the port is pointed at a path that is not there and
  // failed as the window fails it, then pointed back.
  const int failing = kLines - 1;
  BenchLine& l4 = *all.lines[static_cast<size_t>(failing)];
  Measured healthy, silent, unplugged;
  int tries = 0;
  bool kept = true, back = true;
  for (int r = 0; r < kRounds; ++r) {
    healthy += all.measure(slice, sims);
    sims.control(failing, QStringLiteral("silent on"));
    runEvents(500);
    silent += all.measure(slice, sims);
    sims.control(failing, QStringLiteral("silent off"));
    if (sims.ownProcess(failing)) {
      sims.stop(failing);
    } else {
      l4.comm.port()->close();
      l4.comm.serialSettings.portName = folder + QStringLiteral("/unplugged");
      l4.keeper.lineFailed(QStringLiteral("the adapter was unplugged"));
    }
    runEvents(1500);  // the failure is told and the keeper has tried once
    unplugged += all.measure(slice, sims);
    tries += l4.keeper.tries();
    kept = kept && l4.keeper.keeping();
    if (sims.ownProcess(failing))
      sims.restart(failing);
    else
      l4.comm.serialSettings.portName = sims.paths[static_cast<size_t>(failing)];
    const int before = l4.answered;
    runEvents(5000, [&] { return !l4.keeper.keeping() && l4.answered > before; });
    back = back && l4.answered > before;
    runEvents(300);
  }
  const auto cost = [&](const std::string& what, const Measured& m) {
    for (int l = 0; l < failing; ++l) {
      const double h = healthy.rate(l), r = m.rate(l);
      row(lineName(l) + ": exchanges/s, line 4 " + what + " (ref: healthy)", r, h, "cost < 2 %",
          h > 0 && 100.0 * (1.0 - r / h) < 2);
      if (r <= 0) noAnswer(what.c_str(), l);
    }
  };
  cost("silent", silent);
  row("line 4 silent: its timeouts/s", silent.lines[static_cast<size_t>(failing)].lost / silent.wallS, 0);
  cost("unplugged", unplugged);
  row("line 4 unplugged: keeper's tries", tries, 0, "kept, back when plugged in", kept && back);
}

// Resident memory of the polling process with 4 lines of 60 drives; run
// first, so that nothing the other measurements built is counted.
void residentMemory(const Options& o, ParamDatabase& db, const QString& folder) {
  const double before = statusMb("VmRSS:");
  Simulators sims(Kind::Serial, o.perLine, kLines, kRssDrivesPerLine, folder + QStringLiteral("/rss"));
  if (!sims.started()) {
    ++gFailures;
    return;
  }
  LineSet set(sims.paths, kRssDrivesPerLine, db);
  set.warmUp(30000);
  const Measured m = set.measure(std::min(o.ms, 2000), sims);
  for (int l = 0; l < kLines; ++l)
    if (m.rate(l) <= 0) noAnswer("4 x 60 drives", l);
  const double rss = statusMb("VmRSS:"), peak = statusMb("VmHWM:");
  row("4 x 60 drives polling: VmRSS MB", rss, 100, "<= 100 MB", rss <= 100);
  row("4 x 60 drives polling: VmHWM (peak) MB", peak, 100, "<= 100 MB", peak <= 100);
  row("  of it before the lines were made, MB", before, 0);
}

struct CoreRow {
  Kind kind;
  int lines;
  double benchCpu, simCpu, benchWait, simWait, meanRate, minRate, timerWorst, timerBusy, inputWorst, rssMb;
};

std::vector<CoreRow> linesPerCore(const Options& o, Kind kind, ParamDatabase& db, const QString& folder) {
  std::vector<CoreRow> out;
  for (int n : {1, 2, 4, 8, 16, 20, 32, 64, 96, 128, 192, 256}) {
    if (n > o.maxLines) break;
    giveBackMemory();  // what the set before held: the row's memory is this set's
    const QString sub = folder + QStringLiteral("/core%1%2").arg(kind == Kind::Tcp ? "tcp" : "rtu").arg(n);
    QDir().mkpath(sub);
    Simulators sims(kind, o.perLine, n, kDrivesPerLine, sub);
    if (!sims.started()) {
      std::fprintf(stderr, "multi_line_bench: the simulators for %d lines did not start\n", n);
      ++gFailures;
      break;
    }
    LineSet set(sims.paths, kDrivesPerLine, db);
    set.warmUp();
    const Measured m = set.measure(o.ms, sims);
    std::vector<double> rates;
    for (int l = 0; l < n; ++l) {
      rates.push_back(m.rate(l));
      if (m.rate(l) <= 0) noAnswer(kind == Kind::Tcp ? "lines per core, TCP" : "lines per core", l);
    }
    out.push_back({kind, n, m.benchCpu(), m.simCpu(), m.benchWait(), m.simWait(),
                   std::accumulate(rates.begin(), rates.end(), 0.0) / n, *std::min_element(rates.begin(), rates.end()),
                   percentile(m.timerLate, 1.0), m.busyInWorstTimerWait(), percentile(m.inputWait, 1.0),
                   statusMb("VmRSS:")});
  }
  return out;
}

void printCores(const std::vector<CoreRow>& rows) {
  if (rows.empty()) return;
  std::printf("\nlines of %d drives at %d baud, fast send: processor time per wall second (1.00 = one core busy)\n",
              kDrivesPerLine, kBaud);
  std::printf("%-6s %5s  %9s  %9s  %8s  %8s  %11s  %10s  %10s  %9s  %10s  %8s\n", "kind", "lines", "bench CPU",
              "sims' CPU", "bench rq", "sims' rq", "exch/s/line", "worst line", "timer late", "its work", "input wait",
              "VmRSS MB");
  for (const CoreRow& r : rows)
    std::printf("%-6s %5d  %9.3f  %9.3f  %8.1f  %8.1f  %11.1f  %10.1f  %10.1f  %9.1f  %10.1f  %8.1f\n",
                r.kind == Kind::Tcp ? "tcp" : "serial", r.lines, r.benchCpu, r.simCpu, r.benchWait, r.simWait,
                r.meanRate, r.minRate, r.timerWorst, r.timerBusy, r.inputWorst, r.rssMb);
  std::printf(
      "  (CPU in cores; rq: ms a second spent runnable, waiting for a core; timer late and input wait:\n"
      "  the worst, ms; its work: the loop's own processor time in the timer's worst wait)\n");
  // The processor time a line adds: a straight line fitted through the
  // sets whose lines all kept their pace (least squares), and how many lines
  // that makes a core. A set that fell behind measures the machine, full.
  const double pace = rows.front().meanRate;
  const char* kind = rows.front().kind == Kind::Tcp ? "tcp" : "serial";
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, rate = 0;
  int largest = 0, behind = 0;
  for (const CoreRow& r : rows) {
    if (r.minRate < 0.95 * pace) {
      if (behind == 0) behind = r.lines;
      continue;
    }
    n += 1;
    sx += r.lines;
    sy += r.benchCpu;
    sxx += static_cast<double>(r.lines) * r.lines;
    sxy += r.lines * r.benchCpu;
    rate += r.meanRate * r.lines;
    largest = r.lines;
  }
  if (n >= 2 && n * sxx - sx * sx > 0) {
    const double perLine = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double fixed = (sy - perLine * sx) / n;
    std::printf(
        "  %s: %.4f cores a line + %.3f fixed, fitted over the sets up to %d lines that kept >= 95%% of\n"
        "  one line's pace (%.0f exchanges per processor second) -> about %.0f such lines before the\n"
        "  polling takes a core\n",
        kind, perLine, fixed, largest, rate / sy, perLine > 0 ? (1.0 - fixed) / perLine : 0.0);
  }
  if (behind > 0) std::printf("  %s: with %d lines some line fell below 95%% of one line's pace\n", kind, behind);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gClock.start();
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
      o.ms = std::max(1, args[++i].toInt()) * 1000;
    else if (args[i] == QLatin1String("--sim-per-line"))
      o.perLine = true;
    else if (args[i] == QLatin1String("--shared-sim"))
      o.perLine = false;
    else if (args[i] == QLatin1String("--no-tcp"))
      o.tcp = false;
    else if (args[i] == QLatin1String("--cores-only"))
      o.coresOnly = true;
    else if (args[i] == QLatin1String("--max-lines") && i + 1 < args.size())
      o.maxLines = std::max(1, args[++i].toInt());
    else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  RegisterNetworkPorts();
  MessageList messages;
  ParamDatabase db(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  if (!db.ISConnect()) {
    std::fprintf(stderr, "multi_line_bench: no parameter database at %s\n", KELVARA_SHIPPED_DB);
    return 1;
  }
  QTemporaryDir dir;
  const QString folder = dir.path();
  QDir().mkpath(folder + QStringLiteral("/rss"));
  std::printf("multi_line_bench: %d baud, fast send, V7111 drives, %s, %d s a measurement\n", kBaud,
              o.perLine ? "a simulator process a line" : "one simulator process for every serial line", o.ms / 1000);
  std::fflush(stdout);

  if (!o.coresOnly) {
    residentMemory(o, db, folder);
    severalLines(o, db, folder);
  }
  std::vector<CoreRow> cores = linesPerCore(o, Kind::Serial, db, folder);
  std::vector<CoreRow> tcp;
  if (o.tcp) tcp = linesPerCore(o, Kind::Tcp, db, folder);

  std::printf("\n%-56s %10s %10s %7s  %s\n", "metric", "value", "reference", "ratio", "goal met");
  for (const Row& r : gRows) {
    const std::string ratio = r.reference > 0 ? QString::number(r.value / r.reference, 'f', 3).toStdString() : "-";
    const std::string goal = r.goal.empty() ? "-" : (r.met ? "yes (" : "NO (") + r.goal + ")";
    std::printf("%-56s %10.2f %10.2f %7s  %s\n", r.metric.c_str(), r.value, r.reference, ratio.c_str(), goal.c_str());
  }
  printCores(cores);
  printCores(tcp);
  return gFailures == 0 ? 0 : 1;
}
