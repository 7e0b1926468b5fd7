// The link and kelvara-cli over a pseudo-terminal against the simulator
// process with injected line faults: late answers, late refusals, noise, a
// port that goes away. Values stay their own registers', commands go out
// once, and a failing port ends a run at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/SerialPortQt.h"
#include "link/ValueFormat.h"
#include "support/drivesim_process.h"

using namespace kelvara;
using kelvara::test::DriveSim;

namespace {

void spinFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool spinUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

QStringList v7111() {
  return {QStringLiteral("--drive"), QStringLiteral("1:V7111")};
}

// The program's link polling a stopped, healthy V7111 as the installation
// does (its monitor block, state and fault), watching every value it shows.
class FaultyPty : public ::testing::Test {
 protected:
  virtual QStringList simArgs() const { return v7111(); }
  void SetUp() override {
    simProcess = std::make_unique<DriveSim>(simArgs());
    ASSERT_TRUE(sim().path.startsWith('/')) << "simulator did not start";
    comm = std::make_unique<CommLayer>(std::make_unique<SerialPortQt>());
    SerialSettings s;
    s.portName = sim().path;
    ASSERT_TRUE(comm->port()->open(s)) << comm->port()->errorString().toStdString();
    link = std::make_unique<TDevList>(*comm);
    link->setSendMs(50);
    drive = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("V7111"), QStringLiteral("01")));
    link->OnSendEvent = [this](const std::array<uint8_t, 256>& b) {
      sent.push_back(static_cast<uint16_t>(b[2] << 8 | b[3]));
    };
    link->OnReceiveMainEvent = [this](TDeviceClass*, uint16_t) {
      const uint16_t state = drive->getvLVal(0x3000), fault = drive->getvLVal(0x8000);
      if ((state == 3 || state == kNoValue) && (fault == 0 || fault == kNoValue)) return;
      if (wrongShows++ == 0) firstWrong = QStringLiteral("state %1, fault %2").arg(state).arg(fault).toStdString();
    };
  }
  void poll() {
    comm->QueueCommand(1, 0x03, 0x7000, 12, 89);
    comm->QueueCommand(1, 0x03, 0x3000, 1, 89);
    comm->QueueCommand(1, 0x03, 0x8000, 1, 89);
  }
  int countSent(uint16_t reg) const { return static_cast<int>(std::count(sent.begin(), sent.end(), reg)); }
  bool hasMessage(const QString& prefix) const {
    for (int i = 0; i < comm->messages.Count(); ++i)
      if (comm->messages.GetMessage(i)->sName.startsWith(prefix)) return true;
    return false;
  }

  DriveSim& sim() { return *simProcess; }

  std::unique_ptr<DriveSim> simProcess;
  std::unique_ptr<CommLayer> comm;
  std::unique_ptr<TDevList> link;
  TDeviceClass* drive = nullptr;
  std::vector<uint16_t> sent;  // register of every request written
  int wrongShows = 0;
  std::string firstWrong;
};

}  // namespace

// The line of a real installation: 9600 baud, each answer taking its time.
class FaultyTimedPty : public FaultyPty {
 protected:
  QStringList simArgs() const override {
    return v7111() << QStringLiteral("--line-timing") << QStringLiteral("--baud") << QStringLiteral("9600");
  }
};

TEST_F(FaultyTimedPty, FastSendRecoversFromABurstOfLateAnswers) {
  link->setSendMs(80);
  link->setFaseSend(true);
  poll();
  ASSERT_TRUE(spinUntil([&] { return comm->counters().goodFrame > 20; }, 5000));
  ASSERT_EQ(sim().control(QStringLiteral("late 120")), QStringLiteral("ok"));
  spinFor(150);
  ASSERT_EQ(sim().control(QStringLiteral("late 0")), QStringLiteral("ok"));
  spinFor(500);  // healthy again
  const size_t before = sent.size();
  const uint16_t goodBefore = comm->counters().goodFrame, lostBefore = comm->counters().timeout;
  spinFor(1500);
  const int requests = static_cast<int>(sent.size() - before);
  const int answers = comm->counters().goodFrame - goodBefore;
  const int lost = comm->counters().timeout - lostBefore;  // only on a loaded machine
  EXPECT_GT(answers, 15);
  EXPECT_LE(lost, 2);
  EXPECT_LE(requests, answers + lost + 1) << "requests are sent twice after the burst";
  EXPECT_EQ(wrongShows, 0) << firstWrong;
  EXPECT_EQ(drive->getvLVal(0x8000), 0);
}

TEST_F(FaultyPty, LateAnswersNeverShowAsAnotherRegistersValue) {
  link->setSendMs(150);
  poll();
  ASSERT_TRUE(spinUntil([&] { return drive->getvLVal(0x8000) == 0; }, 5000));
  // Late by less than two periods of 150 ms, then on time, and again: each
  // phase lasts until it has shown itself (answers lost, answers taken),
  // however busy the machine.
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(sim().control(QStringLiteral("late 210")), QStringLiteral("ok"));
    const uint16_t lost = comm->counters().timeout;
    ASSERT_TRUE(spinUntil([&] { return uint16_t(comm->counters().timeout - lost) >= 2; }, 10000)) << round;
    ASSERT_EQ(sim().control(QStringLiteral("late 10")), QStringLiteral("ok"));
    const uint16_t good = comm->counters().goodFrame;
    ASSERT_TRUE(spinUntil([&] { return uint16_t(comm->counters().goodFrame - good) >= 3; }, 10000)) << round;
  }
  EXPECT_EQ(wrongShows, 0) << firstWrong;
  EXPECT_GT(comm->counters().timeout, 4);  // both happened: late answers and answers in time
  EXPECT_GT(comm->counters().goodFrame, 8);
  EXPECT_TRUE(hasMessage(QStringLiteral("Late")));
  EXPECT_EQ(drive->getvLVal(0x3000), 3);
  EXPECT_EQ(drive->getvLVal(0x8000), 0);
}

// A command times out and its refusal comes while later commands are due:
// each command goes out once and none is retired by another's answer.
TEST_F(FaultyPty, LateRefusalRetiresNoOtherCommand) {
  ASSERT_TRUE(spinUntil([&] { return !link->settling(); }, 2000));
  const uint16_t lostBefore = comm->counters().timeout;
  ASSERT_EQ(sim().control(QStringLiteral("late 70")), QStringLiteral("ok"));
  comm->QueueCommand(1, 0x06, 0x3000, 1, 0);  // A: read-only, refused 70 ms later
  ASSERT_TRUE(spinUntil([&] { return countSent(0x3000) == 1; }, 2000));
  ASSERT_EQ(sim().control(QStringLiteral("late 0")), QStringLiteral("ok"));
  comm->QueueCommand(1, 0x06, 0xF011, 11, 0);  // B
  comm->QueueCommand(1, 0x03, 0xF002, 1, 0);   // C
  comm->QueueCommand(1, 0x06, 0xF012, 12, 0);  // D
  ASSERT_TRUE(spinUntil([&] { return comm->queuedCommands().empty(); }, 5000));
  spinFor(200);
  EXPECT_EQ(countSent(0x3000), 1);
  EXPECT_EQ(countSent(0xF011), 1);
  EXPECT_EQ(countSent(0xF002), 1) << "C was retired without being sent";
  EXPECT_EQ(countSent(0xF012), 1);
  // C's value is C's own answer; on a machine too busy to answer C in time
  // it is lost (and counted), never taken from another answer.
  if (comm->counters().timeout - lostBefore == 1)
    EXPECT_EQ(drive->getvLVal(0xF002), 2);
  else
    EXPECT_TRUE(drive->getvLVal(0xF002) == 2 || drive->getvLVal(0xF002) == kNoValue);
  comm->QueueCommand(1, 0x03, 0xF011, 2, 0);
  ASSERT_TRUE(spinUntil([&] { return drive->getvLVal(0xF012) != kNoValue; }, 3000));
  EXPECT_EQ(drive->getvLVal(0xF011), 11);
  EXPECT_EQ(drive->getvLVal(0xF012), 12);
}

TEST_F(FaultyPty, NoiseBeforeEveryAnswerCostsNoAnswer) {
  link->setSendMs(200);
  link->setFaseSend(true);
  poll();
  ASSERT_TRUE(spinUntil([&] { return comm->counters().goodFrame > 5; }, 5000));
  ASSERT_EQ(sim().control(QStringLiteral("garbage 3")), QStringLiteral("ok"));
  spinFor(100);
  const uint16_t good = comm->counters().goodFrame, lostBefore = comm->counters().timeout;
  const size_t before = sent.size();
  spinFor(1000);
  const int answers = comm->counters().goodFrame - good;
  const int lost = comm->counters().timeout - lostBefore;
  EXPECT_GT(answers, 50);
  EXPECT_LE(lost, 1);  // none, but for a machine too busy to read in 200 ms
  EXPECT_LE(static_cast<int>(sent.size() - before), answers + lost + 1);
  EXPECT_TRUE(hasMessage(QStringLiteral("Noise")));
  EXPECT_EQ(wrongShows, 0) << firstWrong;
}

TEST(SimControl, NoiseIsCappedAsOnTheCommandLine) {
  DriveSim sim(v7111());
  ASSERT_TRUE(sim.path.startsWith('/'));
  EXPECT_TRUE(sim.control(QStringLiteral("garbage 2000000000")).startsWith(QStringLiteral("error:")));
  EXPECT_EQ(sim.control(QStringLiteral("garbage 64")), QStringLiteral("ok"));
  EXPECT_EQ(sim.proc.state(), QProcess::Running);
}

namespace {

struct Cli {
  QProcess p;
  void start(const QStringList& args) { p.start(QStringLiteral(KELVARA_CLI), args); }
  // The exit code, or -1 when the run has not ended within `ms`.
  int wait(int ms) {
    if (!p.waitForFinished(ms)) {
      p.kill();
      p.waitForFinished(1000);
      return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  }
  QString out() { return QString::fromUtf8(p.readAllStandardOutput()); }
  QString err() { return QString::fromUtf8(p.readAllStandardError()); }
};

// Bytes waiting on the line for whoever reads the port next: the simulator
// keeps its side open, so an answer written after its client left stays.
int bytesWaiting(const QString& port) {
  const int fd = ::open(port.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) n = -1;
  ::close(fd);
  return n;
}

// Bytes the process has read so far, from its I/O counters: the simulator
// reads nothing but requests and control lines.
long long bytesRead(qint64 pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace

// A late answer to one run waits in the port when the next run opens it.
TEST(CliOnFaultyPty, AnswerLeftFromAnEarlierRunIsNotTaken) {
  // Late enough that the first run has surely let go of the port.
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--late"), QStringLiteral("500")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  Cli first;
  first.start({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x8000"),
               QStringLiteral("--period-ms"), QStringLiteral("30")});
  EXPECT_EQ(first.wait(5000), 1) << first.err().toStdString();
  // Its answer (fault 0: a read of one register, 7 bytes) waits on the line.
  ASSERT_TRUE(spinUntil([&] { return bytesWaiting(sim.path) >= 7; }, 5000)) << "the late answer never came";
  ASSERT_EQ(sim.control(QStringLiteral("late 0")), QStringLiteral("ok"));
  Cli second;
  second.start({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x3000"),
                QStringLiteral("--period-ms"), QStringLiteral("300")});
  EXPECT_EQ(second.wait(5000), 0) << second.err().toStdString();
  EXPECT_EQ(second.out(), QStringLiteral("0x3000 3\n"));
}

// The simulator goes away in the middle of a run: the run ends at once.
TEST(CliOnFaultyPty, PortThatGoesAwayEndsARead) {
  struct Case {
    const char* what;
    QStringList simArgs;
    QStringList cliArgs;
  };
  const Case cases[] = {
      {"read with retries on a silent line",
       v7111() << QStringLiteral("--silent"),
       {QStringLiteral("read"), QString(), QStringLiteral("1"), QStringLiteral("0xF002"), QStringLiteral("--retries"),
        QStringLiteral("50"), QStringLiteral("--period-ms"), QStringLiteral("100")}},
  };
  for (const Case& c : cases) {
    DriveSim sim(c.simArgs);
    ASSERT_TRUE(sim.path.startsWith('/'));
    QStringList args = c.cliArgs;
    args[1] = sim.path;
    const long long readBefore = bytesRead(sim.proc.processId());
    ASSERT_GE(readBefore, 0) << "no I/O counters for the simulator";
    Cli cli;
    cli.start(args);
    // The run is under way once its first request (8 bytes) has reached the line.
    ASSERT_TRUE(spinUntil([&] { return bytesRead(sim.proc.processId()) >= readBefore + 8; }, 5000)) << c.what;
    sim.stop();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(cli.wait(4000), 1) << c.what;
    EXPECT_LT(t.elapsed(), 3000) << c.what;
    const QString err = cli.err();
    // In the installation's language: the read lost with its port, or the
    // port's failure.
    EXPECT_TRUE(err.startsWith(QStringLiteral("kelvara-cli: ")) &&
                (err.contains(QStringLiteral("等待应答时串口断开了")) || err.contains(QStringLiteral("串口出错："))))
        << c.what << ": " << err.toStdString();
  }
}

// A poll keeps its line instead: the failure is said at once, then each
// try to open the port again, a second apart; in a Chinese installation
// all of it in Chinese, the system's text beside its translation.
TEST(CliOnFaultyPty, APollWhosePortGoesAwaySaysItAndTriesAgain) {
  // Polled through a link of its own: the pseudo-terminal's number is free
  // for another test's line once the simulator is gone, its link is not.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString port = dir.filePath(QStringLiteral("ttyGone"));
  DriveSim sim(v7111() << QStringLiteral("--link") << port);
  ASSERT_EQ(sim.path, port);
  Cli cli;
  cli.start({QStringLiteral("poll"), port, QStringLiteral("1"), QStringLiteral("0xF002"), QStringLiteral("--times"),
             QStringLiteral("200"), QStringLiteral("--period-ms"), QStringLiteral("50")});
  // The port goes away once the poll has had an answer, however slow its start.
  QString out;
  QElapsedTimer t;
  t.start();
  while (out.isEmpty() && t.elapsed() < 8000) {
    cli.p.waitForReadyRead(100);
    out += cli.out();
  }
  sim.stop();
  QFile::remove(port);
  QString err;
  t.restart();
  while (!err.contains(QStringLiteral(" 第 2 次重试：")) && t.elapsed() < 8000) {
    cli.p.waitForReadyRead(100);
    err += cli.err();
  }
  // The port's failure in words, the system's text beside; the read out
  // when it went is lost with it, never a timeout of the seconds it was
  // gone (a period the simulator left unanswered as it went is one period).
  EXPECT_TRUE(err.contains(QStringLiteral("等待应答时串口断开了")) ||
              err.contains(QStringLiteral("串口出错：输入输出错误（适配器被拔出了？）（Input/output error）")))
      << err.toStdString();
  static const QRegularExpression waited(QStringLiteral("在 (\\d+) ms 内没有应答"));
  for (auto it = waited.globalMatch(err); it.hasNext();) {
    EXPECT_LE(it.next().captured(1).toInt(), 100) << err.toStdString();
  }
  EXPECT_TRUE(err.contains(
      QStringLiteral(" 第 1 次重试：端口不存在（适配器没有插上，或端口名写错了）（No such file or directory）")))
      << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral(" 第 2 次重试："))) << err.toStdString();
  for (const char* english : {" try ", " failed", " lost", "check "})
    EXPECT_FALSE(err.contains(QLatin1String(english))) << err.toStdString();
  EXPECT_FALSE(out.isEmpty());
  cli.p.terminate();
  cli.wait(3000);
}

TEST(CliOnFaultyPty, PollReportsARefusalAsReadDoes) {
  DriveSim sim(v7111());
  ASSERT_TRUE(sim.path.startsWith('/'));
  Cli cli;
  cli.start({QStringLiteral("poll"), sim.path, QStringLiteral("1"), QStringLiteral("0x4000"), QStringLiteral("--times"),
             QStringLiteral("2"), QStringLiteral("--period-ms"), QStringLiteral("50"), QStringLiteral("--english")});
  EXPECT_EQ(cli.wait(5000), 1);
  QStringList lines = cli.err().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << cli.err().toStdString();
  EXPECT_EQ(lines.takeLast(), QStringLiteral("kelvara-cli: 2 of 2 periods brought no answer"));
  for (const QString& l : lines)
    EXPECT_TRUE(l.contains(QStringLiteral(" station 1 refused the read of 0x4000: exception 2 (illegal data address)")))
        << l.toStdString();
  EXPECT_TRUE(cli.out().isEmpty());
}

TEST(CliOnFaultyPty, PollRecoversEveryAnswerFromNoise) {
  DriveSim sim(
      {QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--garbage"), QStringLiteral("3")});
  ASSERT_TRUE(sim.path.startsWith('/'));
  Cli cli;
  cli.start({QStringLiteral("poll"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002"), QStringLiteral("--times"),
             QStringLiteral("25"), QStringLiteral("--period-ms"), QStringLiteral("30"), QStringLiteral("--fast")});
  EXPECT_EQ(cli.wait(10000), 0);
  EXPECT_EQ(cli.out().count(QStringLiteral(" 0xF002=2\n")), 25) << cli.err().toStdString();
}

// What reached a real port (a pseudo-terminal here) but was not read by the
// program yet is dropped by draining: the system's buffer, whatever Qt has
// taken from it, and nothing is handed on afterwards.
TEST(RealPort, DrainingDropsWhatWaitsInTheSystem) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(master, &raw), 0);
  ::cfmakeraw(&raw);
  ::tcsetattr(master, TCSANOW, &raw);
  SerialPortQt port;
  SerialSettings s;
  s.portName = QString::fromLocal8Bit(::ptsname(master));
  ASSERT_TRUE(port.open(s)) << port.errorString().toStdString();
  int delivered = 0;
  port.onDataArrived = [&](const uint8_t*, uint16_t n) { delivered += n; };
  const uint8_t late[] = {0x01, 0x03, 0x02, 0x00, 0x03, 0xF8, 0x45};
  ASSERT_EQ(::write(master, late, sizeof late), static_cast<ssize_t>(sizeof late));
  // The event loop does not turn meanwhile: the bytes wait in the system.
  int drained = 0;
  QElapsedTimer t;
  t.start();
  while (drained < 7 && t.elapsed() < 2000) drained += port.drainInput();
  EXPECT_EQ(drained, 7);
  spinFor(100);
  EXPECT_EQ(delivered, 0);
  // The port still reads what comes after.
  ASSERT_EQ(::write(master, late, sizeof late), static_cast<ssize_t>(sizeof late));
  EXPECT_TRUE(spinUntil([&] { return delivered == 7; }, 2000));
  port.close();
  ::close(master);
}
