// The installation's lines in the settings file: reading, the writers that
// add, change and remove one line, the labels, and device-list entries on
// lines the installation does not have.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/SysSettings.h"

using namespace kelvara;

namespace {

// Collects the number of each line in the order ReadLines returned them. One vector comparison
// such as {1, 2, 5} then checks both which lines were read and their order.
std::vector<int> numbers(const std::vector<LineSettings>& lines) {
  std::vector<int> out;
  for (const LineSettings& l : lines) out.push_back(l.number);
  return out;
}

// Builds an IniFile with no path from UTF-8 text, for tests that never touch the disk.
IniFile document(const char* text) {
  IniFile ini;
  ini.setText(QString::fromUtf8(text));
  return ini;
}

// Compares the seven port fields only; number and Name are left out. SysSettings and LineSettings
// values are both passed here, so a line can be checked against the startup settings.
bool samePort(const LinePortSettings& a, const LinePortSettings& b) {
  return a.COM == b.COM && a.BandRate == b.BandRate && a.Parity == b.Parity && a.StopBits == b.StopBits &&
         a.TimeMs == b.TimeMs && a.OutTimeMs == b.OutTimeMs && a.FaseSend == b.FaseSend;
}

// A settings file on disk, read, changed and saved as the program does.
class LinesOnDisk : public ::testing::Test {
 protected:
  // QTemporaryDir gives each test its own directory, so no file is shared between tests.
  QString path() const { return dir.filePath(QStringLiteral("SysSet.dll")); }
  void write(const QByteArray& bytes) {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Gives empty bytes when the file cannot be opened.
  QByteArray read() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions that
  // return void.
  IniFile load() const {
    IniFile ini(path());
    EXPECT_TRUE(ini.load());
    return ini;
  }
  void save(const IniFile& ini) {
    QString error;
    ASSERT_TRUE(ini.save(&error)) << error.toStdString();
  }
  QTemporaryDir dir;
};

// An installed file: a byte-order mark, Windows line ends, a comment, a
// GB18030-free Chinese name and a type command list at the end.
const QByteArray kInstalled =
    "\xEF\xBB\xBF[SYS]\r\nEnglish=0\r\n\r\n[Device]\r\nCOM=/dev/ttyUSB0\r\nBandRate=19200\r\nParity=NO check\r\n"
    "StopBits=1\r\nTimeMs=80\r\nOutTimeMs=20\r\nFaseSend=0\r\n\r\n; "
    "pumps\r\n[Line3]\r\nName=\xE6\xB0\xB4\xE6\xB3\xB5\r\n"
    "COM=/dev/ttyUSB1\r\n\r\n[V7111]\r\n01037000=000C59\r\n";

}  // namespace

// The section is written "[device]" in lower case and is still found, so section names match
// without regard to case.
TEST(Lines, ADeviceSectionAloneIsLineOneReadAsTheStartupSettingsReadIt) {
  const IniFile ini = document("[device]\nCOM=/dev/ttyS1\nBandRate=38400\nParity=Even parity\nFaseSend=1\n");
  QStringList messages;
  const std::vector<LineSettings> lines = ReadLines(ini, true, &messages);
  ASSERT_EQ(lines.size(), 1u);
  SysSettings s;
  ReadStartupSettings(ini, s);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_TRUE(samePort(lines[0], s));
  EXPECT_EQ(lines[0].COM, QStringLiteral("/dev/ttyS1"));
  EXPECT_EQ(lines[0].TimeMs, 80);  // missing: its default
  EXPECT_TRUE(lines[0].Name.isEmpty());
  EXPECT_TRUE(messages.isEmpty());

  // Without any file the one line has the defaults of [Device].
  const std::vector<LineSettings> none = ReadLines(IniFile(), true);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(samePort(none[0], LinePortSettings()));
  EXPECT_EQ(none[0].COM, QStringLiteral("COM2"));
  EXPECT_EQ(none[0].BandRate, 9600);
}

// The sections come in the order Line5, Device, line2, yet the result is sorted by number. The
// name is stored without its surrounding spaces.
TEST(Lines, FurtherLinesInNumberOrderWithGaps) {
  const IniFile ini = document(
      "[Line5]\nName=Gateway\nCOM=tcp://10.0.0.5:502\nTimeMs=40\n"
      "[Device]\nCOM=COM1\n"
      "[line2]\nName= 水泵房 RS-485 \nCOM=/dev/ttyUSB1\nBandRate=19200\nStopBits=2\nOutTimeMs=5\n");
  QStringList messages;
  const std::vector<LineSettings> lines = ReadLines(ini, true, &messages);
  EXPECT_EQ(numbers(lines), (std::vector<int>{1, 2, 5}));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(lines[0].COM, QStringLiteral("COM1"));
  EXPECT_EQ(lines[1].Name, QStringLiteral("水泵房 RS-485"));
  EXPECT_EQ(lines[1].COM, QStringLiteral("/dev/ttyUSB1"));
  EXPECT_EQ(lines[1].BandRate, 19200);
  EXPECT_EQ(lines[1].StopBits, QStringLiteral("2"));
  EXPECT_EQ(lines[1].OutTimeMs, 5);
  EXPECT_EQ(lines[1].TimeMs, 80);
  EXPECT_EQ(lines[2].Name, QStringLiteral("Gateway"));
  EXPECT_EQ(lines[2].TimeMs, 40);
  EXPECT_EQ(lines[2].Parity, QStringLiteral("NO check"));
}

// Each bad section is dropped with exactly one message in the chosen language. Out-of-range
// numbers, including one too large for an int, get the range message. Line1 is told it duplicates
// [Device]. A leading zero, a sign or no digits count as no line name.
TEST(Lines, SectionsThatNameNoLineAreLeftOutAndSaid) {
  struct Case {
    const char* section;
    const char* english;  // part of the message
    const char* chinese;
  };
  const Case cases[] = {
      {"Line17", "numbered 2 to 16", "2 到 16"},
      {"Line0", "numbered 2 to 16", "2 到 16"},
      {"Line99999999999", "numbered 2 to 16", "2 到 16"},
      {"Line1", "line 1 is the [Device] section", "线路 1 是 [Device]"},
      {"LineX", "none of [Line2]", "不是 [Line2]"},
      {"Line02", "none of [Line2]", "不是 [Line2]"},
      {"Line-3", "none of [Line2]", "不是 [Line2]"},
      {"Line", "none of [Line2]", "不是 [Line2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const QString section = QString::fromLatin1(c.section);
    IniFile ini;
    // The bad section sits between two good ones, so the test also checks that reading goes on
    // past it to [Line4].
    ini.setText(QStringLiteral("[Device]\nCOM=COM1\n[%1]\nCOM=COM9\n[Line4]\nCOM=COM4\n").arg(section));
    for (const bool english : {true, false}) {
      QStringList messages;
      const std::vector<LineSettings> lines = ReadLines(ini, english, &messages);
      EXPECT_EQ(numbers(lines), (std::vector<int>{1, 4}));
      EXPECT_EQ(lines[0].COM, QStringLiteral("COM1"));  // [Line1] does not stand in for [Device]
      ASSERT_EQ(messages.size(), 1);
      EXPECT_TRUE(messages[0].contains(QLatin1Char('[') + section + QLatin1Char(']'))) << messages[0].toStdString();
      EXPECT_TRUE(messages[0].contains(QString::fromUtf8(english ? c.english : c.chinese)))
          << messages[0].toStdString();
    }
  }
  // Sections of other names are none of the lines' business.
  QStringList messages;
  EXPECT_EQ(ReadLines(document("[LayOut]\nDlgInd=1\n[V7111]\n01=02\n"), true, &messages).size(), 1u);
  EXPECT_TRUE(messages.isEmpty());
}

// Every line reads its keys as [Device] always has: the same defaults, the
// same answer to a value that cannot be read.
TEST(Lines, BadValuesAreTakenAsDeviceTakesThem) {
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"BandRate", "abc"},
      {"BandRate", ""},
      {"BandRate", "0x4B00"},
      {"BandRate", "-5"},
      {"TimeMs", "80ms"},
      {"TimeMs", "1e3"},
      {"OutTimeMs", " 7 "},
      {"FaseSend", "yes"},
      {"FaseSend", "2"},
      {"FaseSend", "TRUE"},
      {"Parity", "Mark"},
      {"StopBits", "3"},
      {"COM", ""},
      {"BandRate", "99999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    IniFile ini;
    ini.setText(QStringLiteral("[Device]\n%1=%2\n[Line2]\n%1=%2\n").arg(QLatin1String(c.key), QLatin1String(c.value)));
    SysSettings s;
    ReadStartupSettings(ini, s);
    const std::vector<LineSettings> lines = ReadLines(ini, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(samePort(lines[0], s));
    EXPECT_TRUE(samePort(lines[1], s));
  }
  // Spot checks that the rule is the old one, not merely a shared one.
  const std::vector<LineSettings> lines =
      ReadLines(document("[Line2]\nBandRate=abc\nFaseSend=yes\nTimeMs=0x10\n"), true);
  EXPECT_EQ(lines[1].BandRate, 9600);
  EXPECT_FALSE(lines[1].FaseSend);
  EXPECT_EQ(lines[1].TimeMs, 16);
}

// The installed file has a byte-order mark, CRLF ends and a foreign section at the end. Every
// write must leave bytes it does not own exactly as they were.
TEST_F(LinesOnDisk, AddingChangingAndRemovingALineLeavesEveryOtherByte) {
  write(kInstalled);
  LineSettings line;
  line.number = 2;
  line.Name = QStringLiteral("水泵房 RS-485");
  line.COM = QStringLiteral("/dev/ttyUSB2");
  line.BandRate = 19200;
  line.FaseSend = true;
  {
    IniFile ini = load();
    ASSERT_TRUE(WriteLine(ini, line));
    save(ini);
  }
  const QByteArray added = read();
  // The new section goes after the last byte of the file and uses the file's CRLF ends. All eight
  // keys are written in this fixed order, including the ones left at their defaults.
  EXPECT_EQ(added, kInstalled + "[Line2]\r\nName=" + line.Name.toUtf8() +
                       "\r\nCOM=/dev/ttyUSB2\r\nBandRate=19200\r\nTimeMs=80\r\nOutTimeMs=20\r\nFaseSend=1\r\n"
                       "Parity=NO check\r\nStopBits=1\r\n");
  {
    IniFile ini = load();
    const std::vector<LineSettings> lines = ReadLines(ini, true);
    ASSERT_EQ(numbers(lines), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lines[1].Name, line.Name);
    EXPECT_TRUE(samePort(lines[1], line));
  }

  // Changing line 3 touches its changed key and adds its missing ones at
  // the end of its own section; the comment and blank lines stay.
  {
    IniFile ini = load();
    LineSettings third = ReadLines(ini, true)[2];
    third.BandRate = 4800;
    third.COM = QStringLiteral("/dev/ttyUSB1");  // as it was
    ASSERT_TRUE(WriteLine(ini, third));
    save(ini);
  }
  QByteArray expected = added;
  expected.replace("COM=/dev/ttyUSB1\r\n\r\n[V7111]",
                   "COM=/dev/ttyUSB1\r\nBandRate=4800\r\nTimeMs=80\r\nOutTimeMs=20\r\nFaseSend=0\r\nParity=NO "
                   "check\r\nStopBits=1\r\n\r\n[V7111]");
  EXPECT_EQ(read(), expected);

  // Removing the added line gives back the file as it was before, with
  // line 3's change.
  {
    IniFile ini = load();
    ASSERT_TRUE(RemoveLine(ini, 2));
    save(ini);
  }
  QByteArray before = kInstalled;
  before.replace("COM=/dev/ttyUSB1\r\n\r\n[V7111]",
                 "COM=/dev/ttyUSB1\r\nBandRate=4800\r\nTimeMs=80\r\nOutTimeMs=20\r\nFaseSend=0\r\nParity=NO "
                 "check\r\nStopBits=1\r\n\r\n[V7111]");
  EXPECT_EQ(read(), before);

  // Removing line 3 takes its header and keys; the comment above it, which
  // belongs to [Device]'s lines, and the blank line after it stay.
  {
    IniFile ini = load();
    ASSERT_TRUE(RemoveLine(ini, 3));
    save(ini);
  }
  EXPECT_EQ(read(),
            QByteArray("\xEF\xBB\xBF[SYS]\r\nEnglish=0\r\n\r\n[Device]\r\nCOM=/dev/ttyUSB0\r\nBandRate=19200\r\n"
                       "Parity=NO check\r\nStopBits=1\r\nTimeMs=80\r\nOutTimeMs=20\r\nFaseSend=0\r\n\r\n; "
                       "pumps\r\n\r\n[V7111]\r\n01037000=000C59\r\n"));
}

TEST_F(LinesOnDisk, AddThenRemoveGivesBackTheFileByteForByte) {
  struct Case {
    QByteArray original;
    QByteArray afterwards;  // after the line was added and removed
  };
  // Unix line ends; a GB18030 file from an older Windows machine. A last
  // line without its line end gets one when a line is added after it, and
  // keeps it.
  const Case cases[] = {
      {"[SYS]\nEnglish=1\n[Device]\nCOM=COM3\n", "[SYS]\nEnglish=1\n[Device]\nCOM=COM3\n"},
      {"[SYS]\nEnglish=1\n[Device]\nCOM=COM3", "[SYS]\nEnglish=1\n[Device]\nCOM=COM3\n"},
      {"[Device]\r\nCOM=COM3\r\n\r\n", "[Device]\r\nCOM=COM3\r\n\r\n"},
      {"[SYS]\r\nCompany=\xD4\xB6\xB3\xCC\xBC\xE0\xBF\xD8\r\n[Device]\r\nCOM=COM1\r\n",
       "[SYS]\r\nCompany=\xD4\xB6\xB3\xCC\xBC\xE0\xBF\xD8\r\n[Device]\r\nCOM=COM1\r\n"},
      {"", ""},
  };
  // In the empty-file case a section is written into nothing; removing it again leaves an empty
  // file.
  for (const auto& [original, afterwards] : cases) {
    SCOPED_TRACE(original.toStdString());
    write(original);
    LineSettings line;
    line.number = 16;
    line.Name = QStringLiteral("网关");
    line.COM = QStringLiteral("tcp://192.168.1.20");
    {
      IniFile ini = load();
      ASSERT_TRUE(WriteLine(ini, line));
      save(ini);
    }
    {
      IniFile ini = load();
      const std::vector<LineSettings> lines = ReadLines(ini, true);
      ASSERT_EQ(numbers(lines), (std::vector<int>{1, 16}));
      EXPECT_EQ(lines[1].Name, QStringLiteral("网关"));  // in the file's own encoding
      EXPECT_EQ(lines[1].COM, line.COM);
      ASSERT_TRUE(RemoveLine(ini, 16));
      save(ini);
    }
    EXPECT_EQ(read(), afterwards);
  }
}

TEST(Lines, LineOneIsDeviceAndGetsNoNameItNeverHad) {
  IniFile ini =
      document("[Device]\nCOM=COM2\nBandRate=9600\nTimeMs=80\nOutTimeMs=20\nFaseSend=0\nParity=NO check\nStopBits=1\n");
  const QString before = ini.text();
  LineSettings first = ReadLines(ini, true)[0];
  ASSERT_TRUE(WriteLine(ini, first));
  EXPECT_EQ(ini.text(), before);  // nothing changed, nothing written

  first.COM = QStringLiteral("/dev/ttyUSB0");
  ASSERT_TRUE(WriteLine(ini, first));
  // Only COM differs, so only that key changes. The empty Name adds no key.
  EXPECT_EQ(ini.readString(QStringLiteral("Device"), QStringLiteral("COM")), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_FALSE(ini.readSection(QStringLiteral("Device")).contains(QStringLiteral("Name")));
  EXPECT_FALSE(ini.hasSection(QStringLiteral("Line1")));

  first.Name = QStringLiteral("主线");
  ASSERT_TRUE(WriteLine(ini, first));
  EXPECT_EQ(ReadLines(ini, true)[0].Name, QStringLiteral("主线"));
  first.Name.clear();  // a name it had is cleared, not left behind
  ASSERT_TRUE(WriteLine(ini, first));
  EXPECT_TRUE(ReadLines(ini, true)[0].Name.isEmpty());
}

// For each bad value, the English and Chinese errors must differ. modified() stays false, so a
// refused write changes nothing in memory.
TEST(Lines, WritersRefuseWhatWouldBreakTheFile) {
  const char* text = "[Device]\nCOM=COM2\n[Line2]\nCOM=COM3\n";
  struct Case {
    const char* what;
    LineSettings line;
    const char* error;  // part of the English error
  };
  std::vector<Case> cases;
  // Each case starts from a default line numbered 2 and changes one field. The refusal then comes
  // from that field alone.
  const auto add = [&](const char* what, const std::function<void(LineSettings&)>& change, const char* error) {
    LineSettings l;
    l.number = 2;
    change(l);
    cases.push_back({what, l, error});
  };
  add(
      "number 0", [](LineSettings& l) { l.number = 0; }, "no line 0");
  add(
      "number 17", [](LineSettings& l) { l.number = 17; }, "no line 17");
  // A line break in a value would start new lines in the file; this one would add a second
  // [Device] section.
  add(
      "name with a line break", [](LineSettings& l) { l.Name = QStringLiteral("A\n[Device]\nCOM=COM9"); }, "Name");
  add(
      "port with a return", [](LineSettings& l) { l.COM = QStringLiteral("COM1\rBandRate=1"); }, "COM");
  add(
      "parity with a line break", [](LineSettings& l) { l.Parity = QStringLiteral("NO check\n"); }, "Parity");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile ini = document(text);
    QString error;
    EXPECT_FALSE(WriteLine(ini, c.line, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    EXPECT_FALSE(ini.modified());
    QString zh;
    EXPECT_FALSE(WriteLine(ini, c.line, &zh, false));
    EXPECT_NE(zh, error);
  }

  struct Removal {
    int number;
    const char* error;
  };
  for (const Removal& r : {Removal{1, "cannot be removed"}, Removal{3, "has no line 3"}, Removal{17, "no line 17"}}) {
    SCOPED_TRACE(r.number);
    IniFile ini = document(text);
    QString error;
    EXPECT_FALSE(RemoveLine(ini, r.number, &error));
    EXPECT_TRUE(error.contains(QLatin1String(r.error))) << error.toStdString();
    EXPECT_FALSE(ini.modified());
    EXPECT_EQ(numbers(ReadLines(ini, true)), (std::vector<int>{1, 2}));
  }
}

// [Line2] and [LINE2] match without regard to case, so both are one line. Its keys merge from both
// sections, and removal deletes both while [SYS] between them stays.
TEST(Lines, RemovingTakesEveryHeaderOfTheLine) {
  // A section written twice (by hand) is one line: its keys come from
  // both; removing it leaves neither.
  IniFile ini = document("[Line2]\nCOM=COM3\n[SYS]\nEnglish=1\n[LINE2]\nName=Twice\n");
  const std::vector<LineSettings> lines = ReadLines(ini, true);
  ASSERT_EQ(numbers(lines), (std::vector<int>{1, 2}));
  EXPECT_EQ(lines[1].COM, QStringLiteral("COM3"));
  EXPECT_EQ(lines[1].Name, QStringLiteral("Twice"));
  ASSERT_TRUE(RemoveLine(ini, 2));
  EXPECT_EQ(ini.text(), QStringLiteral("[SYS]\nEnglish=1\n"));
}

// A vector of one default line already yields 2, so the search starts at 2. It returns 0 once 2
// through kMostLines are all used.
TEST(Lines, FreeLineNumberIsTheLowestUnused) {
  std::vector<LineSettings> lines(1);
  EXPECT_EQ(FreeLineNumber(lines), 2);
  for (int n : {2, 3, 5}) {
    lines.emplace_back();
    lines.back().number = n;
  }
  EXPECT_EQ(FreeLineNumber(lines), 4);
  for (int n = 4; n <= kMostLines; ++n) {
    lines.emplace_back();
    lines.back().number = n;
  }
  EXPECT_EQ(FreeLineNumber(lines), 0);
}

TEST(Lines, Labels) {
  struct Case {
    int number;
    const char* name;
    const char* port;
    int baud;
    const char* chinese;
    const char* english;
  };
  const Case cases[] = {
      {2, "水泵房 RS-485", "/dev/ttyUSB1", 19200, "线路 2：水泵房 RS-485 (/dev/ttyUSB1, 19200)",
       "Line 2: 水泵房 RS-485 (/dev/ttyUSB1, 19200)"},
      {1, "", "COM2", 9600, "线路 1 (COM2, 9600)", "Line 1 (COM2, 9600)"},
      {1, "   ", "SIM", 9600, "线路 1 (SIM, 9600)", "Line 1 (SIM, 9600)"},
      {3, "Gateway", "tcp://10.0.0.5:502", 9600, "线路 3：Gateway (tcp://10.0.0.5:502)",
       "Line 3: Gateway (tcp://10.0.0.5:502)"},
      {4, "", "UDP://10.0.0.6", 115200, "线路 4 (UDP://10.0.0.6)", "Line 4 (UDP://10.0.0.6)"},
      {16, "塔 2", "rtu+tcp://gw:4001", 19200, "线路 16：塔 2 (rtu+tcp://gw:4001)",
       "Line 16: 塔 2 (rtu+tcp://gw:4001)"},
  };
  for (const Case& c : cases) {
    LineSettings l;
    l.number = c.number;
    l.Name = QString::fromUtf8(c.name);
    l.COM = QString::fromUtf8(c.port);
    l.BandRate = c.baud;
    EXPECT_EQ(LineLabel(l, false), QString::fromUtf8(c.chinese));
    EXPECT_EQ(LineLabel(l, true), QString::fromUtf8(c.english));
  }
}

TEST(Lines, EntriesOnLinesTheInstallationLacksAreFoundAndKept) {
  const std::vector<LineSettings> lines = ReadLines(document("[Line2]\nCOM=COM3\n[Line5]\nCOM=COM5\n"), true);
  const std::vector<DeviceListEntry> entries = {
      {QStringLiteral("Pump 1"), QStringLiteral("0100"), 1}, {QStringLiteral("Pump 2"), QStringLiteral("02"), 2},
      {QStringLiteral("风机"), QStringLiteral("0A00"), 7},   {QStringLiteral("Fan 2"), QStringLiteral("0B"), 5},
      {QStringLiteral("Old"), QStringLiteral("0C"), 0},      {QStringLiteral("Far"), QStringLiteral(""), 17},
  };
  const EntryLineCheck english = CheckEntryLines(entries, lines, true);
  EXPECT_EQ(english.unknown, (std::vector<size_t>{2, 4, 5}));
  ASSERT_EQ(english.messages.size(), 3);
  // In these messages the station is the entry's hex text read from its first two digits: "0A00"
  // gives 10, "0C" gives 12, and empty text gives 0.
  EXPECT_EQ(english.messages[0],
            QStringLiteral("drive \"风机\" (station 10) is on line 7, which this installation does "
                           "not have; it is kept as it is"));
  EXPECT_TRUE(english.messages[1].contains(QStringLiteral("station 12) is on line 0")))
      << english.messages[1].toStdString();
  EXPECT_TRUE(english.messages[2].contains(QStringLiteral("\"Far\" (station 0) is on line 17")));
  const EntryLineCheck chinese = CheckEntryLines(entries, lines, false);
  EXPECT_EQ(chinese.unknown, english.unknown);
  EXPECT_EQ(chinese.messages[0], QStringLiteral("设备“风机”（地址 10）在线路 7 上，本装置没有这条线路；设备保留原样"));

  EXPECT_TRUE(CheckEntryLines(entries, {}, true).unknown.size() == entries.size());
  EXPECT_TRUE(CheckEntryLines({}, lines, true).messages.isEmpty());
}

// KELVARA_LST_SOURCE names the source tree, so this reads the settings file that ships with the
// program. It is read in Chinese and must give one simulated line and no messages.
TEST(Lines, TheShippedSettingsHaveOneLine) {
  IniFile ini(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"));
  ASSERT_TRUE(ini.load());
  QStringList messages;
  const std::vector<LineSettings> lines = ReadLines(ini, false, &messages);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].COM, QStringLiteral("SIM"));
  EXPECT_TRUE(messages.isEmpty());
}
