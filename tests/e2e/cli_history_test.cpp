// The history end to end: a virtual drive polled over its terminal by the
// real link, the history's feed and writer keeping what it answers, a trip
// injected while it runs; then kelvara-cli history, a process of its own,
// shows the drive's values and the trip at the time it came.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "app/MonitorValues.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryWriter.h"
#include "link/DevListClass.h"
#include "link/SerialPortQt.h"
#include "support/cli_process.h"
#include "support/drivesim_process.h"

using namespace kelvara;
using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::RunCli;

namespace {

void runFor(int ms, const std::function<void()>& everySecond) {
  QElapsedTimer t;
  t.start();
  qint64 next = 1000;
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (t.elapsed() >= next) {
      everySecond();
      next += 1000;
    }
  }
}

TEST(CliHistory, ValuesAndTripOfAPolledDrive) {
  DriveSim sim({QStringLiteral("--drive"), QStringLiteral("1:V7111")});
  ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Lst")));
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"), home.filePath(QStringLiteral("Lst/SysSet.dll"))));

  MessageList messages;
  ParamDatabase database(QStringLiteral(KELVARA_SHIPPED_DB), messages);
  CommLayer comm(std::make_unique<SerialPortQt>());
  SerialSettings s;
  s.portName = sim.path;
  s.baudRate = 9600;
  ASSERT_TRUE(comm.port()->open(s));
  TDevList link(comm);
  link.setSendMs(100);
  link.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("V7111"), QStringLiteral("01")));
  // The polling: the monitored values, the state and the fault.
  ASSERT_TRUE(comm.QueueCommand(1, 0x03, 0x7000, 12, kFirstCyclicTag));
  ASSERT_TRUE(comm.QueueCommand(1, 0x03, 0x3000, 1, kFirstCyclicTag + 1));
  ASSERT_TRUE(comm.QueueCommand(1, 0x03, 0x8000, 1, kFirstCyclicTag + 2));

  HistoryRecorder recorder([&](const QString& type) { return MonitorValuesOf(database, type); });
  recorder.attach(link, 1);
  HistoryWriter writer(home.filePath(QStringLiteral("Data/history")));
  QStringList problems;
  writer.onProblem = [&](const QString& t) { problems << t; };
  writer.start();
  const auto handOver = [&] { writer.add(recorder.takeBatch()); };

  runFor(3000, handOver);
  const qint64 beforeTrip = QDateTime::currentMSecsSinceEpoch();
  ASSERT_FALSE(sim.control(QStringLiteral("trip 1 14")).isEmpty());
  runFor(3000, handOver);
  recorder.detach(link);
  handOver();
  writer.close();
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();

  const CliRun r = RunCli({QStringLiteral("history"), QStringLiteral("--from"), QStringLiteral("-10m"),
                           QStringLiteral("--to"), QStringLiteral("now"), QStringLiteral("--english")},
                          30000, home.path());
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const std::vector<MonitorValue> values = MonitorValuesOf(database, QStringLiteral("V7111"));
  ASSERT_FALSE(values.empty());
  int firstValue = 0;
  QStringList faults;
  for (const QString& l : lines) {
    const QStringList c = l.split(QLatin1Char('\t'));
    ASSERT_GE(c.size(), 7) << l.toStdString();
    EXPECT_EQ(c[1], QStringLiteral("1"));
    EXPECT_EQ(c[2], QStringLiteral("1"));
    if (c[4] == values[0].nameEn) ++firstValue;
    if (c[4] == QStringLiteral("fault")) faults << l;
  }
  // Some 60 rounds in 6 s at 100 ms a request, three requests a round.
  EXPECT_GE(firstValue, 10) << r.out.toStdString();
  ASSERT_EQ(faults.size(), 1) << r.out.toStdString();
  const QStringList f = faults[0].split(QLatin1Char('\t'));
  const qint64 faultMs = QDateTime::fromString(f[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toMSecsSinceEpoch();
  // Within a polling round of the trip.
  EXPECT_GE(faultMs, beforeTrip);
  EXPECT_LE(faultMs, beforeTrip + 2000);
  TDeviceClass named(comm, QStringLiteral("V7111"), QStringLiteral("01"));
  EXPECT_EQ(f[6], named.FaultName(14, true));

  // Only the fault's record for --value's name, and nothing before the run.
  const CliRun none = RunCli({QStringLiteral("history"), QStringLiteral("--from"), QStringLiteral("2020-01-01"),
                              QStringLiteral("--to"), QStringLiteral("2020-01-02")},
                             30000, home.path());
  EXPECT_EQ(none.code, 1) << none.err.toStdString();
  EXPECT_TRUE(none.out.isEmpty());
}

}  // namespace
