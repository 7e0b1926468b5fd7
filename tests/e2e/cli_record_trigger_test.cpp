// kelvara-cli record with a trigger against the simulator process: a trip
// typed on the simulator's standard input mid-run is captured with its
// pre-history, the trigger's round at time 0; a trigger that never comes
// ends the wait with exit status 1 and no file.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/cli_process.h"
#include "support/drivesim_process.h"

using namespace kelvara;
using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::RunCli;

namespace {

class RecordTrigger : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start"; }

  QStringList recordArgs(const QStringList& more) const {
    return QStringList{QStringLiteral("record"), sim.path,
                       QStringLiteral("1"),      QStringLiteral("V7111"),
                       QStringLiteral("D0.00"),  QStringLiteral("D0.04")} +
           more;
  }

  DriveSim sim{{QStringLiteral("--drive"), QStringLiteral("1:V7111")}};
  QTemporaryDir dir;
};

}  // namespace

TEST_F(RecordTrigger, ATripMidRunIsCapturedWithItsPreHistory) {
  // Run commands over the link, then run.
  ASSERT_EQ(
      RunCli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0xF002"), QStringLiteral("2")})
          .code,
      0);
  ASSERT_EQ(
      RunCli({QStringLiteral("write"), sim.path, QStringLiteral("1"), QStringLiteral("0x2000"), QStringLiteral("1")})
          .code,
      0);
  const QString csv = dir.filePath(QStringLiteral("trip.csv"));
  QProcess rec;
  rec.start(QStringLiteral(KELVARA_CLI),
            recordArgs({QStringLiteral("--seconds"), QStringLiteral("60"), QStringLiteral("--trigger"),
                        QStringLiteral("fault"), QStringLiteral("--pre"), QStringLiteral("20%"),
                        QStringLiteral("--samples"), QStringLiteral("50"), QStringLiteral("--csv"), csv}));
  ASSERT_TRUE(rec.waitForStarted(5000));
  // The progress says when the pre-trigger share is in.
  QByteArray err;
  QElapsedTimer waited;
  waited.start();
  while (!err.contains("waiting for the trigger") && waited.elapsed() < 20000) {
    rec.waitForReadyRead(100);
    err += rec.readAllStandardError();
  }
  ASSERT_TRUE(err.contains("waiting for the trigger")) << err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(csv)) << "nothing is written before the trigger";
  ASSERT_EQ(sim.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  ASSERT_TRUE(rec.waitForFinished(30000));
  err += rec.readAllStandardError();
  EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.contains("triggered by fault at ")) << err.toStdString();
  EXPECT_TRUE(err.contains("10 samples before the trigger and 40 from it, sampling interval ")) << err.toStdString();

  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 51) << "the header and 50 samples";
  EXPECT_EQ(lines[0], QStringLiteral("time_ms,D0.00 (Hz),D0.04 (A)"));
  std::vector<double> times, hz;
  for (int k = 1; k < lines.size(); ++k) {
    const QStringList cells = lines[k].split(QLatin1Char(','));
    ASSERT_EQ(cells.size(), 3) << lines[k].toStdString();
    times.push_back(cells[0].toDouble());
    hz.push_back(cells[1].toDouble());
  }
  // The trigger's round is at time 0: the round that read the fault.
  EXPECT_EQ(lines[11].section(QLatin1Char(','), 0, 0), QStringLiteral("0.000"));
  for (size_t k = 1; k < times.size(); ++k) EXPECT_LT(times[k - 1], times[k]) << k;
  EXPECT_LT(times[9], 0.0);
  // Running before the trip, stopped from the round after the fault's on:
  // the fault is at time 0 within one sampling interval.
  for (size_t k = 0; k < 10; ++k) EXPECT_GT(hz[k], 0.0) << "running before the trip " << k;
  for (size_t k = 11; k < hz.size(); ++k) EXPECT_EQ(hz[k], 0.0) << "stopped after the trip " << k;
}

TEST_F(RecordTrigger, NoTriggerInTimeIsExitOneAndNoFile) {
  const QString csv = dir.filePath(QStringLiteral("none.csv"));
  const CliRun r = RunCli(recordArgs({QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--trigger"),
                                      QStringLiteral("D0.00>30"), QStringLiteral("--csv"), csv}));
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("the time ran out before D0.00>30 Hz came: nothing captured")))
      << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(csv));
  EXPECT_TRUE(r.out.isEmpty());
}

// On a line with real timing (about 25 ms a round at 9600 baud) the time
// runs out in the middle of a capture of 1000 samples: the capture is
// written as far as it got and said to be cut short, never "nothing
// captured"; without --samples a capture is only as long as fits in the
// time given.
TEST(RecordTriggerInTime, ACaptureCutShortIsWrittenAndSaidSo) {
  DriveSim timed{{QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--line-timing")}};
  ASSERT_TRUE(timed.path.startsWith('/'));
  QTemporaryDir dir;
  const auto args = [&](const QStringList& more) {
    return QStringList{QStringLiteral("record"), timed.path,
                       QStringLiteral("1"),      QStringLiteral("V7111"),
                       QStringLiteral("D0.00"),  QStringLiteral("--trigger"),
                       QStringLiteral("fault"),  QStringLiteral("--pre"),
                       QStringLiteral("0%")} +
           more;
  };

  // Without --samples: what fits in 2 s at the pace of a round.
  const CliRun fitted = RunCli(args({QStringLiteral("--seconds"), QStringLiteral("2")}));
  EXPECT_EQ(fitted.code, 1);
  static const QRegularExpression fits(
      QStringLiteral("a capture of (\\d+) samples: what fits in 2 s at ([0-9.]+) ms a "
                     "round \\(--samples sets it\\)"));
  const QRegularExpressionMatch m = fits.match(fitted.err);
  ASSERT_TRUE(m.hasMatch()) << fitted.err.toStdString();
  EXPECT_GE(m.captured(1).toInt(), 2);
  EXPECT_LT(m.captured(1).toInt(), 1000);
  EXPECT_LE(m.captured(1).toInt() * m.captured(2).toDouble(), 2000.0 + m.captured(2).toDouble());

  // With --samples 1000 and a trip once it waits: cut short by the time.
  const QString csv = dir.filePath(QStringLiteral("cut.csv"));
  QProcess rec;
  rec.start(QStringLiteral(KELVARA_CLI),
            args({QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("--samples"), QStringLiteral("1000"),
                  QStringLiteral("--csv"), csv}));
  ASSERT_TRUE(rec.waitForStarted(5000));
  QByteArray err;
  QElapsedTimer waited;
  waited.start();
  while (!err.contains("waiting for the trigger") && waited.elapsed() < 10000) {
    rec.waitForReadyRead(100);
    err += rec.readAllStandardError();
  }
  ASSERT_EQ(timed.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  ASSERT_TRUE(rec.waitForFinished(20000));
  err += rec.readAllStandardError();
  const QString said = QString::fromUtf8(err);
  EXPECT_EQ(rec.exitCode(), 1) << said.toStdString();
  EXPECT_FALSE(said.contains(QStringLiteral("a capture of "))) << "--samples was given";
  EXPECT_TRUE(said.contains(QStringLiteral("kelvara-cli: capture 1 cut short: "))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("kelvara-cli: the time ran out during capture 1 of 1: written cut short")))
      << said.toStdString();
  EXPECT_FALSE(said.contains(QStringLiteral("nothing captured"))) << said.toStdString();
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the capture cut short is written";
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_GT(lines.size(), 2);
  EXPECT_LT(lines.size(), 1001);
}
