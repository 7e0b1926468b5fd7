/*
 * Checks how SysSettings move between memory and an IniFile. ReadStartupSettings first resets
 * every field to its default, then reads the keys it finds, matching section and key names
 * regardless of case. WriteSettingsGroups writes only the groups flagged in a bit mask, in a fixed
 * order, calls the optional label and scope-file hooks at set points, and leaves the file
 * unmodified when no group is flagged. RestoreWindowSettings loads one window's keys by name,
 * falling back to defaults, and returns false for a name it does not know.
 */
#include <gtest/gtest.h>

#include "app/IniFile.h"
#include "app/SysSettings.h"

using namespace kelvara;

namespace {

// Lines of a document that differ from another document of the same file.
QStringList changedLines(const QString& before, const QString& after) {
  // Both documents are split on CRLF; a line counts as changed only if it appears nowhere in
  // before, so order, moved lines and removed lines are ignored.
  const QStringList a = before.split(QStringLiteral("\r\n")), b = after.split(QStringLiteral("\r\n"));
  QStringList out;
  for (const QString& line : b)
    if (!a.contains(line)) out << line;
  return out;
}

// An installed file whose SYS, LayOut and Device values match what is read back, plus a key the
// program does not know (CustomerNote) and a drive section.
const char* kInstalled =
    "[SYS]\r\nEnglish=0\r\nShowTree=0\r\nTreeWidth=150\r\nPanelLeft=1\r\nPanelTop=200\r\nFormHeight=800\r\n"
    "FormWidth=1100\r\nFunPrefix=P\r\nMaxLen=12\r\nCustomerNote=keep\r\n[LayOut]\r\nDispGrid=0086006200A0005D\r\n"
    "[Device]\r\nCOM=COM2\r\nBandRate=9600\r\n[V7111]\r\n01037000=000C59\r\n";

}  // namespace

TEST(Settings, DefaultsFromAnEmptyFile) {
  IniFile ini;
  SysSettings s;
  s.English = true;  // whatever was there is replaced by the defaults
  ReadStartupSettings(ini, s);
  EXPECT_FALSE(s.English);
  EXPECT_EQ(s.Company, QStringLiteral("远程监控"));
  EXPECT_EQ(s.CompanyE, QStringLiteral("Remote monitoring"));
  EXPECT_FALSE(s.ShowTree);
  EXPECT_EQ(s.FormWidth, 1100);
  EXPECT_EQ(s.FormHeight, 800);
  EXPECT_EQ(s.colorBG, 16777215);
  EXPECT_EQ(s.MaxLen, 12);
  EXPECT_EQ(s.COM, QStringLiteral("COM2"));
  EXPECT_EQ(s.Parity, QStringLiteral("NO check"));
  EXPECT_EQ(s.TimeMs, 80);
  EXPECT_EQ(s.OutTimeMs, 20);
  EXPECT_FALSE(s.FaseSend);
  EXPECT_EQ(s.analogGain(0), 0.0);
}

TEST(Settings, StartupValuesAndAnalogRecords) {
  IniFile ini;
  ini.setText(QStringLiteral(
      "[sys]\nenglish=1\nMAXLEN=20\nAnalog=1000FFF605\n[device]\nTimeMs=120\nFaseSend=1\nStopBits=1.5\n"));
  SysSettings s;
  ReadStartupSettings(ini, s);
  EXPECT_TRUE(s.English);
  EXPECT_EQ(s.MaxLen, 20);
  EXPECT_EQ(s.TimeMs, 120);
  EXPECT_TRUE(s.FaseSend);
  EXPECT_EQ(s.StopBits, QStringLiteral("1.5"));
  EXPECT_DOUBLE_EQ(s.analogGain(0), 1.0);  // 0x1000 / 4096
  EXPECT_EQ(s.analogOffset(0), -10);
  // The analog record is padded with zeros to 40 characters: 10 given plus 30.
  EXPECT_EQ(s.Analog, QStringLiteral("1000FFF605") + QString(30, QLatin1Char('0')));
  EXPECT_EQ(s.analogGain(1), 0.0);
}

TEST(Settings, NothingChangedWritesNothing) {
  IniFile ini;
  ini.setText(QString::fromUtf8(kInstalled));
  SysSettings s;
  ReadStartupSettings(ini, s);
  // A mask of 0 flags no group, so nothing is written and the file stays unmodified.
  WriteSettingsGroups(ini, s, 0);
  EXPECT_FALSE(ini.modified());
}

TEST(Settings, OnlyTheTreeToggledWritesItsSevenKeys) {
  IniFile ini;
  ini.setText(QString::fromUtf8(kInstalled));
  const QString before = ini.text();
  SysSettings s;
  ReadStartupSettings(ini, s);
  s.ShowTree = true;
  s.TreeWidth = 210;
  s.FormWidth = 1280;
  s.COM = QStringLiteral("/dev/ttyUSB0");  // changed in memory but its group was not flagged
  // Only Layout is flagged: its three new values become changed lines, its unchanged keys leave no
  // new line, and COM stays out even though it changed in memory.
  WriteSettingsGroups(ini, s, SettingsGroup::Layout);
  EXPECT_EQ(
      changedLines(before, ini.text()),
      (QStringList{QStringLiteral("ShowTree=1"), QStringLiteral("TreeWidth=210"), QStringLiteral("FormWidth=1280")}));

  // Into an empty file the group writes exactly its seven keys.
  IniFile empty;
  WriteSettingsGroups(empty, s, SettingsGroup::Layout);
  EXPECT_EQ(empty.readSection(QStringLiteral("SYS")),
            (QStringList{QStringLiteral("ShowTree"), QStringLiteral("TreeWidth"), QStringLiteral("PanelLeft"),
                         QStringLiteral("PanelTop"), QStringLiteral("FormHeight"), QStringLiteral("FormWidth"),
                         QStringLiteral("FunPrefix")}));
  // One CRLF ends the [SYS] header and one ends each of the seven keys: 8 in all.
  EXPECT_EQ(empty.text().count(QStringLiteral("\r\n")), 8);  // header and seven keys
}

TEST(Settings, EachGroupWritesItsKeys) {
  struct Case {
    uint16_t group;
    const char* section;
    QStringList keys;
  };
  const Case cases[] = {
      {SettingsGroup::DispGrid, "LayOut", {"DispGrid"}},
      {SettingsGroup::Keyboard, "LayOut", {"DlgHeight", "DlgWidth", "DlgInd", "DlgGrid", "DlgFind"}},
      {SettingsGroup::Serial, "Device", {"COM", "BandRate", "TimeMs", "OutTimeMs", "FaseSend", "Parity", "StopBits"}},
      {SettingsGroup::Options,
       "SYS",
       {"Stretch", "English", "Background", "FormMax", "inParam", "keyBoard", "oscill", "fault", "MaxLen", "colorBG"}},
      {SettingsGroup::Fault, "LayOut", {"faultHei", "faultWid", "faultGrid"}},
      {SettingsGroup::Batch, "LayOut", {"DebugHei", "DebugWid", "DebugTime", "DebugGrid"}},
      {SettingsGroup::Scope,
       "CHART",
       {"Osci_Val1", "Osci_Val2", "Osci_Val3", "Osci_Val4", "OsciHeight", "OsciWidth", "OsciGrid", "OsciCB_CH1",
        "OsciCB_CH2", "OsciCB_CH3", "OsciCB_CH4", "OsciPanL", "OsciPanT", "OsciTimer", "X1Pos", "X2Pos", "MaxY", "MinY",
        "MaxX"}},
      {SettingsGroup::ParamList, "LayOut", {"SerialHeight", "SerialWidth", "SerialGrid", "SerialBut"}},
  };
  for (const Case& c : cases) {
    IniFile ini;
    // Each group is written from default settings into its own empty file, and readSection returns
    // the keys in the order they were written.
    WriteSettingsGroups(ini, SysSettings(), c.group);
    EXPECT_EQ(ini.readSection(QString::fromLatin1(c.section)), c.keys) << c.group;
  }
  IniFile paramList;
  WriteSettingsGroups(paramList, SysSettings(), SettingsGroup::ParamList);
  EXPECT_EQ(paramList.readSection(QStringLiteral("SYS")),
            (QStringList{QStringLiteral("SerialShow"), QStringLiteral("SerialPower"), QStringLiteral("SerialFactory"),
                         QStringLiteral("SerialStudy")}));
  IniFile grid;
  WriteSettingsGroups(grid, SysSettings(), SettingsGroup::DispGrid);
  // DispGrid also writes SYS/Analog; with default settings it is 40 zeros.
  EXPECT_EQ(grid.readString(QStringLiteral("SYS"), QStringLiteral("Analog")), QString(40, QLatin1Char('0')));
}

TEST(Settings, GroupsAreWrittenInTheirFixedOrder) {
  IniFile ini;
  std::vector<std::string> order;
  SettingsFileHooks hooks;
  // Each hook records the size of a section at the moment it is called: Device is still empty when
  // labels are saved, and CHART already holds all 19 scope keys when the scope file is saved.
  hooks.saveLabels = [&] {
    order.push_back("labels:" + std::to_string(ini.readSection(QStringLiteral("Device")).size()));
  };
  hooks.saveScopeFile = [&] {
    order.push_back("scope:" + std::to_string(ini.readSection(QStringLiteral("CHART")).size()));
  };
  // 0xFFFF flags every group.
  WriteSettingsGroups(ini, SysSettings(), 0xFFFF, hooks);
  // Labels come before the serial group, the scope file after the scope group.
  EXPECT_EQ(order, (std::vector<std::string>{"labels:0", "scope:19"}));
  const QString text = ini.text();
  EXPECT_LT(text.indexOf(QStringLiteral("ShowTree")), text.indexOf(QStringLiteral("DispGrid")));
  EXPECT_LT(text.indexOf(QStringLiteral("DispGrid")), text.indexOf(QStringLiteral("faultHei")));
  EXPECT_LT(text.indexOf(QStringLiteral("[Device]")), text.indexOf(QStringLiteral("[CHART]")));
}

TEST(Settings, WindowKeysWithTheirDefaults) {
  IniFile ini;
  ini.setText(QStringLiteral("[CHART]\nOsciWidth=1200\nOsciCB_CH2=0\n[LayOut]\nDlgInd=3\n"));
  SysSettings s;
  ASSERT_TRUE(RestoreWindowSettings(ini, QStringLiteral("Osci"), s));
  EXPECT_EQ(s.OsciWidth, 1200);
  EXPECT_EQ(s.X1Pos, 400);  // a third of the width
  // Likewise two thirds of 1200.
  EXPECT_EQ(s.X2Pos, 800);
  EXPECT_EQ(s.Y1Pos, 150);
  // OsciCB_CH1 is absent from the file and defaults to true; CH2 is read as 0.
  EXPECT_TRUE(s.OsciCB_CH1);
  EXPECT_FALSE(s.OsciCB_CH2);
  ASSERT_TRUE(RestoreWindowSettings(ini, QStringLiteral("Keyboard"), s));
  EXPECT_EQ(s.DlgInd, 3);
  // DlgHeight is absent, so its default is used.
  EXPECT_EQ(s.DlgHeight, 580);
  ASSERT_TRUE(RestoreWindowSettings(ini, QStringLiteral("Debug"), s));
  // The file has no Debug keys, so every value here is a default.
  EXPECT_EQ(s.DebugGrid, QStringLiteral("004B014A002B00460044004B0036008E00740001"));
  EXPECT_EQ(s.DebugTime, QStringLiteral("200"));
  EXPECT_FALSE(RestoreWindowSettings(ini, QStringLiteral("Nope"), s));
}

// A drive on the network is kept by its name as typed, colons, brackets and
// all, and read back the same at the next start.
TEST(Settings, NetworkPortNamesComeBackAsTyped) {
  for (const char* name : {"tcp://192.168.1.20", "tcp://plc.local:1502", "rtu+tcp://[fe80::1]:4001"}) {
    IniFile ini;
    SysSettings s;
    s.COM = QString::fromLatin1(name);
    WriteSettingsGroups(ini, s, SettingsGroup::Serial);
    IniFile again;
    // Reading back through the text alone into a fresh IniFile proves the name survives being
    // written out, not just kept in memory.
    again.setText(ini.text());
    SysSettings read;
    ReadStartupSettings(again, read);
    EXPECT_EQ(read.COM, QString::fromLatin1(name));
  }
}
