// kelvara-cli status and --line against two simulator processes, one a
// line: an installation with a V7111 at station 1 on [Device] and another
// on [Line2], each behind a wire tap that sees every request the program
// sends on that line.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/wire_tap.h"

using namespace kelvara;
using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::RunCli;
using kelvara::test::WireTap;

namespace {

const QStringList kV7111{QStringLiteral("--drive"), QStringLiteral("1:V7111")};
// A V7111 settings record at station 1, type index 0 (V7111).
const char* const kRecord =
    "010300009F00000000000000000000000000000000000000000000008813000000000000000000000000000000000000000000000000000000"
    "000000";

bool onlyReads(const WireTap& tap) {
  for (const auto& q : tap.requests())
    if (q.size() < 2 || q[1] != 0x03) return false;
  return true;
}

class StatusOnTwoLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim1.path.startsWith('/') && sim2.path.startsWith('/')) << "simulator did not start";
    tap1 = std::make_unique<WireTap>(sim1.path);
    tap2 = std::make_unique<WireTap>(sim2.path);
    ASSERT_FALSE(tap1->path.isEmpty() || tap2->path.isEmpty());
    writeInstallation(tap1->path, tap2->path);
  }

  // The program's shipped installation with line 1 on `port1` and line 2,
  // "Pump room", on `port2`, a drive "Fan" at station 1 on line 1 and
  // "Pump" at station 1 on line 2.
  void writeInstallation(const QString& port1, const QString& port2) {
    const QString bin = QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Lst"))));
    for (const QString& name : QDir(bin + QStringLiteral("/Lst")).entryList(QDir::Files)) {
      QFile::remove(home.filePath(QStringLiteral("Lst/") + name));
      ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/Lst/") + name, home.filePath(QStringLiteral("Lst/") + name)));
    }
    QFile settings(home.filePath(QStringLiteral("Lst/SysSet.dll")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    QByteArray text = settings.readAll();
    settings.close();
    ASSERT_TRUE(text.contains("COM=SIM\r\n") || text.contains("COM=SIM\n"));
    text.replace("COM=SIM", "COM=" + port1.toUtf8());
    text += "\n[Line2]\nCOM=" + port2.toUtf8() +
            "\nBandRate=9600\nParity=NO check\nStopBits=1\nTimeMs=300\nOutTimeMs=20\nFaseSend=0\nName=Pump room\n";
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(text);
    settings.close();
    // The shipped line 1's period, long enough for a busy machine.
    QFile list(home.filePath(QStringLiteral("Lst/dJSON.dll")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write(QStringLiteral(R"({"Devs":[{"Name":"Fan","Data":"%1"},{"Name":"Pump","Data":"%1","Line":2}]})")
                   .arg(QLatin1String(kRecord))
                   .toUtf8());
  }

  CliRun cli(const QStringList& args) { return RunCli(args, 30000, home.path()); }
  CliRun status(const QStringList& extra = {}) {
    return cli(QStringList{QStringLiteral("status"), QStringLiteral("--english"), QStringLiteral("--period-ms"),
                           QStringLiteral("300")} +
               extra);
  }

  DriveSim sim1{kV7111}, sim2{kV7111};
  std::unique_ptr<WireTap> tap1, tap2;
  QTemporaryDir home;
};

// Both drives, each with its own line's words: line 1's tripped, line 2's
// started; only reads reach either wire.
TEST_F(StatusOnTwoLines, EveryDriveOfEveryLineWithItsStateFrequencyAndFault) {
  ASSERT_EQ(sim1.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  // Started by the test itself, over line 2's wire; the tap forgets that write.
  const CliRun run = RunCli({QStringLiteral("write"), tap2->path, QStringLiteral("1"), QStringLiteral("0x2000"),
                             QStringLiteral("1"), QStringLiteral("--period-ms"), QStringLiteral("300")},
                            20000, home.path());
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  tap2->clear();

  const CliRun r = status();
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("1\t1\tFan\tfault\t0.00\tPower module overheated"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^2\t1\tPump\tRunning\t\\d+\\.\\d\\d\t$")).match(lines[1]).hasMatch())
      << lines[1].toStdString();
  EXPECT_FALSE(tap1->requests().empty());
  EXPECT_FALSE(tap2->requests().empty());
  EXPECT_TRUE(onlyReads(*tap1));
  EXPECT_TRUE(onlyReads(*tap2));

  // In the installation's language (Chinese here) unless --english.
  const CliRun zh = cli({QStringLiteral("status"), QStringLiteral("--line"), QStringLiteral("1")});
  EXPECT_EQ(zh.out, QStringLiteral("1\t1\tFan\t故障\t0.00\t功率模块过热\n")) << zh.err.toStdString();
}

// A drive that does not answer is said so in its record, the other line is
// printed as read, and the run fails.
TEST_F(StatusOnTwoLines, ADriveThatDoesNotAnswer) {
  const struct {
    const char* what;
    bool stopSimulator;  // else the drive is made silent
  } cases[] = {{"silent drive", false}, {"simulator stopped", true}};
  for (const auto& c : cases) {
    if (c.stopSimulator)
      sim2.stop();
    else
      ASSERT_EQ(sim2.control(QStringLiteral("silent on")), QStringLiteral("ok"));
    const CliRun r = status();
    EXPECT_EQ(r.code, 1) << c.what << ": " << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("1\t1\tFan\tStop\t0.00\t\n2\t1\tPump\tno answer\t\t\n")) << c.what;
    if (!c.stopSimulator) {
      ASSERT_EQ(sim2.control(QStringLiteral("silent off")), QStringLiteral("ok"));
    }
  }
}

// A line whose port cannot be opened: one message naming the line and why,
// none of its drives printed; the other line is read.
TEST_F(StatusOnTwoLines, ALineThatCannotBeOpened) {
  writeInstallation(tap1->path, home.filePath(QStringLiteral("no-such-port")));
  const CliRun r = status();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, QStringLiteral("1\t1\tFan\tStop\t0.00\t\n"));
  EXPECT_TRUE(r.err.contains(QStringLiteral("kelvara-cli: line 2: cannot open ") +
                             home.filePath(QStringLiteral("no-such-port")) +
                             QStringLiteral(": the port does not exist")))
      << r.err.toStdString();
}

// --line N: that line's wire only, for status and for a drive command; a
// line or station the installation lacks is refused before anything goes.
TEST_F(StatusOnTwoLines, OneLineOnly) {
  const CliRun r = status({QStringLiteral("--line"), QStringLiteral("2")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("2\t1\tPump\tStop\t0.00\t\n"));
  EXPECT_TRUE(tap1->requests().empty());
  EXPECT_FALSE(tap2->requests().empty());

  const size_t before = tap2->requests().size();
  const CliRun get = cli({QStringLiteral("get"), QStringLiteral("--line"), QStringLiteral("2"), QStringLiteral("1"),
                          QStringLiteral("P0.08")});
  EXPECT_EQ(get.code, 0) << get.err.toStdString();
  EXPECT_TRUE(get.out.startsWith(QStringLiteral("P0.08\t50.00\tHz\t"))) << get.out.toStdString();
  EXPECT_TRUE(tap1->requests().empty());
  EXPECT_GT(tap2->requests().size(), before);

  const CliRun read = cli({QStringLiteral("read"), QStringLiteral("--line"), QStringLiteral("2"), QStringLiteral("1"),
                           QStringLiteral("0xF008")});
  EXPECT_EQ(read.code, 0) << read.err.toStdString();
  EXPECT_EQ(read.out, QStringLiteral("0xF008 5000\n"));
  EXPECT_TRUE(tap1->requests().empty());

  const struct {
    QStringList args;
    const char* said;
  } refused[] = {
      {{"status", "--line", "3"}, "kelvara-cli: line 3 is not in the installation"},
      {{"get", "--line", "3", "1", "P0.08"}, "kelvara-cli: line 3 is not in the installation"},
      {{"get", "--line", "2", "2", "P0.08"}, "kelvara-cli: station 2 is not listed on line 2"},
      {{"set", "--line", "2", "5", "P0.08", "20"}, "kelvara-cli: station 5 is not listed on line 2"},
  };
  const size_t sent = tap2->requests().size();
  for (const auto& c : refused) {
    const CliRun n = cli(c.args);
    EXPECT_EQ(n.code, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(n.err.startsWith(QLatin1String(c.said))) << n.err.toStdString();
  }
  EXPECT_TRUE(tap1->requests().empty());
  EXPECT_EQ(tap2->requests().size(), sent);
}

// Station 1 is on both lines: a command given --line 2 writes line 2's
// wire only, and its journal entry and report name line 2's drive.
TEST_F(StatusOnTwoLines, ADriveOfTheLineIsThatLinesEntry) {
  const CliRun set = cli({QStringLiteral("set"), QStringLiteral("--line"), QStringLiteral("2"), QStringLiteral("1"),
                          QStringLiteral("P0.08"), QStringLiteral("20")});
  ASSERT_EQ(set.code, 0) << set.err.toStdString();
  EXPECT_TRUE(tap1->requests().empty());
  EXPECT_EQ(tap2->writes().size(), 1u);
  const CliRun journal = cli({QStringLiteral("journal")});
  ASSERT_EQ(journal.code, 0) << journal.err.toStdString();
  const QStringList fields = journal.out.trimmed().split(QLatin1Char('\n')).last().split(QLatin1Char('\t'));
  ASSERT_GT(fields.size(), 5) << journal.out.toStdString();
  EXPECT_EQ(fields[2], QStringLiteral("Pump"));
  EXPECT_EQ(fields[5], QStringLiteral("P0.08"));

  const QString html = home.filePath(QStringLiteral("report.html"));
  const CliRun report = cli({QStringLiteral("report"), QStringLiteral("--line"), QStringLiteral("2"),
                             QStringLiteral("1"), QStringLiteral("--html"), html, QStringLiteral("--english")});
  ASSERT_EQ(report.code, 0) << report.err.toStdString();
  QFile f(html);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Pump")));
  EXPECT_FALSE(text.contains(QStringLiteral("Fan")));
  EXPECT_TRUE(tap1->requests().empty());
  EXPECT_EQ(tap2->writes().size(), 1u);
}

// --watch: a block a round on standard output, the clock on standard
// error, until SIGTERM ends it with the last round's status.
TEST_F(StatusOnTwoLines, WatchUntilTerminated) {
  const struct {
    bool silent;
    int code;
  } cases[] = {{false, 0}, {true, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(sim2.control(c.silent ? QStringLiteral("silent on") : QStringLiteral("silent off")),
              QStringLiteral("ok"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARA_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KELVARA_CLI),
            {QStringLiteral("status"), QStringLiteral("--watch"), QStringLiteral("--english"),
             QStringLiteral("--period-ms"), QStringLiteral("300")});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (out.count("\n\n") < 2 && t.elapsed() < 20000) {
      p.waitForReadyRead(100);
      out += p.readAllStandardOutput();
    }
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    out += p.readAllStandardOutput();
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.code) << err.toStdString();
    const QString block = c.silent ? QStringLiteral("1\t1\tFan\tStop\t0.00\t\n2\t1\tPump\tno answer\t\t\n")
                                   : QStringLiteral("1\t1\tFan\tStop\t0.00\t\n2\t1\tPump\tStop\t0.00\t\n");
    const QStringList blocks = QString::fromUtf8(out).split(QStringLiteral("\n\n"));
    ASSERT_GE(blocks.size(), 3) << out.toStdString();
    for (QString b : blocks) {
      if (!b.endsWith(QLatin1Char('\n'))) b += QLatin1Char('\n');
      EXPECT_EQ(b, block);
    }
    EXPECT_TRUE(err.contains(QStringLiteral(" round 2\n"))) << err.toStdString();
    EXPECT_TRUE(onlyReads(*tap1) && onlyReads(*tap2));
  }
}

}  // namespace
