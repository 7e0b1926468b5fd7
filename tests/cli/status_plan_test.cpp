// What kelvara-cli status and --line take from the installation before
// anything is sent: each line's port and settings (options given still
// win), the drives listed on it with their types, and only reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/CliArgs.h"
#include "cli/LinesCommand.h"
#include "cli/StatusCommand.h"

using namespace kelvara;
using namespace kelvara::cli;

namespace {

class StatusPlanning : public ::testing::Test {
 protected:
  void SetUp() override {
    put("SysSet.dll",
        "[SYS]\r\nEnglish=1\r\n\r\n"
        "[Device]\r\nCOM=/dev/ttyA\r\nBandRate=9600\r\nParity=NO check\r\nStopBits=1\r\nTimeMs=80\r\nOutTimeMs=20\r\n"
        "FaseSend=0\r\n\r\n"
        "[Line2]\r\nCOM=/dev/ttyB\r\nBandRate=19200\r\nParity=Odd parity\r\nStopBits=2\r\nTimeMs=250\r\n"
        "OutTimeMs=30\r\nFaseSend=0\r\nName=Pump room\r\n\r\n"
        "[DevType]\r\nV7111 general=V7111\r\nMV411X pump=MV411X\r\n\r\n"
        // A write in a polling list is not status's to send.
        "[V7111]\r\n01037000=000C59\r\n01062000=000159\r\n01038000=000166\r\n\r\n"
        "[MV411X]\r\n01030000=000159\r\n");
    // Station 1 on both lines (type index 0 and 1), station 3 on a line the
    // settings do not have.
    put("dJSON.dll", R"({"Devs":[{"Name":"Fan","Data":"010000000000"},{"Name":"Pump","Data":"010000000001","Line":2},)"
                     R"({"Name":"Lost","Data":"030000000000","Line":7}]})");
    // The database file named by KELVARA_SHIPPED_DB is copied in under the name InverterD.jpg.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), dir.filePath(QStringLiteral("InverterD.jpg"))));
  }
  void put(const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Splitting on spaces means no argument here can hold a space; a parse failure fails the test
  // but still returns the request.
  static CliRequest request(const char* line) {
    const ParseResult p = ParseCliArgs(QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts));
    EXPECT_TRUE(p.ok) << line << ": " << p.error.toStdString();
    return p.request;
  }
  QTemporaryDir dir;
};

TEST_F(StatusPlanning, EachLineWithItsSettingsAndDrives) {
  const struct {
    const char* args;
    std::vector<int> lines;
    int baud2;
    Parity parity2;
    int period2;
    bool complete;  // false: a listed drive is on a line the settings lack
  } cases[] = {
      {"status", {1, 2}, 19200, Parity::Odd, 250, false},
      {"status --line 2", {2}, 19200, Parity::Odd, 250, true},
      {"status --line 2 --baud 38400 --parity even --period-ms 500", {2}, 38400, Parity::Even, 500, true},
  };
  for (const auto& c : cases) {
    StatusPlan plan;
    QString usage;
    ASSERT_TRUE(PlanStatus(request(c.args), dir.path(), plan, &usage)) << c.args;
    EXPECT_EQ(plan.complete, c.complete) << c.args;
    EXPECT_EQ(plan.problems.isEmpty(), c.complete) << c.args;
    EXPECT_TRUE(plan.english) << c.args;
    std::vector<int> numbers;
    for (const StatusLine& l : plan.lines) numbers.push_back(l.line.number);
    ASSERT_EQ(numbers, c.lines) << c.args;

    const StatusLine& two = plan.lines.back();
    EXPECT_EQ(two.request.serial.portName, QStringLiteral("/dev/ttyB")) << c.args;
    EXPECT_EQ(two.request.serial.baudRate, c.baud2) << c.args;
    EXPECT_EQ(two.request.serial.parity, c.parity2) << c.args;
    EXPECT_EQ(two.request.serial.stopBits, StopBits::Two) << c.args;
    EXPECT_EQ(two.request.periodMs, c.period2) << c.args;
    // The read interval comes from the line's OutTimeMs of 30.
    EXPECT_EQ(two.request.serial.readIntervalMs, 30) << c.args;
    ASSERT_EQ(two.drives.size(), 1u) << c.args;
    EXPECT_EQ(two.drives[0].entry.name, QStringLiteral("Pump"));
    EXPECT_EQ(two.drives[0].type, QStringLiteral("MV411X"));
    // The MV411X list has one entry, a read at register 0x0000.
    ASSERT_EQ(two.drives[0].reads.size(), 1u);
    EXPECT_EQ(two.drives[0].reads[0].reg, 0x0000);
  }

  StatusPlan all;
  ASSERT_TRUE(PlanStatus(request("status"), dir.path(), all, nullptr));
  const StatusLine& one = all.lines.front();
  EXPECT_EQ(one.request.serial.portName, QStringLiteral("/dev/ttyA"));
  EXPECT_EQ(one.request.periodMs, 80);
  ASSERT_EQ(one.drives.size(), 1u);
  EXPECT_EQ(one.drives[0].type, QStringLiteral("V7111"));
  std::vector<uint16_t> regs;
  for (const TypeCommand& r : one.drives[0].reads) regs.push_back(r.reg);
  // Of V7111's three entries only the reads at 0x7000 and 0x8000 are planned; the 0x2000 entry is
  // the write.
  EXPECT_EQ(regs, (std::vector<uint16_t>{0x7000, 0x8000}));
  EXPECT_EQ(one.drives[0].frequencyFormat, 2);  // hundredths, as the V7111 panel shows 0x7000

  StatusPlan none;
  QString usage;
  // A line missing from the settings is a usage message, not an empty plan.
  EXPECT_FALSE(PlanStatus(request("status --line 3"), dir.path(), none, &usage));
  EXPECT_EQ(usage, QStringLiteral("line 3 is not in the installation"));
}

// TakeLineDrive takes the port, baud and type of a listed drive from the line and station; options
// given, such as --baud, still win.
TEST_F(StatusPlanning, ADriveByLineAndStation) {
  const struct {
    const char* args;
    bool ok;
    bool usage;
    const char* port;
    const char* type;
    int baud;
    const char* why;
  } cases[] = {
      {"get --line 2 1 P0.08", true, false, "/dev/ttyB", "MV411X", 19200, ""},
      {"get --line 1 1 P0.08 --baud 4800", true, false, "/dev/ttyA", "V7111", 4800, ""},
      {"faults --line 2 3", false, true, "", "", 0, "station 3 is not listed on line 2"},
      {"faults --line 7 3", false, true, "", "", 0, "line 7 is not in the installation"},
      {"report --line 2 9 --html r.html", true, false, "/dev/ttyB", "", 19200, ""},  // no type to take
      {"write --line 2 9 0x2000 1", true, false, "/dev/ttyB", "", 19200, ""},        // any station, listed or not
      {"read --line 7 9 0x7000", false, true, "", "", 0, "line 7 is not in the installation"},
  };
  for (const auto& c : cases) {
    CliRequest r = request(c.args);
    QString why;
    bool usage = false;
    // Every refusal here is marked as a usage error.
    EXPECT_EQ(TakeLineDrive(r, dir.path(), &why, &usage), c.ok) << c.args;
    EXPECT_EQ(usage, c.usage) << c.args;
    if (!c.ok) {
      // Only the start of the reason is checked, so it may continue.
      EXPECT_TRUE(why.startsWith(QLatin1String(c.why))) << c.args << ": " << why.toStdString();
      continue;
    }
    EXPECT_EQ(r.serial.portName, QLatin1String(c.port)) << c.args;
    EXPECT_EQ(r.typeKey, QLatin1String(c.type)) << c.args;
    EXPECT_EQ(r.serial.baudRate, c.baud) << c.args;
  }
}

TEST(StatusRecord, OneTabSeparatedLineWhateverTheTexts) {
  StatusRecord r;
  r.line = 2;
  r.station = 7;
  r.name = QStringLiteral("Pump\troom\n2");
  r.answered = true;
  r.state = QStringLiteral("Running");
  r.frequency = QStringLiteral("25.00");
  // The tab and the newline in the name come out as spaces, so the record stays one line with its
  // fields in fixed columns; the last field is empty here.
  EXPECT_EQ(StatusRecordText(r), QStringLiteral("2\t7\tPump room 2\tRunning\t25.00\t"));
}

}  // namespace
