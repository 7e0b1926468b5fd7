// Device management without its window: what add, modify and delete accept
// and refuse, what they write into a drive's record, stepping through the
// drives, and the polling a drive gets and loses; with two lines, that each
// of these acts on the line chosen and on no other.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <set>

#include "app/AppSession.h"
#include "app/DeviceManagement.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/HexText.h"

using namespace kelvara;

namespace {

// Two drives (station 1 "Pump", station 44 "Fan") and the demo's type list.
class Devices : public ::testing::Test {
 protected:
  Devices() {
    add("Pump", 1);
    add("Fan", 44);
    types.displayNames = QStringList{QStringLiteral("MV411X 恒压供水"), QStringLiteral("V7111 通用变频器")};
    types.typeNames = QStringList{QStringLiteral("MV411X"), QStringLiteral("V7111")};
    box = TypeBoxItems(types);
  }
  TDeviceClass* add(const char* name, int station, int flags = 0x81, int type = 1) {
    return list.AddDevice(std::make_unique<TDeviceClass>(
        comm, QString::fromUtf8(name), QString::asprintf("%02X000000%02X%02X", station, flags, type)));
  }
  DeviceFields fields(const char* name, const char* station) const {
    DeviceFields f;
    f.name = QString::fromUtf8(name);
    f.station = QString::fromUtf8(station);
    return f;
  }
  CommLayer comm;
  TDevList list{comm};
  DeviceTypeList types;
  QStringList box;
};

}  // namespace

TEST_F(Devices, StationsOutsideTheBusAreRefused) {
  struct Case {
    const char* station;
    DeviceCheck add;
    DeviceCheck modify;  // of drive 1
  };
  // 300 keeps 44 in its low byte, the station of "Fan": it must not be taken
  // for 44 (nor pass as a new station and be stored as 44).
  const Case cases[] = {
      {"", DeviceCheck::StationNotInteger, DeviceCheck::IllegalInput},
      {"abc", DeviceCheck::StationNotInteger, DeviceCheck::IllegalInput},
      {"-5", DeviceCheck::StationNotInteger, DeviceCheck::IllegalInput},
      {"0", DeviceCheck::IllegalInput, DeviceCheck::IllegalInput},
      {"248", DeviceCheck::IllegalInput, DeviceCheck::IllegalInput},
      {"300", DeviceCheck::IllegalInput, DeviceCheck::IllegalInput},
      {"99999999999", DeviceCheck::IllegalInput, DeviceCheck::IllegalInput},
      {"247", DeviceCheck::Ok, DeviceCheck::Ok},
      {"007", DeviceCheck::Ok, DeviceCheck::Ok},
      {"1", DeviceCheck::SameStation, DeviceCheck::Ok},  // drive 1 keeps its own station
      {"44", DeviceCheck::SameStation, DeviceCheck::SameStation},
  };
  TDeviceClass* pump = list.GetDeviceInd(1);
  for (const Case& c : cases) {
    EXPECT_EQ(CheckAdd(fields("New", c.station), list), c.add) << c.station;
    EXPECT_EQ(CheckModify(fields("Pump", c.station), list, *pump), c.modify) << c.station;
  }
  for (const char* station : {"0", "248", "300", "x", ""})
    EXPECT_EQ(StationToDelete(fields("", station)), -1) << station;
  EXPECT_EQ(StationToDelete(fields("", "44")), 44);
}

TEST_F(Devices, NamesAndDuplicatesInListOrder) {
  struct Case {
    const char* name;
    const char* station;
    DeviceCheck add;
  };
  // The list is walked drive by drive; the first hit (station or name) stops.
  const Case cases[] = {
      {"", "5", DeviceCheck::EmptyName},      {"", "x", DeviceCheck::EmptyName},
      {"Fan", "1", DeviceCheck::SameStation},  // drive 1's station before drive 2's name
      {"Fan", "5", DeviceCheck::SameName},    {"Pump", "44", DeviceCheck::SameName},
      {"pump", "5", DeviceCheck::Ok},  // names compare exactly
  };
  for (const Case& c : cases) EXPECT_EQ(CheckAdd(fields(c.name, c.station), list), c.add) << c.name << c.station;
  TDeviceClass* pump = list.GetDeviceInd(1);
  EXPECT_EQ(CheckModify(fields("", "1"), list, *pump), DeviceCheck::IllegalInput);
  EXPECT_EQ(CheckModify(fields("Fan", "1"), list, *pump), DeviceCheck::SameName);
}

TEST_F(Devices, AnimationFieldsMustBeWords) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"0", true}, {"65535", true}, {"65536", false}, {"-1", false}, {"", false}, {"1e3", false}};
  for (const Case& c : cases) {
    DeviceFields f = fields("New", "5");
    f.height = QString::fromUtf8(c.text);
    QString bad;
    EXPECT_EQ(CheckAdd(f, list, &bad), c.ok ? DeviceCheck::Ok : DeviceCheck::BadPosition) << c.text;
    EXPECT_EQ(bad, c.ok ? QString() : QStringLiteral("Height")) << c.text;
  }
  DeviceFields f = fields("Pump", "1");
  f.top = QStringLiteral("x");
  f.width = QStringLiteral("y");
  QString bad;
  EXPECT_EQ(CheckModify(f, list, *list.GetDeviceInd(1), &bad), DeviceCheck::BadPosition);
  EXPECT_EQ(bad, QStringLiteral("Top"));  // the first bad field in the dialog's order
  EXPECT_EQ(DeviceCheckMessage(DeviceCheck::BadPosition, true, bad),
            QStringLiteral("Animation size Top: must be a whole number 0-65535"));
}

TEST(DeviceMessages, TextsInBothLanguages) {
  struct Case {
    DeviceCheck check;
    const char* zh;
    const char* en;
  };
  const Case cases[] = {
      {DeviceCheck::IllegalInput, "输入的内容不合法", "Illegal input！"},
      {DeviceCheck::EmptyName, "device name cannot be empty", "device name cannot be empty"},
      {DeviceCheck::StationNotInteger, "modbus Station No. Must be a integer", "modbus Station No. Must be a integer"},
      {DeviceCheck::SameStation, "The same modbus Station No.", "The same modbus Station No."},
      {DeviceCheck::SameName, "The same device name", "The same device name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceCheckMessage(c.check, false), QString::fromUtf8(c.zh));
    EXPECT_EQ(DeviceCheckMessage(c.check, true), QString::fromUtf8(c.en));
  }
}

// The questions name the drive and say that the change takes effect at
// once: nothing waits for a restart any more.
TEST(DeviceQuestions, NameTheDriveAndSayWhatHappens) {
  const struct {
    QString (*question)(bool, const QString&, int);
    const char* zh;
    const char* en;
  } cases[] = {
      {AddQuestion, "添加设备“泵A”（站号 7）？\n确定后立即生效：它出现在设备列表中，启用时立即开始轮询。",
       "Add the drive \"泵A\" at station 7?\nThis takes effect at once: it appears in the device tree and, when "
       "enabled, is polled right away."},
      {ModifyQuestion, "修改设备“泵A”（站号 7）？\n确定后立即生效：设备列表、轮询和面板都按新的设置。",
       "Change the drive \"泵A\" (station 7)?\nThis takes effect at once: the device tree, the polling and its "
       "panel follow the new settings."},
      {DeleteQuestion, "删除设备“泵A”（站号 7）？\n确定后立即生效：停止轮询，它的面板和设备列表中的条目随即移除。",
       "Delete the drive \"泵A\" at station 7?\nThis takes effect at once: its polling stops, and its panel and "
       "its entry in the device tree go."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.question(false, QStringLiteral("泵A"), 7), QString::fromUtf8(c.zh));
    EXPECT_EQ(c.question(true, QStringLiteral("泵A"), 7), QString::fromUtf8(c.en));
  }
  EXPECT_EQ(NoDeviceAtStation(true, 9), QStringLiteral("No drive has station 9; nothing was deleted."));
}

TEST_F(Devices, ModifyWritesTheRecord) {
  TDeviceClass* pump = add("Old", 9, 0xFF, 0);  // bits 5 and 6 set
  pump->setMaxFrequency(6000);
  DeviceFields f = fields("New name", "12");
  f.typeIndex = 1;
  f.enabled = true;
  f.reverse = false;
  f.reverseJog = true;
  f.forwardJog = false;
  f.freeStop = true;
  f.setFrequency = true;
  f.animation = 3;
  f.left = QStringLiteral("300");
  f.top = QStringLiteral("460");
  f.height = QStringLiteral("105");
  f.width = QStringLiteral("1000");
  WriteFields(*pump, f, types, box);
  EXPECT_EQ(pump->DevName(), QStringLiteral("New name"));
  EXPECT_EQ(pump->DevID(), 12);
  EXPECT_EQ(pump->GetToByte(0), 12);     // the record's station byte too
  EXPECT_EQ(pump->deviceFlags(), 0x95);  // 1 + 4 + 0x10 + 0x80; bits 5 and 6 cleared
  EXPECT_EQ(pump->typeIndex(), 1);
  EXPECT_EQ(pump->sType(), QStringLiteral("V7111"));
  EXPECT_EQ(pump->animationNumber(), 3);
  EXPECT_EQ(pump->animationBox(), (AnimationBox{300, 460, 105, 1000}));
  EXPECT_EQ(pump->maxFrequency(), 6000);  // what the dialog does not show stays

  // No type selected: index and name stay.
  f.typeIndex = -1;
  WriteFields(*pump, f, types, box);
  EXPECT_EQ(pump->typeIndex(), 1);
  EXPECT_EQ(pump->sType(), QStringLiteral("V7111"));
}

TEST_F(Devices, NewDriveHasItsTypeAtOnce) {
  // The first entry of the box is a type like the others: the drive is
  // polled at once with its own type's list, not as a V7111 until restart.
  DeviceFields f = fields("Well pump", "7");
  f.typeIndex = 0;
  auto added = NewDevice(comm, f, types, box, 3);
  EXPECT_EQ(added->sType(), QStringLiteral("MV411X"));
  EXPECT_EQ(added->typeIndex(), 0);
  EXPECT_EQ(added->DevID(), 7);
  EXPECT_EQ(added->DID(), 3);
  EXPECT_EQ(added->maxFrequency(), 5000);  // an empty record's maximum frequency
  EXPECT_FALSE(added->treeExpanded() || added->panelOpen() || added->panelPlaced());  // no tree or panel state yet
  f.typeIndex = -1;
  EXPECT_EQ(NewDevice(comm, f, types, box, 3)->sType(), QStringLiteral("MV411X"));

  // Without a type list the box lists the one type every drive then is.
  const DeviceTypeList none;
  EXPECT_EQ(TypeBoxItems(none), QStringList{QStringLiteral("V7111")});
  EXPECT_EQ(NewDevice(comm, f, none, TypeBoxItems(none), 1)->sType(), QStringLiteral("V7111"));
}

TEST_F(Devices, FieldsShowTheDrive) {
  TDeviceClass* d = add("Fan2", 45, 0x9F, 0);
  d->setAnimationNumber(2);
  d->setAnimationBox({120, 460, 0, 0});
  DeviceFields shown;
  shown.typeIndex = 1;
  shown.name = QStringLiteral("typed before");
  DeviceFields f = FieldsOfDevice(*d, box, types, shown);
  EXPECT_EQ(f.name, QStringLiteral("Fan2"));
  EXPECT_EQ(f.station, QStringLiteral("45"));
  EXPECT_EQ(f.typeIndex, 0);
  EXPECT_TRUE(f.enabled && f.reverse && f.reverseJog && f.forwardJog && f.freeStop && f.setFrequency);
  EXPECT_EQ(f.animation, 2);
  EXPECT_EQ(f.left, QStringLiteral("120"));
  EXPECT_EQ(f.top, QStringLiteral("460"));
  EXPECT_EQ(f.height, QStringLiteral("0"));
  // The picture on the desktop (dragged there) wins over the record.
  f = FieldsOfDevice(*d, box, types, shown, QRect(200, 300, 90, 80));
  EXPECT_EQ(QStringList({f.left, f.top, f.height, f.width}),
            QStringList({QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("80"), QStringLiteral("90")}));
  // A type the box does not list keeps the box's selection.
  d->setTypeIndex(9);
  EXPECT_EQ(FieldsOfDevice(*d, box, types, shown).typeIndex, 1);
  // Writing the shown fields back changes nothing.
  d->setTypeIndex(0);
  const auto before = d->data();
  WriteFields(*d, FieldsOfDevice(*d, box, types, shown), types, box);
  EXPECT_EQ(d->data(), before);
}

TEST_F(Devices, NextGoesRoundTheList) {
  TDeviceClass* pump = list.GetDeviceInd(1);
  TDeviceClass* fan = list.GetDeviceInd(44);
  EXPECT_EQ(NextDevice(list, pump), fan);
  EXPECT_EQ(NextDevice(list, fan), pump);  // after the last, the first
  EXPECT_EQ(NextDevice(list, nullptr), pump);
  TDevList empty(comm);
  EXPECT_EQ(NextDevice(empty, nullptr), nullptr);
}

TEST_F(Devices, PollingComesAndGoesWithTheDrive) {
  IniFile ini;
  ini.setText(QStringLiteral("[MV411X]\n01030000=000159\n01030001=000B59\n[V7111]\n01037000=000C59\n"));
  TDeviceClass* pump = list.GetDeviceInd(1);
  TDeviceClass* fan = list.GetDeviceInd(44);
  pump->setsType(QStringLiteral("MV411X"));
  ASSERT_TRUE(StartPolling(ini, comm, *pump));
  ASSERT_TRUE(StartPolling(ini, comm, *fan));
  ASSERT_TRUE(comm.QueueCommand(1, 0x06, 0x2000, 1, 2));  // a command the user asked for
  ASSERT_EQ(comm.cyclicItems().size(), 3u);

  EXPECT_EQ(StopPolling(comm, 1), 2);
  ASSERT_EQ(comm.cyclicItems().size(), 1u);
  EXPECT_EQ(comm.cyclicItems()[0].station(), 44);
  EXPECT_EQ(comm.cyclicItems()[0].reg(), 0x7000);
  EXPECT_EQ(comm.queuedCommands().size(), 1u);
  EXPECT_EQ(StopPolling(comm, 1), 0);

  // A drive that is not enabled gets no polling.
  fan->setDeviceFlags(kFrequencyRowFlag);
  EXPECT_FALSE(StartPolling(ini, comm, *fan));
  EXPECT_EQ(comm.cyclicItems().size(), 1u);
}

TEST_F(Devices, AfterADeleteEveryDriveHasTheNumberTheNextStartGivesIt) {
  // The number places an image that has no stored place; a drive added after
  // a delete must not share it with a drive that is still there.
  add("Mixer", 9);
  for (int i = 0; i < list.DeviceCount(); ++i) list.Device(i)->setDID(static_cast<uint8_t>(i + 1));
  TDeviceClass* fan = list.GetDeviceInd(44);
  TDeviceClass* mixer = list.GetDeviceInd(9);

  EXPECT_TRUE(NumberByPosition(list).empty());  // nothing deleted, nothing changes
  list.DeleDeviceInd(1);
  EXPECT_EQ(NumberByPosition(list), (std::vector<TDeviceClass*>{fan, mixer}));
  EXPECT_EQ(fan->DID(), 1);
  EXPECT_EQ(mixer->DID(), 2);
  const auto added = NewDevice(comm, fields("Well", "7"), types, box, list.DeviceCount() + 1);
  EXPECT_EQ(added->DID(), 3);

  list.DeleDeviceInd(9);  // the last one: the others keep their numbers
  EXPECT_TRUE(NumberByPosition(list).empty());
}

namespace {

// An installation of two lines with a station 1 on each: line 1 holds
// "Pump" (1) and "Fan" (2), line 2 "Far pump" (1) and "Far fan" (3); a
// drive names line 7, which the settings lack. Every drive is enabled and
// polled from the start, each on its own line.
class TwoLines : public ::testing::Test {
 protected:
  TwoLines() {
    QDir(dir.path()).mkpath(QStringLiteral("Lst"));
    install();
    s = start();
    one = s->line(1);
    two = s->line(2);
    box = TypeBoxItems(s->types);
  }
  void install() {
    // A fresh installation: no further line's file of an earlier case.
    for (const QString& f : QDir(dir.filePath(QStringLiteral("Lst"))).entryList({QStringLiteral("dJSON-Line*")}))
      QFile::remove(dir.filePath(QStringLiteral("Lst/") + f));
    write("SysSet.dll",
          "[Device]\r\nCOM=COM1\r\n[Line2]\r\nCOM=COM2\r\n[DevType]\r\nGeneral V7111=V7111\r\nPump MV411X=MV411X\r\n"
          "[V7111]\r\n01037000=000C59\r\n[MV411X]\r\n01033000=000159\r\n01030001=000B59\r\n");
    const auto entry = [](const char* name, int station, int type, int line) {
      const QByteArray rec = QString::asprintf("%02X00000081%02X", station, type).toLatin1() + QByteArray(108, '0');
      return "{\"Name\":\"" + QByteArray(name) + "\",\"Data\":\"" + rec + "\"" +
             (line > 1 ? ",\"Line\":" + QByteArray::number(line) : QByteArray()) + "}";
    };
    write("dJSON.dll", "{\"Devs\":[" + entry("Pump", 1, 0, 1) + "," + entry("Fan", 2, 0, 1) + "," +
                           entry("Far pump", 1, 1, 2) + "," + entry("Far fan", 3, 0, 2) + "," + entry("Lost", 9, 0, 7) +
                           "]}");
  }
  std::unique_ptr<AppSession> start() const {
    auto session = std::make_unique<AppSession>(dir.path() + QLatin1Char('/'));
    session->startLogic();
    return session;
  }
  void write(const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QStringLiteral("Lst/") + QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // The stations a line polls, each once, in order.
  static std::vector<int> polled(const SessionLine& line) {
    std::set<int> stations;
    for (const CommandItem& it : line.comm.cyclicItems()) stations.insert(it.station());
    return {stations.begin(), stations.end()};
  }
  static DeviceFields fields(const char* name, const char* station, int line, int type = 0) {
    DeviceFields f;
    f.name = QString::fromUtf8(name);
    f.station = QString::fromUtf8(station);
    f.line = line;
    f.typeIndex = type;
    return f;
  }
  static QStringList names(const SessionLine& line) {
    QStringList out;
    for (int i = 0; i < line.devices->DeviceCount(); ++i) out << line.devices->Device(i)->DevName();
    return out;
  }
  // A read queued through the drive: the line whose command queue takes it
  // is the line it speaks on.
  static int speaksOn(AppSession& session, const TDeviceClass& d) {
    if (!d.QueueRead(0x3000, 1)) return 0;
    for (const auto& l : session.lines)
      if (!l->comm.queuedCommands().empty()) return l->number();
    return 0;
  }

  QTemporaryDir dir;
  std::unique_ptr<AppSession> s;
  SessionLine* one = nullptr;
  SessionLine* two = nullptr;
  QStringList box;
};

}  // namespace

TEST_F(TwoLines, StationsAreCheckedOnTheChosenLineOnly) {
  ASSERT_TRUE(one && two);
  ASSERT_EQ(polled(*one), (std::vector<int>{1, 2}));
  ASSERT_EQ(polled(*two), (std::vector<int>{1, 3}));
  struct Case {
    const char* name;
    const char* station;
    int line;
    DeviceCheck add;
  };
  const Case cases[] = {
      {"New", "2", 2, DeviceCheck::Ok},           // line 1's station, free on line 2
      {"New", "3", 1, DeviceCheck::Ok},           // and the other way round
      {"New", "1", 2, DeviceCheck::SameStation},  // line 2 has its own station 1
      {"New", "3", 2, DeviceCheck::SameStation},  {"Pump", "5", 2, DeviceCheck::Ok},  // names, too, are the line's
      {"Far fan", "5", 2, DeviceCheck::SameName},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckAdd(fields(c.name, c.station, c.line), *s->line(c.line)->devices), c.add)
        << c.name << " " << c.station << " line " << c.line;
  // Line 1's pump may take station 3 on line 1, not on line 2.
  TDeviceClass* pump = one->devices->GetDeviceInd(1);
  EXPECT_EQ(CheckModify(fields("Pump", "3", 1), *one->devices, *pump), DeviceCheck::Ok);
  EXPECT_EQ(CheckModify(fields("Pump", "3", 2), *two->devices, *pump), DeviceCheck::SameStation);
  EXPECT_EQ(CheckModify(fields("Pump", "1", 2), *two->devices, *pump), DeviceCheck::SameStation);

  // The drive of the missing line is said by its name and station.
  bool said = false;
  for (int i = 0; i < s->comm.messages.Count(); ++i)
    said = said || s->comm.messages.GetMessage(i)->sInfo.contains(QStringLiteral("“Lost”（地址 9）"));
  EXPECT_TRUE(said);
  EXPECT_EQ(PresentLine(*s, 2), two);
  EXPECT_EQ(PresentLine(*s, 7), nullptr);  // its drive is kept; nothing goes there anew
  EXPECT_EQ(PresentLine(*s, 3), nullptr);
  EXPECT_EQ(NoSuchLine(true, 7), QStringLiteral("The settings have no line 7: no drive can be put on it."));
  EXPECT_EQ(NoSuchLine(false, 7), QStringLiteral("设置中没有线路 7：不能把设备放到这条线路上。"));
  // The dialog shows a drive's line.
  EXPECT_EQ(FieldsOfDevice(*two->devices->GetDeviceInd(3), box, s->types, DeviceFields()).line, 2);
  EXPECT_EQ(FieldsOfDevice(*one->devices->GetDeviceInd(1), box, s->types, fields("x", "1", 2)).line, 1);
}

TEST_F(TwoLines, AddPutsTheDriveOnItsLineAlone) {
  const auto lineOneItems = one->comm.cyclicItems();
  std::vector<TDeviceClass*> renumbered;
  TDeviceClass* added = AddToLine(*s, *two, fields("New", "2", 2, 1), box, &renumbered);
  EXPECT_EQ(added->line(), 2);
  EXPECT_EQ(two->devices->GetDeviceInd(2), added);
  EXPECT_EQ(&s->lineOf(*added), two);
  EXPECT_EQ(added->sType(), QStringLiteral("MV411X"));
  EXPECT_EQ(polled(*two), (std::vector<int>{1, 2, 3}));
  // Line 1's station 2 is another drive: its polling and list are as they were.
  EXPECT_EQ(one->comm.cyclicItems().size(), lineOneItems.size());
  EXPECT_EQ(names(*one), (QStringList{"Pump", "Fan"}));
  EXPECT_EQ(speaksOn(*s, *added), 2);
  // Numbered as the next start numbers them, line after line: the drive of
  // line 7 comes after it.
  EXPECT_EQ(added->DID(), 5);
  EXPECT_EQ(s->line(7)->devices->Device(0)->DID(), 6);
  EXPECT_NE(std::find(renumbered.begin(), renumbered.end(), added), renumbered.end());

  // Written with its line; the next start sorts it there.
  EXPECT_TRUE(s->destroyDeviceList().isEmpty());
  const auto again = start();
  EXPECT_EQ(names(*again->line(2)), (QStringList{"Far pump", "Far fan", "New"}));
  EXPECT_EQ(names(*again->line(1)), (QStringList{"Pump", "Fan"}));
  EXPECT_EQ(again->line(2)->devices->GetDeviceInd(2)->DID(), 5);
  EXPECT_EQ(polled(*again->line(2)), (std::vector<int>{1, 2, 3}));
}

TEST_F(TwoLines, ModifyMovesTheDriveAndItsPollingOnly) {
  struct Case {
    const char* what;
    int fromLine, fromStation;
    DeviceFields to;
    std::vector<int> lineOne, lineTwo;  // the stations polled after
  };
  const Case cases[] = {
      // Line 1's station 1 to line 2 at station 4: line 2's own station 1
      // keeps its polling.
      {"moved, new station", 1, 1, fields("Pump", "4", 2), {2}, {1, 3, 4}},
      {"moved, same station", 1, 2, fields("Fan", "2", 2), {1}, {1, 2, 3}},
      {"moved to line 1", 2, 3, fields("Far fan", "3", 1), {1, 2, 3}, {1}},
      // On line 2, station 1 becomes 2: line 1's stations 1 and 2 stay polled.
      {"kept on line 2", 2, 1, fields("Far pump", "2", 2, 1), {1, 2}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.reset();
    install();
    s = start();
    TDeviceClass* device = s->line(c.fromLine)->devices->GetDeviceInd(c.fromStation);
    ASSERT_TRUE(device);
    const QString name = device->DevName();
    const int station = StationOfText(c.to.station);
    TDeviceClass* now = ModifyOnLine(*s, device, c.to, box);
    EXPECT_EQ(now->line(), c.to.line);
    EXPECT_EQ(now->DevName(), name);
    EXPECT_EQ(s->line(c.to.line)->devices->GetDeviceInd(station), now);
    EXPECT_EQ(speaksOn(*s, *now), c.to.line);
    if (c.to.line != c.fromLine) {
      EXPECT_FALSE(s->line(c.fromLine)->devices->GetDeviceInd(c.fromStation));
    }
    EXPECT_EQ(polled(*s->line(1)), c.lineOne);
    EXPECT_EQ(polled(*s->line(2)), c.lineTwo);
    EXPECT_EQ(s->allDevices().size(), 5u);
    // The file keeps it on its new line, and the next start polls the same.
    EXPECT_TRUE(s->destroyDeviceList().isEmpty());
    const auto after = start();
    ASSERT_TRUE(after->line(c.to.line)->devices->GetDeviceInd(station));
    EXPECT_EQ(after->line(c.to.line)->devices->GetDeviceInd(station)->DevName(), name);
    EXPECT_EQ(polled(*after->line(1)), c.lineOne);
    EXPECT_EQ(polled(*after->line(2)), c.lineTwo);
  }
}

TEST_F(TwoLines, DeleteOnALineLeavesTheSameStationOfAnother) {
  const auto lineOneItems = one->comm.cyclicItems().size();
  TDeviceClass* farPump = two->devices->GetDeviceInd(1);
  std::vector<TDeviceClass*> renumbered;
  DeleteFromLine(*s, *two, farPump, &renumbered);
  EXPECT_EQ(names(*two), QStringList{"Far fan"});
  EXPECT_EQ(polled(*two), std::vector<int>{3});
  EXPECT_EQ(names(*one), (QStringList{"Pump", "Fan"}));
  EXPECT_EQ(one->comm.cyclicItems().size(), lineOneItems);
  // The drives after it move up a place.
  EXPECT_EQ(renumbered.size(), 2u);
  EXPECT_EQ(two->devices->GetDeviceInd(3)->DID(), 3);
  EXPECT_TRUE(s->destroyDeviceList().isEmpty());
  const auto again = start();
  EXPECT_EQ(names(*again->line(1)), (QStringList{"Pump", "Fan"}));
  EXPECT_EQ(names(*again->line(2)), QStringList{"Far fan"});
}

TEST_F(TwoLines, NextWalksEveryLineInTurn) {
  QStringList seen;
  const TDeviceClass* d = nullptr;
  for (int i = 0; i < 6; ++i) {
    d = NextDevice(s->allDevices(), d);
    seen << d->DevName();
  }
  EXPECT_EQ(seen, (QStringList{"Pump", "Fan", "Far pump", "Far fan", "Lost", "Pump"}));
}
