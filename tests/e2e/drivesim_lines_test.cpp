// kelvara-drivesim serving several lines from one process: each line on its
// own pseudo-terminal with its own drives (station numbers repeat from line
// to line), its own faults and timing, and an installation's lines each
// on a terminal of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "device/DeviceListFile.h"
#include "support/drivesim_process.h"
#include "support/frames.h"
#include "support/shipped_home.h"

using namespace kelvara;
using kelvara::test::DriveSim;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

namespace {

// The client's end of one of the simulator's terminals, raw.
class Terminal {
 public:
  explicit Terminal(const QString& path) {
    FFd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (FFd >= 0 && ::tcgetattr(FFd, &t) == 0) {
      ::cfmakeraw(&t);
      ::cfsetspeed(&t, B9600);
      ::tcsetattr(FFd, TCSANOW, &t);
    }
  }
  ~Terminal() {
    if (FFd >= 0) ::close(FFd);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool isOpen() const { return FFd >= 0; }
  bool send(const std::vector<uint8_t>& body) { return write(withCrc(body)); }
  bool write(const std::vector<uint8_t>& bytes) {
    return ::write(FFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  ssize_t writeSome(const uint8_t* data, std::size_t count) { return ::write(FFd, data, count); }
  bool waitWritable(int ms) {
    pollfd p{FFd, POLLOUT, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  // What arrives until `count` bytes are in or `ms` have passed (0: what
  // is there now).
  std::vector<uint8_t> receive(std::size_t count, int ms = 3000) {
    return receiveUntil([count](const std::vector<uint8_t>& got) { return got.size() >= count; }, ms, count);
  }
  // What arrives until it ends with `tail` or `ms` have passed.
  std::vector<uint8_t> receiveEndingWith(const std::vector<uint8_t>& tail, int ms = 3000) {
    return receiveUntil(
        [&tail](const std::vector<uint8_t>& got) {
          return got.size() >= tail.size() && std::equal(tail.begin(), tail.end(), got.end() - tail.size());
        },
        ms, 4096);
  }

 private:
  std::vector<uint8_t> receiveUntil(const std::function<bool(const std::vector<uint8_t>&)>& done, int ms,
                                    std::size_t most) {
    std::vector<uint8_t> got;
    QElapsedTimer t;
    t.start();
    while (!done(got) && got.size() < most) {
      const int left = std::max<int>(0, ms - static_cast<int>(t.elapsed()));
      pollfd p{FFd, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) {
        if (left == 0) break;
        continue;
      }
      uint8_t buf[256];
      const ssize_t n = ::read(FFd, buf, std::min(sizeof buf, most - got.size()));
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  int FFd = -1;
};

std::vector<uint8_t> readRequest(uint8_t station, uint16_t reg) {
  return {station, 0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0x00, 0x01};
}
std::vector<uint8_t> readAnswer(uint8_t station, uint16_t value) {
  return withCrc({station, 0x03, 0x02, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// The value of one register of the drive at `station` on `line`, or -1.
int readRegister(Terminal& line, uint8_t station, uint16_t reg) {
  if (!line.send(readRequest(station, reg))) return -1;
  const std::vector<uint8_t> a = line.receive(7);
  if (a.size() != 7 || withCrc({a.begin(), a.end() - 2}) != a) return -1;
  return a[3] << 8 | a[4];
}

constexpr uint16_t kExtra = 0x1234;  // a writable register every drive has (--reg)

// Two lines of one simulator process, each with a V7111 at station 1.
class TwoLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    sim = std::make_unique<DriveSim>(QStringList{
        QStringLiteral("--db"), QStringLiteral(KELVARA_SHIPPED_DB), QStringLiteral("--reg"), QStringLiteral("0x1234=5"),
        QStringLiteral("--line"), pathA(), QStringLiteral("--drive"), QStringLiteral("1:V7111"),
        QStringLiteral("--line"), pathB(), QStringLiteral("--drive"), QStringLiteral("1:V7111")});
    ASSERT_EQ(sim->path, pathA()) << sim->proc.readAllStandardError().toStdString();
    ASSERT_EQ(sim->readLine(3000), pathB());
    a = std::make_unique<Terminal>(pathA());
    b = std::make_unique<Terminal>(pathB());
    ASSERT_TRUE(a->isOpen() && b->isOpen());
  }
  QString pathA() const { return dir.filePath(QStringLiteral("ttyA")); }
  QString pathB() const { return dir.filePath(QStringLiteral("ttyB")); }

  QTemporaryDir dir;
  std::unique_ptr<DriveSim> sim;
  std::unique_ptr<Terminal> a, b;
};

}  // namespace

TEST_F(TwoLines, EachLineIsAnsweredByItsOwnDrive) {
  EXPECT_EQ(readRegister(*a, 1, kExtra), 5);
  EXPECT_EQ(readRegister(*b, 1, kExtra), 5);
  // A write on line 1 reaches line 1's station 1 only.
  ASSERT_TRUE(a->send({0x01, 0x06, 0x12, 0x34, 0x00, 0x2A}));
  EXPECT_EQ(hexOf(a->receive(8)), hexOf(withCrc({0x01, 0x06, 0x12, 0x34, 0x00, 0x2A})));
  EXPECT_EQ(readRegister(*a, 1, kExtra), 42);
  EXPECT_EQ(readRegister(*b, 1, kExtra), 5);

  // Controls name their line; a trip on line 2 shows on line 2 only.
  EXPECT_EQ(sim->control(QStringLiteral("line 2 trip 1 14")), QStringLiteral("ok"));
  EXPECT_EQ(readRegister(*b, 1, 0x8000), 14);
  EXPECT_EQ(readRegister(*a, 1, 0x8000), 0);
  EXPECT_TRUE(sim->control(QStringLiteral("line 3 silent on")).startsWith(QStringLiteral("error: no line 3")));
  EXPECT_TRUE(sim->control(QStringLiteral("silent on")).startsWith(QStringLiteral("error: several lines")));
  EXPECT_EQ(readRegister(*a, 1, kExtra), 42);  // the refused command reached no line

  sim->stop();
  const QString err = QString::fromUtf8(sim->proc.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("line 1 on ") + pathA())) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("line 2 on ") + pathB())) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("line 2, station 1, type V7111"))) << err.toStdString();
}

// A fault of one line leaves the other's answers as they were; the faulty
// line's answers change as the fault says.
TEST_F(TwoLines, AFaultOfOneLineLeavesTheOtherAsItWas) {
  const std::vector<uint8_t> healthy = readAnswer(1, 5);
  ASSERT_EQ(readRegister(*a, 1, kExtra), 5);
  const struct {
    const char* fault;
    const char* clear;
  } cases[] = {
      {"silent on", "silent off"},
      {"badcrc 1", "badcrc 0"},
      {"garbage 3", "garbage 0"},
      {"drop 1", "drop 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(sim->control(QStringLiteral("line 1 %1").arg(QLatin1String(c.fault))), QStringLiteral("ok"));
    ASSERT_TRUE(a->send(readRequest(1, kExtra)));
    ASSERT_TRUE(b->send(readRequest(1, kExtra)));
    EXPECT_EQ(hexOf(b->receive(healthy.size())), hexOf(healthy));
    ASSERT_EQ(sim->control(QStringLiteral("line 1 %1").arg(QLatin1String(c.clear))), QStringLiteral("ok"));
    // What line 1 made of the request under the fault, then the answer
    // to a read of another register once it is healthy again: a silent or
    // dropping line sent nothing before that answer.
    ASSERT_TRUE(a->send(readRequest(1, 0x3000)));
    const std::vector<uint8_t> after = readAnswer(1, 3);
    const std::string got = hexOf(a->receiveEndingWith(after));
    const std::string faulty = got.substr(0, got.size() - hexOf(after).size());
    EXPECT_TRUE(got.ends_with(hexOf(after))) << got;
    const std::string fault = c.fault;
    if (fault.starts_with("silent") || fault.starts_with("drop"))
      EXPECT_EQ(faulty, "");
    else
      EXPECT_NE(faulty, hexOf(healthy) + " ") << "line 1's answer is unchanged by " << fault;
  }
}

// Both lines are served from one loop: line 1 busy with a long queue of
// requests answered at 9600 baud, or answering late, holds up no answer of
// line 2, which comes while line 1's are still on their way.
TEST_F(TwoLines, ABusyOrSlowLineDoesNotHoldUpTheOther) {
  ASSERT_EQ(sim->control(QStringLiteral("line 1 timing on")), QStringLiteral("ok"));
  constexpr int kQueued = 60;  // about 1.2 s of line time at 9600 baud
  std::vector<uint8_t> burst;
  for (int i = 0; i < kQueued; ++i) {
    const std::vector<uint8_t> f = withCrc(readRequest(1, kExtra));
    burst.insert(burst.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(a->write(burst));
  ASSERT_EQ(readRegister(*b, 1, kExtra), 5);
  // Line 1 has answered only part of its queue by now.
  const std::size_t partOfLine1 = a->receive(7 * kQueued, 0).size();
  EXPECT_LT(partOfLine1, 7u * kQueued);
  EXPECT_EQ(a->receive(7 * kQueued).size() + partOfLine1, 7u * kQueued);

  ASSERT_EQ(sim->control(QStringLiteral("line 1 late 2000")), QStringLiteral("ok"));
  ASSERT_TRUE(a->send(readRequest(1, kExtra)));
  ASSERT_EQ(readRegister(*b, 1, kExtra), 5);
  EXPECT_TRUE(a->receive(7, 0).empty());  // line 1's answer is still on its way
  EXPECT_EQ(hexOf(a->receive(7)), hexOf(readAnswer(1, 5)));
}

namespace {

// A copy of the shipped installation with a second line: line 1 holds the
// shipped drives (station 1 a V7111), line 2 a pump at station 1, and one
// drive names line 5, which the settings lack.
class InstallationLines : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CopyShippedInstallation(home);
    IniFile ini(home.filePath(QStringLiteral("Lst/SysSet.dll")));
    ASSERT_TRUE(ini.load());
    LineSettings second;
    second.number = 2;
    second.COM = QStringLiteral("/dev/ttyUSB1");
    second.Name = QStringLiteral("Pump room");
    ASSERT_TRUE(WriteLine(ini, second));
    ASSERT_TRUE(ini.save());
    const QString list = home.filePath(QStringLiteral("Lst/dJSON.dll"));
    std::vector<DeviceListEntry> entries;
    ASSERT_TRUE(ReadDeviceList(list, entries));
    ASSERT_EQ(entries.size(), 3u);
    DeviceListEntry pump = entries[1];  // a MV411X; made station 1 of line 2
    pump.data.replace(0, 2, QStringLiteral("01"));
    pump.line = 2;
    DeviceListEntry lost = entries[0];
    lost.name = QStringLiteral("lost drive");
    lost.line = 5;
    entries.push_back(pump);
    entries.push_back(lost);
    ASSERT_TRUE(WriteDeviceList(list, entries));
  }
  QStringList args(const QStringList& more) const { return QStringList{QStringLiteral("--home"), home.path()} + more; }
  QString at(const QString& name) const { return scratch.filePath(name); }

  QTemporaryDir home, scratch;
};

}  // namespace

// Each line of the installation on a terminal of its own, with the drives
// of that line only: station 1 is the V7111 on line 1 and the pump on
// line 2 (the V7111 knows 0x3000, the pump answers exception 2 for it).
TEST_F(InstallationLines, EachLineIsServedOnItsOwnTerminal) {
  const struct {
    const char* how;
    QStringList options;
    QString first, second;
  } cases[] = {
      {"--link: line 2 beside it",
       {QStringLiteral("--link"), at(QStringLiteral("tty"))},
       at(QStringLiteral("tty")),
       at(QStringLiteral("tty-2"))},
      {"--line for each",
       {QStringLiteral("--line"), at(QStringLiteral("one")), QStringLiteral("--line"), at(QStringLiteral("two"))},
       at(QStringLiteral("one")),
       at(QStringLiteral("two"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    DriveSim sim(args(c.options));
    ASSERT_EQ(sim.path, c.first) << sim.proc.readAllStandardError().toStdString();
    ASSERT_EQ(sim.readLine(3000), c.second);
    Terminal one(c.first), two(c.second);
    EXPECT_EQ(readRegister(one, 1, 0x3000), 3);
    ASSERT_TRUE(two.send(readRequest(1, 0x3000)));
    EXPECT_EQ(hexOf(two.receive(5)), hexOf(withCrc({0x01, 0x83, 0x02})));
    EXPECT_EQ(readRegister(two, 1, 28), 1);  // the pump, stopped
    EXPECT_EQ(readRegister(one, 2, 28), 1);  // line 1 keeps its own pump at station 2
    sim.stop();
    const QString err = QString::fromUtf8(sim.proc.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("line 2 (Pump room) on ") + c.second)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("\"lost drive\" (station 1) is on line 5")) &&
                err.contains(QStringLiteral("not served")))
        << err.toStdString();
  }
}

// What cannot be served as asked is refused before anything is served.
TEST_F(InstallationLines, WhatCannotBeServedIsRefused) {
  const struct {
    QStringList args;
    int status;
    const char* says;
  } cases[] = {
      {{QStringLiteral("--line"), at(QStringLiteral("a")), QStringLiteral("--drive"), QStringLiteral("1"),
        QStringLiteral("--tcp"), QStringLiteral("0")},
       2,
       "run one kelvara-drivesim for each line"},
      {{QStringLiteral("--drive"), QStringLiteral("1"), QStringLiteral("--line"), at(QStringLiteral("a"))},
       2,
       "--drive and --trip go after the --line they are on"},
      {{QStringLiteral("--link"), at(QStringLiteral("b")), QStringLiteral("--line"), at(QStringLiteral("a")),
        QStringLiteral("--drive"), QStringLiteral("1")},
       2,
       "with --line each line has its own"},
      {{QStringLiteral("--line"), at(QStringLiteral("a")), QStringLiteral("--line"), at(QStringLiteral("b")),
        QStringLiteral("--line"), at(QStringLiteral("c"))},
       1,
       "3 --line given, but the installation has 2 line(s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    QProcess p;
    p.start(QStringLiteral(KELVARA_DRIVESIM), args(c.args));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), c.status);
    EXPECT_TRUE(p.readAllStandardError().contains(c.says));
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("a"))));
  }
}

// A client that stops reading leaves its answers on its own line: the
// other line is answered still.
TEST_F(TwoLines, AClientThatDoesNotReadHoldsUpNoOtherLine) {
  // Far more answers than a terminal holds.
  std::vector<uint8_t> request = withCrc(readRequest(1, kExtra)), burst;
  for (int i = 0; i < 256; ++i) burst.insert(burst.end(), request.begin(), request.end());
  bool stalled = false;
  for (int i = 0; i < 60 && !stalled; ++i) {
    std::size_t done = 0;
    while (done < burst.size() && !stalled) {
      const ssize_t n = a->writeSome(burst.data() + done, burst.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      stalled = n <= 0 && !a->waitWritable(3000);
    }
  }
  EXPECT_FALSE(stalled) << "the simulator stopped reading line 1";
  EXPECT_EQ(readRegister(*b, 1, kExtra), 5);
  EXPECT_EQ(sim->control(QStringLiteral("line 2 status")).left(10), QStringLiteral("station 1:"));
}

// A link replaces an old link only: a file at the path given, or at the
// path made for line 2 beside it, is the user's and stays as it is.
TEST_F(InstallationLines, ALinkNeverReplacesAFile) {
  const struct {
    const char* how;
    QStringList args;
    QString file;
  } cases[] = {
      {"--link",
       {QStringLiteral("--drive"), QStringLiteral("1"), QStringLiteral("--link"), at(QStringLiteral("notes"))},
       at(QStringLiteral("notes"))},
      {"line 2 beside --link", {QStringLiteral("--link"), at(QStringLiteral("tty"))}, at(QStringLiteral("tty-2"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    QFile f(c.file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("mine\n");
    f.close();
    QProcess p;
    p.start(QStringLiteral(KELVARA_DRIVESIM), args(c.args));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("something that is not a link is there already"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("mine\n"));
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("tty"))).isSymLink());  // nothing left behind
  }
}
