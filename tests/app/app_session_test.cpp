#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "app/AppSession.h"
#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "support/frames.h"
#include "support/full_disk.h"

using namespace kelvara;
using kelvara::test::hexOf;

namespace {

class Session : public ::testing::Test {
 protected:
  Session() { QDir(dir.path()).mkpath(QStringLiteral("Lst")); }
  QString folder() const { return dir.path() + QLatin1Char('/'); }
  void write(const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QStringLiteral("Lst/") + QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read(const char* name) const {
    QFile f(dir.filePath(QStringLiteral("Lst/") + QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Makes Lst/ refuse new files, so neither file can be written, until
  // restoreLst(). Read-only permissions do not stop root; where they do not
  // hold, Lst/ is moved aside and a plain file takes its place.
  void makeLstUnwritable() {
    const QString lst = dir.filePath(QStringLiteral("Lst"));
    ASSERT_TRUE(QFile::setPermissions(lst, QFile::ReadOwner | QFile::ExeOwner));
    QFile probe(lst + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly)) return;
    probe.remove();
    ASSERT_TRUE(QFile::setPermissions(lst, kFolderPermissions));
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("Lst"), QStringLiteral("Lst.aside")));
    QFile plain(lst);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    movedAside = true;
  }
  void restoreLst() {
    const QString lst = dir.filePath(QStringLiteral("Lst"));
    if (movedAside) {
      QFile::remove(lst);
      QDir(dir.path()).rename(QStringLiteral("Lst.aside"), QStringLiteral("Lst"));
      movedAside = false;
    }
    QFile::setPermissions(lst, kFolderPermissions);
  }
  ~Session() override { restoreLst(); }

  static constexpr QFile::Permissions kFolderPermissions{QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner};
  QTemporaryDir dir;
  bool movedAside = false;
};

QByteArray deviceFile() {
  // Station 1 enabled of type index 1, station 2 disabled of type index 1,
  // station 3 enabled with an index beyond the list.
  const auto rec = [](int station, int flags, int type) {
    return QString::asprintf("%02X000000%02X%02X", station, flags, type).toLatin1() + QByteArray(108, '0');
  };
  return "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"" + rec(1, 0x81, 1) + "\"},{\"Name\":\"B\",\"Data\":\"" +
         rec(2, 0x80, 1) + "\"},{\"Name\":\"C\",\"Data\":\"" + rec(3, 0x01, 9) + "\"}]}";
}

}  // namespace

TEST_F(Session, StartsFromAnEmptySettingsFile) {
  AppSession s(folder());
  s.startLogic();
  EXPECT_EQ(s.caption, QStringLiteral("远程监控 -V1.5.3"));
  EXPECT_EQ(s.settings.FormWidth, 1100);
  EXPECT_EQ(s.settings.FormHeight, 800);
  EXPECT_FALSE(s.settings.ShowTree);
  EXPECT_EQ(s.devices->DeviceCount(), 0);
  EXPECT_EQ(s.devices->SendMs(), 80);
  EXPECT_EQ(s.comm.serialSettings.portName, QStringLiteral("COM2"));
  EXPECT_EQ(s.closeCountdown, 20);
  ASSERT_TRUE(s.writeChangedSettings());
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Lst/SysSet.dll"))));  // nothing changed, nothing written
}

TEST_F(Session, EnglishCaption) {
  write("SysSet.dll", "[SYS]\r\nEnglish=1\r\n");
  AppSession s(folder());
  s.startLogic();
  EXPECT_EQ(s.caption, QStringLiteral("Remote monitoring -V1.5.3"));
}

TEST_F(Session, TypesArePutOnTheDrivesAndEnabledOnesPolled) {
  write(
      "SysSet.dll",
      "[SYS]\r\nFunPrefix=F\r\n[Device]\r\nCOM=/dev/ttyUSB1\r\nBandRate=19200\r\nParity=Even "
      "parity\r\nStopBits=2\r\nTimeMs=150\r\nFaseSend=1\r\n"
      "[DevType]\r\nGeneral V7111=V7111\r\nPump MV411WX=MV411WX\r\n[MV411]\r\n01030000=000C59\r\n01030013=000A59\r\n");
  write("dJSON.dll", deviceFile());
  AppSession s(folder());
  s.startLogic();
  ASSERT_EQ(s.devices->DeviceCount(), 3);
  EXPECT_EQ(s.devices->Device(0)->sType(), QStringLiteral("MV411WX"));
  EXPECT_EQ(s.devices->Device(1)->sType(), QStringLiteral("MV411WX"));
  EXPECT_EQ(s.devices->Device(2)->sType(), QStringLiteral("V7111"));  // index outside the list: untouched
  // Only station 1 is enabled and typed from the list; it polls the family list.
  ASSERT_EQ(s.comm.cyclicItems().size(), 2u);
  EXPECT_EQ(hexOf(s.comm.cyclicItems()[0].bytes.data(), 7), "01 03 00 00 00 0C 59");
  EXPECT_EQ(hexOf(s.comm.cyclicItems()[1].bytes.data(), 7), "01 03 00 13 00 0A 59");
  EXPECT_EQ(s.comm.FunPrefix, QStringLiteral("F"));
  EXPECT_EQ(s.comm.serialSettings.portName, QStringLiteral("/dev/ttyUSB1"));
  EXPECT_EQ(s.comm.serialSettings.baudRate, 19200);
  EXPECT_EQ(s.comm.serialSettings.parity, Parity::Even);
  EXPECT_EQ(s.comm.serialSettings.stopBits, StopBits::Two);
  EXPECT_EQ(s.devices->SendMs(), 150);
  EXPECT_TRUE(s.devices->FaseSend());

  s.queueStartupRead();
  ASSERT_EQ(s.comm.queuedCommands().size(), 1u);
  EXPECT_EQ(hexOf(s.comm.queuedCommands()[0].bytes.data(), 7), "01 03 00 01 00 01 00");
}

TEST_F(Session, CloseWritesTheFlaggedGroupsAndTheTreeState) {
  write("SysSet.dll", "[SYS]\r\nShowTree=0\r\nNote=mine\r\n[Device]\r\nCOM=COM3\r\n");
  write("dJSON.dll", deviceFile());
  {
    AppSession s(folder());
    s.startLogic();
    s.settings.ShowTree = true;
    s.settings.COM = QStringLiteral("COM9");  // not flagged: stays COM3 in the file
    s.SettingsChanged |= SettingsGroup::Layout;
    // The file changed on disk while the program ran; its keys survive.
    write("SysSet.dll", "[SYS]\r\nShowTree=0\r\nNote=edited\r\n[Device]\r\nCOM=COM3\r\n");
    ASSERT_TRUE(s.writeChangedSettings());
    s.storeTreeExpansion([](const TDeviceClass& d) { return d.DevID() == 2; });
    s.destroyDeviceList();
  }
  const QString ini = QString::fromUtf8(read("SysSet.dll"));
  EXPECT_TRUE(ini.contains(QStringLiteral("ShowTree=1")));
  EXPECT_TRUE(ini.contains(QStringLiteral("Note=edited")));
  EXPECT_TRUE(ini.contains(QStringLiteral("COM=COM3")));
  // Only station 2's node is expanded now; its record says so.
  const QByteArray devices = read("dJSON.dll");
  EXPECT_TRUE(devices.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(devices.contains("\"Data\":\"0100000081"));
  EXPECT_TRUE(devices.contains("\"Data\":\"0201000080"));
}

TEST_F(Session, UnchangedTreeStateDoesNotRewriteTheDeviceList) {
  write("dJSON.dll", deviceFile());
  {
    AppSession s(folder());
    s.startLogic();
    s.storeTreeExpansion([](const TDeviceClass&) { return false; });  // as stored
  }
  EXPECT_EQ(read("dJSON.dll"), deviceFile());
}

TEST_F(Session, SettingsAreReleasedAfterTwentyIdleSeconds) {
  AppSession s(folder());
  s.openSettings();
  for (int i = 0; i < 19; ++i) EXPECT_TRUE(s.tickSecond().isEmpty());
  const QString status = s.tickSecond();
  EXPECT_TRUE(status.startsWith(QStringLiteral("SysSet file Close "))) << status.toStdString();
  EXPECT_FALSE(s.settingsHeld());
  EXPECT_EQ(s.closeCountdown, 20);
  EXPECT_TRUE(s.tickSecond().isEmpty());  // nothing to release
  s.settingsFile();
  EXPECT_TRUE(s.settingsHeld());
}

TEST_F(Session, BackgroundThatFailedIsForgottenAtOnce) {
  write("SysSet.dll", "[SYS]\r\nBackground=gone.jpg\r\nStretch=1\r\n");
  AppSession s(folder());
  s.startLogic();
  EXPECT_EQ(s.settings.Background, QStringLiteral("gone.jpg"));
  s.clearBackground();
  EXPECT_EQ(read("SysSet.dll"), QByteArray("[SYS]\r\nBackground=\r\nStretch=1\r\n"));
}

TEST_F(Session, CloseReportsEachFileItCouldNotWrite) {
  const QByteArray settings = "[SYS]\r\nShowTree=0\r\n";
  write("SysSet.dll", settings);
  write("dJSON.dll", deviceFile());
  AppSession s(folder());
  s.startLogic();
  s.settings.ShowTree = true;
  s.SettingsChanged |= SettingsGroup::Layout;
  s.devices->setSaveData(true);
  makeLstUnwritable();

  QString settingsError;
  EXPECT_FALSE(s.writeChangedSettings({}, &settingsError));
  const QString devicesError = s.destroyDeviceList();
  restoreLst();

  ASSERT_EQ(s.closeFailures(), (QStringList{settingsError, devicesError}));
  const QString files[] = {s.lstPath(QStringLiteral("SysSet.dll")), s.lstPath(QStringLiteral("dJSON.dll"))};
  for (int i = 0; i < 2; ++i) {
    // The file and, after it, the reason, in the program's language
    // (Chinese: the settings do not say English).
    const QString head = QStringLiteral("无法写入 ") + files[i] + QStringLiteral("：");
    EXPECT_TRUE(s.closeFailures()[i].startsWith(head)) << s.closeFailures()[i].toStdString();
    EXPECT_GT(s.closeFailures()[i].size(), head.size());
  }
  EXPECT_EQ(read("SysSet.dll"), settings);
  EXPECT_EQ(read("dJSON.dll"), deviceFile());
}

// The program's close on a full disk: the settings and the device list as
// they were (every drive still there at the next start), and the close says
// which files were not written and why.
TEST(SessionOnAFullDisk, CloseKeepsTheOldFilesAndSaysWhy) {
  test::FullDisk disk;
  disk.mkpath(QStringLiteral("Lst"));
  for (const bool english : {false, true}) {
    const QByteArray settings = english ? "[SYS]\r\nEnglish=1\r\nShowTree=0\r\n" : "[SYS]\r\nShowTree=0\r\n";
    ASSERT_TRUE(disk.put(QStringLiteral("Lst/SysSet.dll"), settings));
    ASSERT_TRUE(disk.put(QStringLiteral("Lst/dJSON.dll"), deviceFile()));
    AppSession s(disk.folder());
    s.startLogic();
    ASSERT_EQ(s.devices->DeviceCount(), 3);
    s.settings.ShowTree = true;
    s.SettingsChanged |= SettingsGroup::Layout;
    s.storeTreeExpansion([](const TDeviceClass&) { return true; });
    disk.fill();
    EXPECT_FALSE(s.writeChangedSettings());
    s.destroyDeviceList();
    disk.release();

    EXPECT_EQ(s.closeFailures(), (QStringList{disk.cannotWrite(s.lstPath(QStringLiteral("SysSet.dll")), english),
                                              disk.cannotWrite(s.lstPath(QStringLiteral("dJSON.dll")), english)}));
    EXPECT_EQ(disk.read(QStringLiteral("Lst/SysSet.dll")), settings);
    EXPECT_EQ(disk.read(QStringLiteral("Lst/dJSON.dll")), deviceFile());
    EXPECT_EQ(disk.entries(QStringLiteral("Lst")),
              (QStringList{QStringLiteral("SysSet.dll"), QStringLiteral("dJSON.dll")}));
  }
}

TEST_F(Session, DeviceListNotReadWholeIsKeptAndSaidSoAtClose) {
  const QByteArray broken = "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"0100000081\"},{\"Name\":\"B\",\"Daten\":\"02\"}]}";
  write("dJSON.dll", broken);
  write("SysSet.dll", "[SYS]\r\nEnglish=1\r\n");
  AppSession s(folder());
  s.startLogic();
  ASSERT_EQ(s.devices->DeviceCount(), 1);
  s.storeTreeExpansion([](const TDeviceClass&) { return true; });  // a change to save
  const QString why = s.destroyDeviceList();
  EXPECT_TRUE(why.contains(s.lstPath(QStringLiteral("dJSON.dll")))) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("not read whole"))) << why.toStdString();
  EXPECT_EQ(s.closeFailures(), QStringList{why});
  EXPECT_EQ(read("dJSON.dll"), broken);
}

// The keyboard browser changes the code prefix while the program runs.
TEST_F(Session, CloseWritesTheCodePrefixInUse) {
  struct Case {
    uint16_t changed;
    const char* written;
  };
  const Case cases[] = {{SettingsGroup::Layout, "FunPrefix=F"}, {SettingsGroup::Options, "FunPrefix=P"}};
  for (const Case& c : cases) {
    write("SysSet.dll", "[SYS]\r\nFunPrefix=P\r\n");
    AppSession s(folder());
    s.startLogic();
    ASSERT_EQ(s.comm.FunPrefix, QStringLiteral("P"));
    s.comm.FunPrefix = QStringLiteral("F");
    s.SettingsChanged = c.changed;
    ASSERT_TRUE(s.writeChangedSettings());
    EXPECT_TRUE(read("SysSet.dll").contains(c.written)) << c.changed;
  }
}

// Each line of the installation is a link of its own: its drives in its
// own list, speaking through its own queues with its own port settings; a
// drive of a line the settings lack is kept apart, never polled.
TEST_F(Session, EachLineHasItsOwnLinkAndDrives) {
  write("SysSet.dll",
        "[Device]\r\nCOM=/dev/ttyUSB0\r\nTimeMs=100\r\n"
        "[Line2]\r\nName=Pumps\r\nCOM=tcp://10.0.0.7:502\r\nTimeMs=60\r\nFaseSend=1\r\n"
        "[DevType]\r\nGeneral V7111=V7111\r\n[V7111]\r\n01030000=000C59\r\n");
  const QByteArray list =
      "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"0100000081000000\"},"
      "{\"Name\":\"B\",\"Data\":\"0100000081000000\",\"Line\":2},"
      "{\"Name\":\"C\",\"Data\":\"0900000081000000\",\"Line\":4}]}";
  write("dJSON.dll", list);
  {
    AppSession s(folder());
    s.startLogic();
    ASSERT_EQ(s.lines.size(), 3u);
    SessionLine* two = s.line(2);
    SessionLine* four = s.line(4);
    ASSERT_TRUE(two && four);
    EXPECT_TRUE(two->present);
    EXPECT_FALSE(four->present);
    ASSERT_EQ(s.devices->DeviceCount(), 1);
    ASSERT_EQ(two->devices->DeviceCount(), 1);
    ASSERT_EQ(four->devices->DeviceCount(), 1);
    TDeviceClass* b = two->devices->Device(0);
    EXPECT_EQ(b->DevName(), QStringLiteral("B"));
    EXPECT_EQ(&s.lineOf(*b), two);
    EXPECT_EQ(s.allDevices().size(), 3u);
    // Station 1 polled on both lines, each on its own queue; line 4 not at all.
    ASSERT_EQ(s.comm.cyclicItems().size(), 1u);
    ASSERT_EQ(two->comm.cyclicItems().size(), 1u);
    EXPECT_EQ(four->comm.cyclicItems().size(), 0u);
    EXPECT_FALSE(four->devices->TimeEnable());
    // A command of B goes into line 2's queue only.
    ASSERT_TRUE(b->QueueRead(0x7000, 1));
    EXPECT_EQ(s.comm.commandQueueSize(), 0u);
    EXPECT_EQ(two->comm.commandQueueSize(), 1u);
    // Each line has its own settings.
    EXPECT_EQ(s.comm.serialSettings.portName, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(two->comm.serialSettings.portName, QStringLiteral("tcp://10.0.0.7:502"));
    EXPECT_EQ(s.devices->SendMs(), 100);
    EXPECT_EQ(two->devices->SendMs(), 60);
    EXPECT_TRUE(two->devices->FaseSend());
    // The missing line is said, by the drive.
    bool said = false;
    for (int i = 0; i < s.comm.messages.Count(); ++i)
      said |= s.comm.messages.GetMessage(i)->sInfo.contains(QStringLiteral("C"));
    EXPECT_TRUE(said);
    s.destroyDeviceList();
  }
  // The one-file list was moved at start into a file per line; the first
  // holds line 1's drives only, so an older program reading it keeps them
  // where they are.
  const auto entriesOf = [this](const char* name) {
    QJsonArray devs;
    EXPECT_TRUE(ReadDevsArray(dir.filePath(QStringLiteral("Lst/") + QLatin1String(name)), devs)) << name;
    QStringList out;
    for (const QJsonValue& d : devs) {
      const QJsonObject o = d.toObject();
      out << o.value(QStringLiteral("Name")).toString() +
                 (o.contains(QStringLiteral("Line"))
                      ? QStringLiteral(":%1").arg(o.value(QStringLiteral("Line")).toInt())
                      : QString());
    }
    return out.join(' ');
  };
  EXPECT_EQ(entriesOf("dJSON.dll"), QStringLiteral("A"));
  EXPECT_EQ(entriesOf("dJSON-Line2.dll"), QStringLiteral("B:2"));
  EXPECT_EQ(entriesOf("dJSON-Line4.dll"), QStringLiteral("C:4"));
  // A list already kept line by line is not written again at start.
  const QDateTime longAgo(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
  for (const char* name : {"Lst/dJSON.dll", "Lst/dJSON-Line2.dll", "Lst/dJSON-Line4.dll"}) {
    QFile f(dir.filePath(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
  }
  {
    AppSession s(folder());
    s.startLogic();
    EXPECT_EQ(s.allDevices().size(), 3u);
    EXPECT_EQ(s.line(4)->devices->DeviceCount(), 1);
    s.destroyDeviceList();
  }
  for (const char* name : {"Lst/dJSON.dll", "Lst/dJSON-Line2.dll", "Lst/dJSON-Line4.dll"})
    EXPECT_EQ(QFileInfo(dir.filePath(QLatin1String(name))).lastModified(), longAgo) << name;
}

// The move at start that cannot be made (a further line's file cannot be
// written): the one-file list stays as it was, the failure is said, and
// every drive is on its line all the same.
TEST_F(Session, AOneFileListThatCannotBeMovedStaysAndIsSaid) {
  write("SysSet.dll", "[Device]\r\nCOM=COM3\r\n[Line2]\r\nCOM=COM4\r\n");
  const QByteArray list =
      "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"0100000081000000\"},"
      "{\"Name\":\"B\",\"Data\":\"0100000081000000\",\"Line\":2}]}";
  write("dJSON.dll", list);
  ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Lst"))).mkdir(QStringLiteral("dJSON-Line2.dll")));
  AppSession s(folder());
  s.startLogic();
  EXPECT_EQ(read("dJSON.dll"), list);
  ASSERT_NE(s.line(2), nullptr);
  EXPECT_EQ(s.line(2)->devices->DeviceCount(), 1);
  bool said = false;
  for (int i = 0; i < s.comm.messages.Count(); ++i) {
    const TMess* m = s.comm.messages.GetMessage(i);
    said |= m->sName == QLatin1String("SaveJSON") && m->sInfo.contains(QStringLiteral("dJSON-Line2.dll"));
  }
  EXPECT_TRUE(said);
  // The close tries again, and says it again.
  EXPECT_FALSE(s.destroyDeviceList().isEmpty());
  EXPECT_EQ(read("dJSON.dll"), list);
}

// A change on any line writes the one file with every line's drives.
TEST_F(Session, AChangeOnAFurtherLineWritesEveryDrive) {
  write("SysSet.dll", "[Device]\r\nCOM=COM3\r\n[Line2]\r\nCOM=COM4\r\n");
  write("dJSON.dll",
        "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"0100000081000000\"},"
        "{\"Name\":\"B\",\"Data\":\"0100000081000000\",\"Line\":2},"
        "{\"Name\":\"C\",\"Data\":\"0200000081000000\",\"Line\":7}]}");
  {
    AppSession s(folder());
    s.startLogic();
    s.line(2)->devices->setSaveData(true);
    EXPECT_TRUE(s.destroyDeviceList().isEmpty());
  }
  std::vector<DeviceListEntry> entries;
  ASSERT_TRUE(ReadDeviceList(dir.filePath(QStringLiteral("Lst/dJSON.dll")), entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name + QString::number(entries[0].line), QStringLiteral("A1"));
  EXPECT_EQ(entries[1].name + QString::number(entries[1].line), QStringLiteral("B2"));
  EXPECT_EQ(entries[2].name + QString::number(entries[2].line), QStringLiteral("C7"));
}

// The status bar's counters: line 1's alone as always, or the sums of
// several lines with each line's own for the tooltip.
TEST_F(Session, CountersOfSeveralLines) {
  write("SysSet.dll", "[Device]\r\nCOM=COM3\r\n");
  AppSession one(folder());
  one.startLogic();
  EXPECT_TRUE(LineCounts(one, true).perLine.isEmpty());
  write("SysSet.dll", "[Device]\r\nCOM=COM3\r\n[Line3]\r\nCOM=COM5\r\n");
  AppSession two(folder());
  two.startLogic();
  const LineCountsText t = LineCounts(two, true);
  EXPECT_EQ(t.send, QStringLiteral("0"));
  EXPECT_EQ(t.perLine, QStringLiteral("Line 1: sent 0, answers 0, timeouts 0\nLine 3: sent 0, answers 0, timeouts 0"));
}

// Each drive is polled on the line it names: in that line's list, through
// that line's link; a drive of a line the settings lack waits unpolled.
TEST_F(Session, DrivesAreSortedIntoTheLinesTheyName) {
  write("SysSet.dll",
        "[Device]\r\nCOM=/dev/ttyUSB0\r\n[Line2]\r\nCOM=/dev/ttyUSB1\r\n"
        "[DevType]\r\nGeneral V7111=V7111\r\nPump MV411WX=MV411WX\r\n[MV411]\r\n01030000=000C59\r\n");
  const auto rec = [](int station) {
    return QString::asprintf("%02X0000008101", station).toLatin1() + QByteArray(108, '0');
  };
  write("dJSON.dll", "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"" + rec(1) + "\"},{\"Name\":\"B\",\"Data\":\"" + rec(5) +
                         "\",\"Line\":2},{\"Name\":\"C\",\"Data\":\"" + rec(6) + "\",\"Line\":7}]}");
  AppSession s(folder());
  s.startLogic();
  struct Expected {
    int line;
    bool present;
    uint8_t station;
    bool polled;
  };
  for (const Expected& e : {Expected{1, true, 1, true}, Expected{2, true, 5, true}, Expected{7, false, 6, false}}) {
    SCOPED_TRACE(e.line);
    SessionLine* line = s.line(e.line);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->present, e.present);
    ASSERT_EQ(line->devices->DeviceCount(), 1);
    TDeviceClass* d = line->devices->Device(0);
    EXPECT_EQ(d->DevID(), e.station);
    EXPECT_EQ(&s.lineOf(*d), line);
    const auto& cyclic = line->comm.cyclicItems();
    EXPECT_EQ(cyclic.size(), e.polled ? 1u : 0u);
    for (const CommandItem& item : cyclic) EXPECT_EQ(item.bytes[0], e.station);
  }
}

// One line's section written into the file as it is on the disk: the rest
// byte for byte; a file that cannot be written is kept and said.
TEST_F(Session, SaveLineWritesOnlyThatLinesSection) {
  const QByteArray settings =
      "[SYS]\r\nShowTree=0\r\n[Device]\r\nCOM=/dev/ttyUSB0\r\nTimeMs=80\r\n[Line2]\r\nName=Pumps\r\nCOM=/dev/"
      "ttyUSB1\r\n"
      "BandRate=9600\r\nParity=NO check\r\nStopBits=1\r\nTimeMs=80\r\nOutTimeMs=20\r\nFaseSend=0\r\n\r\n"
      "[LayOut]\r\nDlgInd=1\r\n";
  write("SysSet.dll", settings);
  AppSession s(folder());
  s.startLogic();
  LineSettings line2 = s.line(2)->settings;
  line2.TimeMs = 150;
  // Someone else changed the file since start: that stays too.
  const QByteArray changed = QByteArray(settings).replace("DlgInd=1", "DlgInd=2");
  write("SysSet.dll", changed);
  QString error;
  ASSERT_TRUE(s.saveLine(line2, &error)) << error.toStdString();
  EXPECT_EQ(read("SysSet.dll").toStdString(),
            QByteArray(changed).replace("StopBits=1\r\nTimeMs=80", "StopBits=1\r\nTimeMs=150").toStdString());

  line2.TimeMs = 200;
  makeLstUnwritable();
  EXPECT_FALSE(s.saveLine(line2, &error));
  restoreLst();
  EXPECT_TRUE(error.contains(s.lstPath(QStringLiteral("SysSet.dll")))) << error.toStdString();
  EXPECT_TRUE(read("SysSet.dll").contains("TimeMs=150"));
  // What could not be written is not kept in memory for the next write.
  LineSettings line3;
  line3.number = 3;
  line3.COM = QStringLiteral("/dev/ttyUSB2");
  ASSERT_TRUE(s.saveLine(line3, &error)) << error.toStdString();
  EXPECT_TRUE(read("SysSet.dll").contains("TimeMs=150"));
  EXPECT_TRUE(read("SysSet.dll").contains("[Line3]"));
}
