// Editing the lines without the dialog: what a line's fields must hold
// before it is kept, which ports count as one, the period advice, the
// question before a line with drives goes, and writing the dialog's
// changes into the settings file with every other byte kept.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "app/IniFile.h"
#include "app/LineEdits.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"

using namespace kelvara;

namespace {

LineSettings makeLine(int number, const char* port, const char* name = "") {
  LineSettings l;
  l.number = number;
  l.COM = QString::fromUtf8(port);
  l.Name = QString::fromUtf8(name);
  return l;
}

// Line 1 on a USB adapter, line 2 a Modbus TCP gateway, line 4 a second adapter.
std::vector<LineSettings> installation() {
  // Numbers 1, 2 and 4 are used, so 3 is free for the line being added in the checks.
  return {makeLine(1, "/dev/ttyUSB0"), makeLine(2, "tcp://10.0.0.5", "Gateway"), makeLine(4, "COM3")};
}

std::vector<int> numbers(const std::vector<LineSettings>& lines) {
  std::vector<int> out;
  for (const LineSettings& l : lines) out.push_back(l.number);
  return out;
}

}  // namespace

TEST(LineFieldsCheck, EachProblemIsRefusedAndSaidInBothLanguages) {
  struct Case {
    const char* what;
    std::function<void(LineFields&)> change;
    LineProblem problem;
    const char* english;  // part of the English message
    const char* chinese;
  };
  const Case cases[] = {
      {"empty port", [](LineFields& f) { f.port.clear(); }, LineProblem::PortEmpty, "port is empty", "端口不能为空"},
      {"blank port", [](LineFields& f) { f.port = QStringLiteral("   "); }, LineProblem::PortEmpty, "port is empty",
       "端口不能为空"},
      {"port with a line break", [](LineFields& f) { f.port = QStringLiteral("/dev/ttyS1\nBandRate=1"); },
       LineProblem::PortLineBreak, "line break", "换行"},
      {"port ending in a line break", [](LineFields& f) { f.port = QStringLiteral("/dev/ttyS1\r\n"); },
       LineProblem::PortLineBreak, "line break", "换行"},
      {"name with a line break", [](LineFields& f) { f.name = QStringLiteral("Pumps\n[Device]"); },
       LineProblem::NameLineBreak, "name cannot hold", "名称不能"},
      {"baud 0", [](LineFields& f) { f.baud = QStringLiteral("0"); }, LineProblem::BadBaud, "baud rate", "波特率"},
      {"negative baud", [](LineFields& f) { f.baud = QStringLiteral("-9600"); }, LineProblem::BadBaud, "baud rate",
       "波特率"},
      {"baud in words", [](LineFields& f) { f.baud = QStringLiteral("fast"); }, LineProblem::BadBaud, "baud rate",
       "波特率"},
      {"baud beyond an int", [](LineFields& f) { f.baud = QStringLiteral("99999999999"); }, LineProblem::BadBaud,
       "baud rate", "波特率"},
      {"empty baud", [](LineFields& f) { f.baud.clear(); }, LineProblem::BadBaud, "baud rate", "波特率"},
      {"period 0", [](LineFields& f) { f.periodMs = QStringLiteral("0"); }, LineProblem::BadPeriod, "1-65535",
       "1~65535"},
      {"period 65536", [](LineFields& f) { f.periodMs = QStringLiteral("65536"); }, LineProblem::BadPeriod, "TimeMs",
       "TimeMs"},
      {"period with a letter O", [](LineFields& f) { f.periodMs = QStringLiteral("8O"); }, LineProblem::BadPeriod,
       "TimeMs", "周期"},
      {"read interval 0", [](LineFields& f) { f.readIntervalMs = QStringLiteral("0"); }, LineProblem::BadReadInterval,
       "OutTimeMs", "读取间隔"},
      {"read interval too long", [](LineFields& f) { f.readIntervalMs = QStringLiteral("70000"); },
       LineProblem::BadReadInterval, "OutTimeMs", "读取间隔"},
      {"network address without a host", [](LineFields& f) { f.port = QStringLiteral("tcp://:502"); },
       LineProblem::BadNetAddress, "network address", "网络地址"},
      {"line 1's port", [](LineFields& f) { f.port = QStringLiteral("/dev/ttyUSB0"); }, LineProblem::PortTaken,
       "is line 1's", "线路 1 使用"},
      {"line 2's gateway with its port spelled out",
       [](LineFields& f) { f.port = QStringLiteral("TCP://10.0.0.5:502"); }, LineProblem::PortTaken, "opened twice",
       "两次"},
      {"line 4's port in other letters", [](LineFields& f) { f.port = QStringLiteral("com3"); }, LineProblem::PortTaken,
       "line 4's", "线路 4"},
      {"a number taken", [](LineFields& f) { f.number = 2; }, LineProblem::NumberTaken, "line 2 already",
       "已经有线路 2"},
      {"number 17", [](LineFields& f) { f.number = 17; }, LineProblem::BadNumber, "no line 17", "没有线路 17"},
  };
  const std::vector<LineSettings> lines = installation();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // /dev/ttyUSB7 and number 3 clash with nothing in the installation, so only the changed field
    // can fail.
    LineFields f = FieldsOfLine(makeLine(3, "/dev/ttyUSB7"));
    c.change(f);
    for (const bool english : {true, false}) {
      // Number 9 and "untouched" mark the output line, so any partial write on a refusal would
      // show.
      LineSettings kept = makeLine(9, "untouched");
      QString error;
      LineProblem problem = LineProblem::None;
      // nullptr means no existing line is being edited, so every port and number in lines counts
      // as taken.
      EXPECT_FALSE(LineOfFields(f, lines, nullptr, kept, &error, english, &problem));
      EXPECT_EQ(problem, c.problem);
      EXPECT_TRUE(error.contains(QString::fromUtf8(english ? c.english : c.chinese))) << error.toStdString();
      // The message names the line it is about.
      const int n = f.number;
      EXPECT_TRUE(error.contains(english ? QStringLiteral("ine %1").arg(n) : QStringLiteral("线路 %1").arg(n)))
          << error.toStdString();
      EXPECT_EQ(kept.COM, QStringLiteral("untouched"));
      EXPECT_EQ(kept.number, 9);
    }
  }
}

TEST(LineFieldsCheck, AcceptedFieldsMakeTheLine) {
  const std::vector<LineSettings> lines = installation();
  LineFields f = FieldsOfLine(makeLine(3, ""));
  // The port and name are trimmed of the spaces around them when the line is made.
  f.port = QStringLiteral("  /dev/ttyUSB1 ");
  f.name = QStringLiteral(" 水泵房 ");
  f.baud = QStringLiteral("19200");
  f.parity = QStringLiteral("Even parity");
  f.stopBits = QStringLiteral("2");
  // 65535 for the period and 1 for the read interval are the inclusive ends of the range 1 to
  // 65535.
  f.periodMs = QStringLiteral("65535");  // both ends of the range
  f.readIntervalMs = QStringLiteral("1");
  f.fastSend = true;
  LineSettings line;
  QString error;
  ASSERT_TRUE(LineOfFields(f, lines, nullptr, line, &error)) << error.toStdString();
  EXPECT_EQ(line.number, 3);
  EXPECT_EQ(line.COM, QStringLiteral("/dev/ttyUSB1"));
  EXPECT_EQ(line.Name, QStringLiteral("水泵房"));  // as the file reads it back
  EXPECT_EQ(line.BandRate, 19200);
  EXPECT_EQ(line.Parity, QStringLiteral("Even parity"));
  EXPECT_EQ(line.StopBits, QStringLiteral("2"));
  EXPECT_EQ(line.TimeMs, 65535);
  EXPECT_EQ(line.OutTimeMs, 1);
  EXPECT_TRUE(line.FaseSend);
}

// Editing passes the edited line, so its own port is not taken and its own number is not a clash.
TEST(LineFieldsCheck, EditingKeepsWhatTheFieldsLeaveAsItWas) {
  std::vector<LineSettings> lines = installation();
  // A hand-written parity the program reads as even, and a gateway's old rate.
  lines[0].Parity = QStringLiteral("Mark");
  lines[1].BandRate = 38400;

  // Line 1 edited with its own port: the port is not "taken" by itself,
  // and the fields' number does not move it.
  LineFields f = FieldsOfLine(lines[0]);
  // The hand-written "Mark" is shown as "Even parity", as the test expects.
  EXPECT_EQ(f.parity, QStringLiteral("Even parity"));  // shown as what it means
  f.number = 4;
  f.periodMs = QStringLiteral("100");
  LineSettings line;
  QString error;
  // The fields ask for number 4, which is taken, yet the edit is accepted and keeps number 1: an
  // edit never renumbers a line.
  ASSERT_TRUE(LineOfFields(f, lines, &lines[0], line, &error)) << error.toStdString();
  EXPECT_EQ(line.number, 1);
  EXPECT_EQ(line.TimeMs, 100);
  // The parity field means the same as the stored text, so "Mark" is kept. Once the field says
  // "Odd parity", the field's text replaces it.
  EXPECT_EQ(line.Parity, QStringLiteral("Mark"));  // same meaning: the text stays
  f.parity = QStringLiteral("Odd parity");
  ASSERT_TRUE(LineOfFields(f, lines, &lines[0], line));
  EXPECT_EQ(line.Parity, QStringLiteral("Odd parity"));

  // A network line does not use the baud box: whatever it holds, the rate stays.
  LineFields net = FieldsOfLine(lines[1]);
  // "n/a" would be BadBaud on a serial line, but a network port ignores the box and keeps 38400.
  net.baud = QStringLiteral("n/a");
  ASSERT_TRUE(LineOfFields(net, lines, &lines[1], line, &error)) << error.toStdString();
  EXPECT_EQ(line.BandRate, 38400);
  // Changed from the network to a serial port, the box counts again.
  net.port = QStringLiteral("/dev/ttyS4");
  LineProblem problem = LineProblem::None;
  // With a serial port the same "n/a" is checked and refused. A null error pointer is allowed, and
  // the problem still comes back.
  EXPECT_FALSE(LineOfFields(net, lines, &lines[1], line, nullptr, true, &problem));
  EXPECT_EQ(problem, LineProblem::BadBaud);
}

TEST(LineFieldsCheck, SamePortTellsPortsApart) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("pts7"));
  const QString link = dir.filePath(QStringLiteral("ttyLink"));
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // The symlink lets a test show that two paths leading to one file count as one port.
  ASSERT_TRUE(QFile::link(target, link));
  struct Case {
    QString a, b;
    bool same;
  };
  // COM names ignore letter case and outer spaces, but device paths do not. Network addresses
  // ignore host case, take 502 as the default port, and treat tcp and rtu+tcp as one, but not udp.
  // Two empty strings are never the same port.
  const Case cases[] = {
      {QStringLiteral("COM3"), QStringLiteral(" com3 "), true},
      {QStringLiteral("COM3"), QStringLiteral("COM13"), false},
      {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyusb0"), false},  // paths know letter case
      {link, target, true},
      {link, dir.filePath(QStringLiteral("other")), false},
      {QStringLiteral("tcp://10.0.0.5"), QStringLiteral("tcp://10.0.0.5:502"), true},
      {QStringLiteral("tcp://Gateway.local:502"), QStringLiteral("rtu+tcp://gateway.LOCAL:502"), true},
      {QStringLiteral("tcp://10.0.0.5"), QStringLiteral("udp://10.0.0.5"), false},
      {QStringLiteral("tcp://10.0.0.5:502"), QStringLiteral("tcp://10.0.0.5:503"), false},
      {QStringLiteral("tcp://[::1]:502"), QStringLiteral("tcp://[::1]"), true},
      {QStringLiteral("SIM2"), QStringLiteral("SIM3"), false},
      {QString(), QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.a + QStringLiteral(" | ") + c.b).toStdString());
    EXPECT_EQ(SameLinePort(c.a, c.b), c.same);
    // Each pair is checked both ways, so the comparison must give the same answer in either order.
    EXPECT_EQ(SameLinePort(c.b, c.a), c.same);
  }
}

TEST(LineFieldsCheck, PeriodAdviceFollowsTheBaudRateAndNotTheNetwork) {
  struct Case {
    int baud;
    const char* parity;
    int periodMs;
    const char* english;  // part of the advice; empty: none
  };
  // 16 registers: a request of 8 bytes and an answer of 37, each with its
  // 3.5-character gap, plus a 15 ms turnaround.
  const Case cases[] = {
      {9600, "NO check", 80, "about 70 ms; a period of 80 ms leaves room"},
      {9600, "Even parity", 70, "about 75 ms; a period of 70 ms is too short"},
      {1200, "NO check", 80, "449 ms at least"},
      {115200, "NO check", 20, "about 20 ms; a period of 20 ms leaves room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    LinePortSettings p;
    p.COM = QStringLiteral("/dev/ttyUSB0");
    p.BandRate = c.baud;
    p.Parity = QString::fromUtf8(c.parity);
    p.TimeMs = c.periodMs;
    const QString advice = PeriodAdvice(p, true);
    EXPECT_TRUE(advice.contains(QString::fromUtf8(c.english))) << advice.toStdString();
    // The Chinese advice is checked only for being there.
    EXPECT_FALSE(PeriodAdvice(p, false).isEmpty());
  }
  LinePortSettings net;
  net.COM = QStringLiteral("rtu+tcp://10.0.0.9:4001");
  // A network port gives no advice, whatever its period.
  EXPECT_TRUE(PeriodAdvice(net, true).isEmpty());
  LinePortSettings zero;
  zero.BandRate = 0;
  // A zero rate gives no advice instead of a figure.
  EXPECT_TRUE(PeriodAdvice(zero, false).isEmpty());
}

TEST(LineRemoval, TheQuestionNamesTheDrivesAndWhatBecomesOfThem) {
  const LineSettings line = makeLine(3, "/dev/ttyUSB1", "Pump room");
  const std::vector<LineDrive> two = {{QStringLiteral("Pump 1"), 1}, {QStringLiteral("Fan"), 4}};
  const QString en = RemoveLineQuestion(line, two, true);
  EXPECT_TRUE(en.startsWith(QStringLiteral("Line 3 has 2 drives: Pump 1 (station 1), Fan (station 4).")))
      << en.toStdString();
  for (const char* part :
       {"stay in the device list under line 3", "greyed", "never polled", "nothing of them is lost", "line 3 again",
        "another line in Device Management", "Remove Line 3: Pump room (/dev/ttyUSB1, 9600)?"})
    EXPECT_TRUE(en.contains(QLatin1String(part))) << part;
  const QString zh = RemoveLineQuestion(line, two, false);
  EXPECT_TRUE(zh.startsWith(QStringLiteral("线路 3 上有 2 台变频器：Pump 1（站号 1）、Fan（站号 4）。")))
      << zh.toStdString();
  for (const char* part :
       {"仍留在设备列表中", "灰色", "不再轮询", "不会丢失", "再有线路 3 时", "设备管理", "要删除线路 3："})
    EXPECT_TRUE(zh.contains(QString::fromUtf8(part))) << part;

  // One drive is "1 drive", not "1 drives".
  EXPECT_TRUE(RemoveLineQuestion(line, {{QStringLiteral("Pump 1"), 1}}, true)
                  .startsWith(QStringLiteral("Line 3 has 1 drive: ")));
  // Without drives there is nothing to tell but the line.
  EXPECT_EQ(RemoveLineQuestion(line, {}, true), QStringLiteral("Remove Line 3: Pump room (/dev/ttyUSB1, 9600)?"));

  // A long list names ten and counts the rest.
  std::vector<LineDrive> many;
  for (int s = 1; s <= 12; ++s) many.push_back({QStringLiteral("D%1").arg(s), s});
  const QString list = DriveListText(many, true);
  // Of 12 drives, the first ten are named and the rest counted, so D11 and D12 do not appear.
  EXPECT_TRUE(list.contains(QStringLiteral("D10 (station 10) and 2 more"))) << list.toStdString();
  EXPECT_FALSE(list.contains(QStringLiteral("D11")));
  EXPECT_TRUE(DriveListText(many, false).contains(QStringLiteral("另有 2 台")));

  // With no drives to bring back there is nothing to say.
  EXPECT_TRUE(DrivesComeBackText(5, {}, true).isEmpty());
  EXPECT_TRUE(DrivesComeBackText(5, two, true).startsWith(QStringLiteral("Line 5 has 2 drives: Pump 1")));
}

TEST(LineRemoval, DrivesAreCountedPerLineNumber) {
  CommLayer comm;
  TDevList list{comm};
  const auto add = [&](const char* name, int station, int line) {
    TDeviceClass* d = list.AddDevice(
        std::make_unique<TDeviceClass>(comm, QString::fromUtf8(name), QString::asprintf("%02X0000008101", station)));
    d->setLine(line);
  };
  add("Pump", 1, 1);
  add("Fan", 4, 3);
  add("Mixer", 1, 3);  // the same station on another line is another drive
  add("Orphan", 9, 12);
  const DrivesByLine by = DrivesOnLines(list);
  ASSERT_EQ(by.size(), 3u);
  ASSERT_EQ(by.at(3).size(), 2u);
  EXPECT_EQ(by.at(3)[0].name, QStringLiteral("Fan"));
  EXPECT_EQ(by.at(3)[1].station, 1);
  EXPECT_EQ(by.at(12)[0].station, 9);
}

namespace {

// The settings file of an installation with three lines, as a technician
// may have left it: Windows line ends, a comment, spaces around a value.
const QByteArray kFile =
    "[SYS]\r\nEnglish=1\r\n\r\n[Device]\r\nCOM=/dev/ttyUSB0\r\nBandRate=9600\r\nTimeMs=80\r\nOutTimeMs=20\r\n"
    "FaseSend=0\r\nParity=NO check\r\nStopBits=1\r\n\r\n; the gateway\r\n[Line2]\r\nName=Gateway\r\n"
    "COM = "
    "tcp://10.0.0.5\r\n\r\n[Line4]\r\nName=Pumps\r\nCOM=COM3\r\nBandRate=19200\r\n\r\n[V7111]\r\n01037000=000C59\r\n";

class LineFile : public ::testing::Test {
 protected:
  // SetUp writes kFile again before each test, so one test's save never reaches another.
  void SetUp() override {
    path = dir.filePath(QStringLiteral("SysSet.dll"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kFile);
  }
  IniFile load() const {
    IniFile ini(path);
    // EXPECT, not ASSERT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(ini.load());
    return ini;
  }
  QByteArray bytes() const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
  QString path;
};

}  // namespace

TEST_F(LineFile, AddEditAndRemoveWriteOnlyTheirSections) {
  IniFile ini = load();
  const std::vector<LineSettings> before = ReadLines(ini, true);
  ASSERT_EQ(numbers(before), (std::vector<int>{1, 2, 4}));
  std::vector<LineSettings> after = before;
  after[0].TimeMs = 40;                                  // line 1 changed
  after.erase(after.begin() + 2);                        // line 4 removed
  after.push_back(makeLine(3, "/dev/ttyUSB1", "水泵"));  // line 3 added
  QString error;
  ASSERT_TRUE(ApplyLineEdits(ini, before, after, &error)) << error.toStdString();
  ASSERT_TRUE(ini.save(&error)) << error.toStdString();
  QByteArray expected = kFile;
  expected.replace("TimeMs=80\r\nOutTimeMs=20\r\nFaseSend=0\r\nParity",
                   "TimeMs=40\r\nOutTimeMs=20\r\nFaseSend=0\r\nParity");
  expected.replace("[Line4]\r\nName=Pumps\r\nCOM=COM3\r\nBandRate=19200\r\n", "");
  expected +=
      "[Line3]\r\nName=\xE6\xB0\xB4\xE6\xB3\xB5\r\nCOM=/dev/ttyUSB1\r\nBandRate=9600\r\nTimeMs=80\r\n"
      "OutTimeMs=20\r\nFaseSend=0\r\nParity=NO check\r\nStopBits=1\r\n";
  // Line 2, unchanged, kept its spaces and lacks its other keys as before.
  EXPECT_EQ(bytes(), expected);
  const std::vector<LineSettings> read = ReadLines(load(), true);
  EXPECT_EQ(numbers(read), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(read[0].TimeMs, 40);
  EXPECT_EQ(read[2].Name, QStringLiteral("水泵"));
}

TEST_F(LineFile, NothingChangedWritesNothing) {
  IniFile ini = load();
  const std::vector<LineSettings> lines = ReadLines(ini, true);
  // Equal before and after lists change nothing, so a save would not be needed.
  ASSERT_TRUE(ApplyLineEdits(ini, lines, lines));
  EXPECT_FALSE(ini.modified());
  // A line the file no longer has is gone already: removing it is no error.
  std::vector<LineSettings> stale = lines;
  stale.push_back(makeLine(9, "COM9"));
  ASSERT_TRUE(ApplyLineEdits(ini, stale, lines));
  EXPECT_FALSE(ini.modified());
}

TEST_F(LineFile, ARefusalLeavesTheFileUntouched) {
  struct Case {
    const char* what;
    std::function<void(std::vector<LineSettings>&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"line 1 removed", [](std::vector<LineSettings>& l) { l.erase(l.begin()); }, "cannot be removed"},
      {"a line added on line 4's port after removing line 2",
       [](std::vector<LineSettings>& l) {
         l.erase(l.begin() + 1);
         l.push_back(makeLine(5, "com3"));
       },
       "opened twice"},
      {"a changed line with a period of 0", [](std::vector<LineSettings>& l) { l[2].TimeMs = 0; }, "TimeMs"},
      {"two lines of one number", [](std::vector<LineSettings>& l) { l.push_back(makeLine(4, "/dev/ttyUSB3")); },
       "line 4 already"},
      {"a line numbered 17", [](std::vector<LineSettings>& l) { l.push_back(makeLine(17, "/dev/ttyUSB3")); },
       "no line 17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile ini = load();
    const std::vector<LineSettings> before = ReadLines(ini, true);
    std::vector<LineSettings> after = before;
    c.change(after);
    QString error;
    EXPECT_FALSE(ApplyLineEdits(ini, before, after, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    EXPECT_FALSE(ini.modified());
    // Each refusal leaves the text the same as a fresh load of the file.
    EXPECT_EQ(ini.text(), load().text());
    QString zh;
    // The Chinese message for the same refusal must differ from the English one.
    EXPECT_FALSE(ApplyLineEdits(ini, before, after, &zh, false));
    EXPECT_NE(zh, error);
  }
  // An unchanged line that was already odd does not block the others.
  IniFile ini = load();
  ini.writeInt(QStringLiteral("Line4"), QStringLiteral("TimeMs"), 0);
  std::vector<LineSettings> before = ReadLines(ini, true);
  std::vector<LineSettings> after = before;
  after[1].Name = QStringLiteral("Gateway 2");
  QString error;
  EXPECT_TRUE(ApplyLineEdits(ini, before, after, &error)) << error.toStdString();
}
