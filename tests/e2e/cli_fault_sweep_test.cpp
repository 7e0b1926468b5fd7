// Every command of kelvara-cli under every fault the simulator can put on
// the line, through a wire tap: whatever it prints or saves is the drive's
// own value of that register (as a healthy line read it just before), it
// writes only what the command asked for, and when it could not do all of
// it, it exits 1 and says what it did not do. One fault a test, so that
// they run side by side.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <set>

#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/param_records.h"
#include "support/wire_tap.h"

using namespace kelvara;
using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::ParamTextRecords;
using kelvara::test::RunCli;
using kelvara::test::WireTap;

namespace {

struct Fault {
  const char* name;
  std::vector<const char*> control;  // lines that put it on the line
  int periodMs;                      // kelvara-cli's send period and answer timeout
  int retries;                       // none where no answer ever comes through
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

// Late answers come within the period after their timeout, where the link
// drops them: an answer later still looks just like the next request's
// (Modbus RTU names no request), which a longer --period-ms prevents. The
// periods leave a busy machine room: an answer on time is in well within
// them, a late one well within the settling after them.
const Fault kFaults[] = {
    {"silent", {"silent on"}, 50, 0},
    {"drop", {"drop 0.3"}, 200, 1},
    {"badcrc", {"badcrc 0.3"}, 200, 1},
    {"late", {"late 120"}, 100, 0},  // every answer after its period, within the settling
    {"split", {"split on"}, 200, 1},
    {"garbage", {"garbage 5"}, 200, 1},
    {"baud", {"timing on", "baud 3600"}, 100, 1},  // blocks of 12 take 112 ms where 9600 baud would take 42
    {"trip", {}, 200, 1},                          // tripped before the healthy reads; the line is healthy
};

QStringList linesOf(const QString& text) {
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

uint16_t regOf(const std::vector<uint8_t>& frame) {
  return static_cast<uint16_t>(frame[2] << 8 | frame[3]);
}

class CliFaultSweep : public ::testing::TestWithParam<Fault> {
 protected:
  // A command on station 1 (a V7111 for the parameter commands), with a
  // period long enough for a busy machine unless `rest` gives another.
  CliRun cli(const QString& command, const QString& port, const QStringList& rest, bool param = true) {
    QStringList args{command, port, QStringLiteral("1")};
    if (param) args << QStringLiteral("V7111");
    return RunCli(args + QStringList{QStringLiteral("--period-ms"), QStringLiteral("300")} + rest, 60000);
  }
  // Exit 0 only with nothing told as undone; exit 1 with the reason.
  static void expectHonestExit(const CliRun& r, const char* what) {
    EXPECT_TRUE(r.code == 0 || r.code == 1) << what << ": exit " << r.code;
    if (r.code == 1) {
      EXPECT_TRUE(r.err.contains(QStringLiteral("kelvara-cli: "))) << what << ": no reason given";
    }
  }

  DriveSim sim{{QStringLiteral("--drive"), QStringLiteral("1:V7111")}};
  QTemporaryDir dir;
};

}  // namespace

TEST_P(CliFaultSweep, ValuesAreTheDrivesWritesWhatWasAskedFailuresAreTold) {
  const Fault& fault = GetParam();
  ASSERT_TRUE(sim.path.startsWith('/'));
  if (QLatin1String(fault.name) == QLatin1String("trip")) {
    ASSERT_EQ(sim.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  }
  const QStringList line{QStringLiteral("--period-ms"), QString::number(fault.periodMs), QStringLiteral("--retries"),
                         QString::number(fault.retries)};

  // What the drive holds, read over the healthy line.
  const QStringList getArgs{QStringLiteral("P0.08"), QStringLiteral("P0.12"), QStringLiteral("P7.16")};
  const QStringList readArgs{QStringLiteral("0xF002"), QStringLiteral("3")};
  const CliRun refRead = cli(QStringLiteral("read"), sim.path, readArgs, false);
  const CliRun refGet = cli(QStringLiteral("get"), sim.path, getArgs);
  const CliRun refFaults = cli(QStringLiteral("faults"), sim.path, {});
  const QString refFile = dir.filePath(QStringLiteral("reference.txt"));
  ASSERT_EQ(cli(QStringLiteral("backup"), sim.path, {refFile}).code, 0);
  ASSERT_EQ(refRead.code, 0);
  ASSERT_EQ(refGet.code, 0);
  ASSERT_EQ(refFaults.code, 0);
  const std::map<uint16_t, QString> reference = ParamTextRecords(refFile);
  // A file of three settings that differ from the drive: two decimals and
  // a 32-bit value.
  const QString restoreFile = dir.filePath(QStringLiteral("restore.txt"));
  QFile f(restoreFile);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      "[SYS]\r\nModeType=V7111\r\n[Record]\r\n预置频率=06F00804E2\r\n加速时间1=06F0110037\r\n计数到达值="
      "10F7100001E240\r\n");
  f.close();
  const std::map<uint16_t, uint32_t> asked{{0xF008, 0x04E2}, {0xF011, 0x0037}, {0xF710, 0x0001E240}};
  const QStringList differences{QStringLiteral("P0.08\t预置频率\t50.00\t12.50\tHz"),
                                QStringLiteral("P0.17\t加速时间1\t10.0\t5.5\ts"),
                                QStringLiteral("P7.16\t计数到达值\t0\t123456\t")};

  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  for (const char* line : fault.control) ASSERT_EQ(sim.control(QLatin1String(line)), QStringLiteral("ok")) << line;

  // read: each line is the healthy line's.
  CliRun r = cli(QStringLiteral("read"), tap.path, readArgs + line, false);
  expectHonestExit(r, "read");
  EXPECT_EQ(r.out, r.code == 0 ? refRead.out : QString()) << "read";

  // get: each code printed is as the healthy line read it; one not printed
  // is named.
  r = cli(QStringLiteral("get"), tap.path, getArgs + line);
  expectHonestExit(r, "get");
  for (const QString& line : linesOf(r.out)) EXPECT_TRUE(linesOf(refGet.out).contains(line)) << line.toStdString();
  for (const QString& code : getArgs) {
    const bool printed = r.out.contains(code + QLatin1Char('\t'));
    EXPECT_NE(printed, r.err.contains(QStringLiteral("kelvara-cli: ") + code + QStringLiteral(": ")))
        << code.toStdString() << ": " << r.err.toStdString();
  }
  EXPECT_EQ(r.code == 0, linesOf(r.out).size() == 3) << "get";

  // poll: every answer shows the register's value.
  r = cli(QStringLiteral("poll"), tap.path,
          QStringList{QStringLiteral("0xF00C"), QStringLiteral("--times"), QStringLiteral("3")} + line, false);
  expectHonestExit(r, "poll");
  for (const QString& line : linesOf(r.out))
    EXPECT_TRUE(line.endsWith(QStringLiteral(" 0xF00C=5000"))) << "poll: " << line.toStdString();
  EXPECT_EQ(r.code == 0, linesOf(r.out).size() == 3) << "poll";

  // backup: a setting saved is the drive's, one not saved is named.
  const QString partial = dir.filePath(QStringLiteral("partial.txt"));
  r = cli(QStringLiteral("backup"), tap.path, QStringList{partial, QStringLiteral("--partial")} + line);
  expectHonestExit(r, "backup");
  const std::map<uint16_t, QString> saved = ParamTextRecords(partial);
  for (const auto& [reg, record] : saved) EXPECT_EQ(record, reference.at(reg)) << "backup: " << std::hex << reg;
  EXPECT_EQ(r.code == 0, saved == reference) << "backup: " << r.err.toStdString();
  if (r.code != 0 && !saved.empty()) {
    EXPECT_TRUE(r.err.contains(QStringLiteral("kelvara-cli: not read, not saved: "))) << r.err.toStdString();
  }

  // diff: a line printed is a real difference.
  r = cli(QStringLiteral("diff"), tap.path, QStringList{restoreFile} + line);
  expectHonestExit(r, "diff");
  for (const QString& line : linesOf(r.out)) EXPECT_TRUE(differences.contains(line)) << line.toStdString();
  EXPECT_EQ(r.code == 0, linesOf(r.out).size() == 3) << "diff";

  // record: a cell holds the drive's value, or nothing.
  r = cli(
      QStringLiteral("record"), tap.path,
      QStringList{QStringLiteral("P0.08"), QStringLiteral("D0.00"), QStringLiteral("--seconds"), QStringLiteral("1")} +
          line);
  expectHonestExit(r, "record");
  QStringList rows = linesOf(r.out);
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(rows.takeFirst(), QStringLiteral("time_ms,P0.08 (Hz),D0.00 (Hz)"));
  bool anyEmpty = false;
  for (const QString& row : rows) {
    const QStringList cells = row.split(QLatin1Char(','));
    ASSERT_EQ(cells.size(), 3) << row.toStdString();
    EXPECT_TRUE(cells[1].isEmpty() || cells[1] == QStringLiteral("50.00")) << "record: " << row.toStdString();
    EXPECT_TRUE(cells[2].isEmpty() || cells[2] == QStringLiteral("0.00")) << "record: " << row.toStdString();
    anyEmpty = anyEmpty || cells[1].isEmpty() || cells[2].isEmpty();
  }
  EXPECT_EQ(r.code == 0, !anyEmpty && !rows.isEmpty()) << "record";

  // faults: the records the healthy line read, or nothing.
  r = cli(QStringLiteral("faults"), tap.path, line);
  expectHonestExit(r, "faults");
  EXPECT_EQ(r.out, r.code == 0 ? refFaults.out : QString()) << "faults: " << r.err.toStdString();

  // set and restore write what they were asked, nothing else.
  tap.clear();
  r = cli(QStringLiteral("set"), tap.path, QStringList{QStringLiteral("P0.09"), QStringLiteral("1")} + line);
  expectHonestExit(r, "set");
  for (const auto& w : tap.writes()) {
    EXPECT_EQ(regOf(w), 0xF009) << "set";
    EXPECT_EQ(w[4] << 8 | w[5], 1) << "set";
  }
  if (r.code == 0) {
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("P0.09\t1\t"))) << r.out.toStdString();
  }

  tap.clear();
  r = cli(QStringLiteral("restore"), tap.path, QStringList{restoreFile, QStringLiteral("--yes")} + line);
  expectHonestExit(r, "restore");
  std::set<uint16_t> written;
  for (const auto& w : tap.writes()) {
    const uint16_t reg = regOf(w);
    ASSERT_TRUE(asked.count(reg)) << "restore wrote " << std::hex << reg;
    const uint32_t value = w[1] == 0x10 ? static_cast<uint32_t>(w[9] << 24 | w[10] << 16 | w[7] << 8 | w[8])
                                        : static_cast<uint32_t>(w[4] << 8 | w[5]);
    EXPECT_EQ(value, asked.at(reg)) << "restore";
    written.insert(reg);
  }
  for (const QString& line : linesOf(r.out)) EXPECT_TRUE(differences.contains(line)) << line.toStdString();
  if (r.code == 0) {
    EXPECT_TRUE(r.err.contains(QStringLiteral("wrote 3 of 3 settings"))) << r.err.toStdString();
    EXPECT_EQ(written.size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFault, CliFaultSweep, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });
