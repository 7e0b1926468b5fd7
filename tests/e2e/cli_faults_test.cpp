// kelvara-cli against the simulator with the line faults a technician
// meets: broken CRCs, a dead line, late answers, lost answers, a port that
// goes away. Through a wire tap the tests see every request it sends. What
// it saves and prints is the drive's own value of that register, what it
// writes is what was asked, and what it could not do it names, exiting 1.
#include <gtest/gtest.h>

#include <QDir>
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

// Settings changed away from their defaults, with the registers that hold
// them (a 32-bit one holds two).
struct Changed {
  const char* code;
  const char* value;
  uint16_t reg;
};
const Changed kChanged[] = {
    {"P0.08", "12.5", 0xF008}, {"P0.13", "45.00", 0xF00D}, {"P0.17", "5.5", 0xF011},   {"P0.18", "6.5", 0xF012},
    {"P2.01", "3.0", 0xF201},  {"P3.13", "-12.5", 0xF30D}, {"P6.08", "1.100", 0xF608}, {"P7.16", "123456", 0xF710},
};

// The line of `text` that starts with `prefix`, without it.
QString lineAfter(const QString& text, const QString& prefix) {
  for (const QString& l : text.split(QLatin1Char('\n')))
    if (l.startsWith(prefix)) return l.mid(prefix.size());
  return QString();
}

uint16_t regOf(const std::vector<uint8_t>& frame) {
  return static_cast<uint16_t>(frame[2] << 8 | frame[3]);
}
// The value a write frame carries: 0x06 one register, 0x10 two, low word
// first.
uint32_t writtenValue(const std::vector<uint8_t>& w) {
  if (w[1] == 0x10) return static_cast<uint32_t>(w[9] << 24 | w[10] << 16 | w[7] << 8 | w[8]);
  return static_cast<uint32_t>(w[4] << 8 | w[5]);
}

class CliUnderFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start"; }

  // A parameter command on station 1, a V7111, over `port`. The period is
  // long enough for a busy machine to answer in time; a test about lost
  // answers gives its own after it.
  CliRun param(const QString& command, const QString& port, const QStringList& rest, const QString& home = {}) {
    return RunCli(QStringList{command, port, QStringLiteral("1"), QStringLiteral("V7111"),
                              QStringLiteral("--period-ms"), QStringLiteral("300")} +
                      rest,
                  30000, home);
  }
  // A backup over a healthy line: every setting, read as the drive holds it.
  std::map<uint16_t, QString> reference(const QString& name = QStringLiteral("reference.txt")) {
    const QString file = dir.filePath(name);
    const CliRun r = param(QStringLiteral("backup"), sim.path, {file});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return ParamTextRecords(file);
  }
  void changeSettings() {
    for (const Changed& c : kChanged) {
      const CliRun r = param(QStringLiteral("set"), sim.path, {QLatin1String(c.code), QLatin1String(c.value)});
      ASSERT_EQ(r.code, 0) << c.code << ": " << r.err.toStdString();
    }
  }
  QString control(const char* line) { return sim.control(QLatin1String(line)); }

  DriveSim sim{{QStringLiteral("--drive"), QStringLiteral("1:V7111")}};
  QTemporaryDir dir;
};

}  // namespace

// Broken CRCs: a block that was not read is not saved (and said), and no
// saved setting ever holds another register's value.
TEST_F(CliUnderFaults, BadCrcNeverSavesAnotherRegistersValue) {
  const std::map<uint16_t, QString> ref = reference();
  ASSERT_GT(ref.size(), 100u);
  ASSERT_EQ(control("badcrc 0.3"), QStringLiteral("ok"));
  const QString file = dir.filePath(QStringLiteral("bc.txt"));
  CliRun r = param(QStringLiteral("backup"), sim.path, {file, QStringLiteral("--partial")});
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  const std::map<uint16_t, QString> saved = ParamTextRecords(file);
  EXPECT_FALSE(saved.empty());
  for (const auto& [reg, record] : saved) EXPECT_EQ(record, ref.at(reg)) << "register " << std::hex << reg;
  const QStringList unread =
      lineAfter(r.err, QStringLiteral("kelvara-cli: not read, not saved: ")).split(' ', Qt::SkipEmptyParts);
  EXPECT_EQ(saved.size() + static_cast<size_t>(unread.size()), ref.size()) << r.err.toStdString();

  // With tries enough, every setting, each its own value.
  const QString whole = dir.filePath(QStringLiteral("bc-retries.txt"));
  r = param(QStringLiteral("backup"), sim.path, {whole, QStringLiteral("--retries"), QStringLiteral("6")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(ParamTextRecords(whole), ref);
}

// A dead line: each request of each command gets its period and its tries,
// and a recording still takes its time over each round.
TEST_F(CliUnderFaults, SilentLineGivesEveryRequestItsPeriodAndTries) {
  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  ASSERT_EQ(control("silent on"), QStringLiteral("ok"));
  const QStringList patient{QStringLiteral("--period-ms"), QStringLiteral("50")};
  CliRun r = param(QStringLiteral("get"), tap.path,
                   QStringList{QStringLiteral("P0.08"), QStringLiteral("P0.09"), QStringLiteral("P7.16"),
                               QStringLiteral("--retries"), QStringLiteral("1"), QStringLiteral("--english")} +
                       patient);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, QString());
  // Each code named, with the words: the drive, the parameter, the wait.
  const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
  const char* const codes[] = {"P0.08", "P0.09", "P7.16"};
  for (int i = 0; i < 3; ++i) {
    const QString code = QString::fromLatin1(codes[i]);
    EXPECT_TRUE(lines[i].startsWith(
        QStringLiteral("kelvara-cli: %1: no answer from station 1 (V7111) within 50 ms to the read of ").arg(code)))
        << lines[i].toStdString();
    EXPECT_TRUE(lines[i].contains(QStringLiteral(" (%1 ").arg(code))) << lines[i].toStdString();
    EXPECT_TRUE(
        lines[i].endsWith(QStringLiteral("no bytes came at all: check the wiring, the station, the baud rate "
                                         "and the parity")))
        << lines[i].toStdString();
  }
  EXPECT_EQ(tap.requests().size(), 6u) << "two tries for each code";

  // A round of a recording takes a period and the settling after it.
  tap.clear();
  r = param(QStringLiteral("record"), tap.path,
            QStringList{QStringLiteral("D0.00"), QStringLiteral("--seconds"), QStringLiteral("1")} + patient);
  EXPECT_EQ(r.code, 1);
  const int rows = static_cast<int>(r.out.count('\n')) - 1;
  EXPECT_GE(rows, 1) << r.out.toStdString();
  EXPECT_LE(rows, 11) << "rounds that wait for nothing";
  EXPECT_LE(static_cast<int>(tap.requests().size()), rows + 1);

  // Whole-drive commands end, say why, and write nothing.
  const QString file = dir.filePath(QStringLiteral("any.txt"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[SYS]\r\nModeType=V7111\r\n[Record]\r\n预置频率=06F00804E2\r\n");
  f.close();
  tap.clear();
  r = param(QStringLiteral("restore"), tap.path, QStringList{file, QStringLiteral("--yes")} + patient);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("not read from the drive, so not compared nor written: P0.08")))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("wrote 0 of 0 settings"))) << r.err.toStdString();
  EXPECT_TRUE(tap.writes().empty());
  EXPECT_EQ(tap.requests().size(), 1u);
}

// An answer that comes after a run gave up on it is not taken by the next
// run: the first keeps the port until the line has settled.
TEST_F(CliUnderFaults, LateAnswerOfARunIsNotTakenByTheNext) {
  ASSERT_EQ(control("late 120"), QStringLiteral("ok"));
  for (int run = 0; run < 5; ++run) {
    const CliRun first = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x7002")});
    EXPECT_EQ(first.code, 1) << first.out.toStdString();
    const CliRun second = RunCli({QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0x3000"),
                                  QStringLiteral("--period-ms"), QStringLiteral("300")});
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QStringLiteral("0x3000 3\n")) << "run " << run;
  }
}

// restore --yes writes only a setting it read from the drive and found
// different, each once; a setting it could not read is named, not written.
TEST_F(CliUnderFaults, RestoreWritesOnlySettingsReadAndFoundDifferent) {
  reference();
  const QString file = dir.filePath(QStringLiteral("reference.txt"));
  const std::map<uint16_t, QString> defaults = ParamTextRecords(file);
  std::set<uint16_t> changed;
  for (const Changed& c : kChanged) changed.insert(c.reg);
  const struct {
    const char* fault;
    const char* periodMs;
  } cases[] = {{"drop 0.3", "200"}, {"late 100", "80"}};
  for (const auto& c : cases) {
    changeSettings();
    WireTap tap(sim.path);
    ASSERT_FALSE(tap.path.isEmpty());
    ASSERT_EQ(control(c.fault), QStringLiteral("ok"));
    const CliRun r = param(QStringLiteral("restore"), tap.path,
                           {file, QStringLiteral("--yes"), QStringLiteral("--period-ms"), QLatin1String(c.periodMs)});
    ASSERT_EQ(control("clear"), QStringLiteral("ok"));
    EXPECT_EQ(r.code, 1) << c.fault << ": " << r.err.toStdString();
    EXPECT_FALSE(lineAfter(r.err, QStringLiteral("kelvara-cli: not read from the drive, so not compared nor written: "))
                     .isEmpty())
        << c.fault << ": " << r.err.toStdString();
    std::set<uint16_t> written;
    for (const auto& w : tap.writes()) {
      const uint16_t reg = regOf(w);
      EXPECT_TRUE(changed.count(reg)) << c.fault << ": wrote register " << std::hex << reg;
      EXPECT_TRUE(written.insert(reg).second) << c.fault << ": wrote " << std::hex << reg << " twice";
      // The file's value, as its record says ("%.4X" of the value).
      EXPECT_EQ(QString::asprintf("%04X", writtenValue(w)), defaults.at(reg).mid(6)) << c.fault;
    }
    // Every line of what differs shows a value the drive holds.
    EXPECT_FALSE(r.out.contains(QStringLiteral("-.-"))) << c.fault << ": " << r.out.toStdString();
    EXPECT_EQ(static_cast<size_t>(r.out.count('\n')), written.size()) << c.fault;
    if (QLatin1String(c.fault) == QLatin1String("late 100")) {
      EXPECT_TRUE(written.empty()) << "nothing was read";
    }
  }
}

// A backup that could not read every setting writes nothing over an
// existing file, in either format, and writes a new one only when asked.
TEST_F(CliUnderFaults, BackupOnADeadLineKeepsTheOldFile) {
  for (const char* name : {"good.txt", "good.xlsx"}) {
    const QString file = dir.filePath(QLatin1String(name));
    ASSERT_EQ(param(QStringLiteral("backup"), sim.path, {file}).code, 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    ASSERT_EQ(control("silent on"), QStringLiteral("ok"));
    const CliRun r =
        param(QStringLiteral("backup"), sim.path, {file, QStringLiteral("--period-ms"), QStringLiteral("20")});
    ASSERT_EQ(control("silent off"), QStringLiteral("ok"));
    EXPECT_EQ(r.code, 1) << name;
    const QString kept = lineAfter(r.err, QStringLiteral("kelvara-cli: ") + file + QStringLiteral(" kept as it was; "));
    EXPECT_TRUE(kept.startsWith(QStringLiteral("152 of 152 settings not read: PP.01 PP.02 P0.00")))
        << name << ": " << r.err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << name;
  }
  // A new file: nothing without --partial.
  const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
  ASSERT_EQ(control("silent on"), QStringLiteral("ok"));
  const CliRun r =
      param(QStringLiteral("backup"), sim.path, {fresh, QStringLiteral("--period-ms"), QStringLiteral("20")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("(--partial saves the others to a new file)"))) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(fresh));
}

// The port goes away in the middle of a restore: every row not written is
// named, the one the port took with it included.
TEST_F(CliUnderFaults, RestoreCutByAVanishedPortNamesEveryRowNotWritten) {
  reference();
  const QString file = dir.filePath(QStringLiteral("reference.txt"));
  changeSettings();
  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  tap.cutAfterWrites(2);
  const CliRun r = param(QStringLiteral("restore"), tap.path, {file, QStringLiteral("--yes")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(tap.cut());
  EXPECT_TRUE(r.err.contains(QStringLiteral("wrote 2 of 8 settings"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(tap.path + QStringLiteral(" failed: "))) << r.err.toStdString();
  QStringList named = lineAfter(r.err, QStringLiteral("kelvara-cli: not written: ")).split(' ', Qt::SkipEmptyParts);
  const std::vector<std::vector<uint8_t>> writes = tap.writes();
  ASSERT_EQ(writes.size(), 2u);
  for (const Changed& c : kChanged) {
    const bool wasWritten = std::any_of(writes.begin(), writes.end(), [&](const auto& w) { return regOf(w) == c.reg; });
    EXPECT_NE(wasWritten, named.contains(QLatin1String(c.code))) << c.code;
  }
  EXPECT_EQ(named.size(), 6) << r.err.toStdString();
}

// Every setting is read in blocks of the installation's read length
// ("Modbus 03 CMD Max Length"), 1 to 30; a length outside is told and the
// default of 12 used.
TEST_F(CliUnderFaults, ReadsInBlocksOfTheInstallationsReadLength) {
  const QString bin = QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath();
  const QString ref = dir.filePath(QStringLiteral("ref.txt"));
  ASSERT_EQ(param(QStringLiteral("backup"), sim.path, {ref}).code, 0);
  struct Case {
    const char* maxLen;
    int most;  // registers of the longest read
    const char* told;
  };
  // 25 registers in a row is the longest run a V7111 has.
  const Case cases[] = {{"30", 25, ""}, {"5", 5, ""}, {"45", 12, "MaxLen 45 is outside 1-30; reading 12 registers"}};
  for (const Case& c : cases) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Lst"))));
    for (const QString& name : QDir(bin + QStringLiteral("/Lst")).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/Lst/") + name, home.filePath(QStringLiteral("Lst/") + name)));
    QFile settings(home.filePath(QStringLiteral("Lst/SysSet.dll")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    QByteArray text = settings.readAll();
    settings.close();
    ASSERT_TRUE(text.contains("MaxLen=12"));
    text.replace("MaxLen=12", QByteArray("MaxLen=") + c.maxLen);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(text);
    settings.close();
    WireTap tap(sim.path);
    ASSERT_FALSE(tap.path.isEmpty());
    const QString file = dir.filePath(QStringLiteral("len%1.txt").arg(QLatin1String(c.maxLen)));
    const CliRun r = param(QStringLiteral("backup"), tap.path, {file}, home.path());
    EXPECT_EQ(r.code, 0) << c.maxLen << ": " << r.err.toStdString();
    EXPECT_EQ(ParamTextRecords(file), ParamTextRecords(ref)) << c.maxLen;
    int most = 0;
    for (const auto& q : tap.requests()) most = std::max(most, q[4] << 8 | q[5]);
    EXPECT_EQ(most, c.most) << c.maxLen;
    EXPECT_TRUE(r.err.contains(QLatin1String(c.told))) << c.maxLen << ": " << r.err.toStdString();
  }
}

// Answers later than a timeout and its rest, or repeated: an RTU answer
// names no request, so such an answer looks just like the next read's.
// Whatever get prints is the drive's value of that very parameter; what it
// does not print it names, exiting 1. A backup saves only what the drive
// holds.
TEST_F(CliUnderFaults, LateOrRepeatedAnswersAreNeverAnotherParametersValue) {
  changeSettings();  // the codes hold different values, so a swap shows
  const QStringList codes{QStringLiteral("P0.00"), QStringLiteral("P0.08"), QStringLiteral("P0.17"),
                          QStringLiteral("P0.12"), QStringLiteral("P0.13")};
  const CliRun healthy = param(QStringLiteral("get"), sim.path, codes);
  ASSERT_EQ(healthy.code, 0) << healthy.err.toStdString();
  const QStringList truth = healthy.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const std::map<uint16_t, QString> saved = reference();
  const struct {
    const char* fault;
    const char* retries;
  } cases[] = {{"late 330", "0"}, {"late 170", "2"}, {"repeat 30", "0"}};
  for (const auto& c : cases) {
    ASSERT_EQ(control(c.fault), QStringLiteral("ok"));
    const CliRun r = param(QStringLiteral("get"), sim.path,
                           codes + QStringList{QStringLiteral("--period-ms"), QStringLiteral("80"),
                                               QStringLiteral("--retries"), QLatin1String(c.retries)});
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& l : lines) EXPECT_TRUE(truth.contains(l)) << c.fault << ": " << l.toStdString();
    EXPECT_EQ(r.code == 0, lines.size() == codes.size()) << c.fault << ": " << r.err.toStdString();
    for (const QString& code : codes)
      EXPECT_NE(r.out.contains(code + QLatin1Char('\t')), r.err.contains(QStringLiteral("kelvara-cli: ") + code))
          << c.fault << ' ' << code.toStdString() << ": " << r.err.toStdString();

    const QString file = dir.filePath(QStringLiteral("late.txt"));
    QFile::remove(file);
    const CliRun b = param(QStringLiteral("backup"), sim.path,
                           {file, QStringLiteral("--partial"), QStringLiteral("--period-ms"), QStringLiteral("80"),
                            QStringLiteral("--retries"), QLatin1String(c.retries)});
    ASSERT_EQ(control("clear"), QStringLiteral("ok"));
    const std::map<uint16_t, QString> late = ParamTextRecords(file);
    for (const auto& [reg, record] : late) EXPECT_EQ(record, saved.at(reg)) << c.fault << ": " << std::hex << reg;
    EXPECT_EQ(b.code == 0, late == saved) << c.fault << ": " << b.err.toStdString();
  }
}

// A write whose echo comes late is seen once on the wire: within the rest
// after its timeout the echo confirms it; a command (the control word)
// whose echo does not come in time is not sent again whatever --retries
// says, and that is said.
TEST_F(CliUnderFaults, AWriteWithALateEchoGoesOutOnce) {
  const struct {
    const char* fault;
    QStringList args;
    int code;
    const char* said;
  } cases[] = {
      {"late 120", {QStringLiteral("0x2000"), QStringLiteral("6")}, 0, ""},
      {"late 120", {QStringLiteral("0xF008"), QStringLiteral("1250")}, 0, ""},
      {"late 250", {QStringLiteral("0x2000"), QStringLiteral("6")}, 1, "命令只发送一次"},
  };
  for (const auto& c : cases) {
    WireTap tap(sim.path);
    ASSERT_FALSE(tap.path.isEmpty());
    ASSERT_EQ(control(c.fault), QStringLiteral("ok"));
    const CliRun r = RunCli(QStringList{QStringLiteral("write"), tap.path, QStringLiteral("1")} + c.args +
                            QStringList{QStringLiteral("--period-ms"), QStringLiteral("80"),
                                        QStringLiteral("--retries"), QStringLiteral("2")});
    ASSERT_EQ(control("clear"), QStringLiteral("ok"));
    EXPECT_EQ(r.code, c.code) << c.fault << ' ' << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said))) << r.err.toStdString();
    EXPECT_EQ(tap.writes().size(), 1u) << c.fault << ' ' << c.args.join(' ').toStdString();
  }
}
