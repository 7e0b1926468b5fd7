#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>

#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "link/DevListClass.h"
#include "support/full_disk.h"

using namespace kelvara;

namespace {

// Builds a 120-character hex record: the station as two uppercase hex digits, six zeros, the flags
// byte as two hex digits, then 110 zeros. Station 1 with flags 0x83 starts "0100000083".
QString record(uint8_t station, uint8_t flags = 1) {
  return QStringLiteral("%1%2%3")
             .arg(station, 2, 16, QLatin1Char('0'))
             .arg(QStringLiteral("000000"))
             .arg(flags, 2, 16, QLatin1Char('0'))
             .toUpper() +
         QString(110, QLatin1Char('0'));
}

class DeviceListFile : public ::testing::Test {
 protected:
  QString path(const char* name = "dJSON.dll") const { return dir.filePath(QString::fromUtf8(name)); }
  void write(const QByteArray& bytes, const char* name = "dJSON.dll") {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read(const char* name = "dJSON.dll") const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Returns the first message in the link's list with that name, or nullptr.
  const TMess* message(const QString& name) const {
    for (int i = 0; i < comm.messages.Count(); ++i)
      if (comm.messages.GetMessage(i)->sName == name) return comm.messages.GetMessage(i);
    return nullptr;
  }
  QTemporaryDir dir;
  CommLayer comm;
};

}  // namespace

// Entries load in file order; an extra key is ignored and key order inside an entry does not
// matter. The first Data byte is the station (DevID), GetToByte reads later bytes, and a trailing
// CRLF is accepted. A clean load adds no message.
TEST_F(DeviceListFile, LoadsInFileOrder) {
  const QByteArray json =
      "\xEF\xBB\xBF{\"Devs\":[{\"Name\":\"Pump 1\",\"Data\":\"" + record(1).toLatin1() +
      "\"},{\"Data\":\"0203\",\"Name\":\"\\u6cf5 2\",\"Extra\":5},{\"Name\":\"泵 3\",\"Data\":\"00\"}]}\r\n";
  write(json);
  TDevList list(comm, path());
  ASSERT_EQ(list.DeviceCount(), 3);
  EXPECT_EQ(list.Device(0)->DevName(), QStringLiteral("Pump 1"));
  EXPECT_EQ(list.Device(1)->DevName(), QStringLiteral("泵 2"));  // escaped and raw texts both read
  EXPECT_EQ(list.Device(2)->DevName(), QStringLiteral("泵 3"));
  EXPECT_EQ(list.Device(1)->DevID(), 2);
  EXPECT_EQ(list.Device(1)->GetToByte(1), 3);
  EXPECT_EQ(list.Device(1)->GetToByte(2), 0);  // short records are padded with zeros
  EXPECT_EQ(list.Device(2)->DevID(), 0);       // station 0 is taken as it is
  EXPECT_EQ(list.Device(2)->DID(), 3);
  EXPECT_EQ(comm.messages.Count(), 0);
}

TEST_F(DeviceListFile, WithoutByteOrderMark) {
  write("{\"Devs\":[{\"Name\":\"A\",\"Data\":\"07\"}]}");
  TDevList list(comm, path());
  ASSERT_EQ(list.DeviceCount(), 1);
  EXPECT_EQ(list.Device(0)->DevID(), 7);
}

// Every broken or missing file gives the drives read before the fault and one GetJSON message of
// type 100 with a reason. Reading stops at the first bad entry, so C after B without Data is not
// loaded.
TEST_F(DeviceListFile, BrokenFilesGiveAMessageAndWhatCameBefore) {
  struct Case {
    const char* content;  // nullptr: no file at all
    int devices;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"", 0},
      {"{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}", 0},  // cut off
      {"[1,2,3]", 0},
      {"{\"Devices\":[]}", 0},
      {"{\"Devs\":{\"Name\":\"A\"}}", 0},
      {"{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\"},{\"Name\":\"C\",\"Data\":\"03\"}]}", 1},
      {"{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":2,\"Data\":\"02\"}]}", 1},
      {"\xFF\xFE{\x00", 0},
  };
  for (const Case& c : cases) {
    QFile::remove(path());
    if (c.content) write(QByteArray(c.content));
    // A fresh link per case, so GetMessage(0) is this case's message.
    CommLayer fresh;
    TDevList list(fresh, path());
    EXPECT_EQ(list.DeviceCount(), c.devices) << (c.content ? c.content : "(missing)");
    const TMess* m = fresh.messages.GetMessage(0);
    ASSERT_NE(m, nullptr) << (c.content ? c.content : "(missing)");
    EXPECT_EQ(m->sName, QStringLiteral("GetJSON"));
    EXPECT_EQ(m->bType, 100);
    EXPECT_FALSE(m->sInfo.isEmpty());
  }
}

// An empty Devs array loads no drives; saving with SaveData set leaves the file byte for byte and
// adds no message.
TEST_F(DeviceListFile, EmptyListLoadsNothingAndSavesNothing) {
  write("{\"Devs\":[]}");
  {
    TDevList list(comm, path());
    EXPECT_EQ(list.DeviceCount(), 0);
    list.setSaveData(true);
    list.saveDeviceFile();
  }
  EXPECT_EQ(read(), QByteArray("{\"Devs\":[]}"));  // untouched
  EXPECT_EQ(comm.messages.Count(), 0);
}

// Deleting stations 1 and 2 removes both drives; the save writes an empty list that reloads as
// zero drives.
TEST_F(DeviceListFile, DeletingTheLastDrivesEmptiesTheFile) {
  write("{\"Devs\":[{\"Name\":\"A\",\"Data\":\"" + record(1).toLatin1() + "\"},{\"Name\":\"B\",\"Data\":\"" +
        record(2).toLatin1() + "\"}]}");
  {
    TDevList list(comm, path());
    ASSERT_TRUE(list.DeleDeviceInd(1));
    ASSERT_TRUE(list.DeleDeviceInd(2));
    list.setSaveData(true);
    EXPECT_TRUE(list.saveDeviceFile());
  }
  TDevList again(comm, path());
  EXPECT_EQ(again.DeviceCount(), 0);
  EXPECT_EQ(comm.messages.Count(), 0);
}

// The flags 0x83 and the escaped quotes in the second name survive a load and a save. The saved
// file gains the byte-order mark and one trailing CRLF.
TEST_F(DeviceListFile, RoundTripKeepsNamesAndRecords) {
  const QByteArray original = "{\"Devs\":[{\"Name\":\"Pump 1\",\"Data\":\"" + record(1, 0x83).toLatin1() +
                              "\"},{\"Name\":\"风机 \\\"2\\\"\",\"Data\":\"" + record(2).toLatin1() + "\"}]}";
  write(original);
  {
    TDevList list(comm, path());
    list.setSaveData(true);
    list.saveDeviceFile();
  }
  const QByteArray saved = read();
  EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF{"));
  EXPECT_TRUE(saved.endsWith("}\r\n"));
  EXPECT_EQ(saved.count('\n'), 1);  // one line
  CommLayer again;
  TDevList reloaded(again, path());
  ASSERT_EQ(reloaded.DeviceCount(), 2);
  EXPECT_EQ(reloaded.Device(0)->DevName(), QStringLiteral("Pump 1"));
  EXPECT_EQ(reloaded.Device(1)->DevName(), QStringLiteral("风机 \"2\""));
  std::vector<DeviceListEntry> entries;
  QString error;
  ASSERT_TRUE(ReadDeviceList(path(), entries, &error));
  // Word 28 (maximum frequency) was 0 and is stored as 5000 (88 13).
  QString expected = record(1, 0x83);
  expected.replace(56, 4, QStringLiteral("8813"));
  EXPECT_EQ(entries[0].data, expected);
  EXPECT_EQ(entries[0].data.size(), 120);
}

// Building and destroying a list without setSaveData writes nothing.
TEST_F(DeviceListFile, NothingIsWrittenWithoutSaveData) {
  write("{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}");
  { TDevList list(comm, path()); }
  EXPECT_EQ(read(), QByteArray("{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}"));
}

// Writing into a folder that does not exist fails and adds a SaveJSON message of type 100, while
// the real file stays as it was.
TEST_F(DeviceListFile, FailedWriteKeepsTheOldFileAndReports) {
  write("{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}");
  TDevList list(comm, path());
  list.SaveDevToJSON(dir.filePath(QStringLiteral("missing/folder/dJSON.dll")));
  const TMess* m = message(QStringLiteral("SaveJSON"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->bType, 100);
  EXPECT_EQ(read(), QByteArray("{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}"));
}

// A file that was there but not read whole still holds the drives after its
// fault; writing the list back would drop them for good.
TEST_F(DeviceListFile, FileNotReadWholeIsNeverWrittenOver) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file at all
    bool written;
  };
  // A drive lacking Data, a cut-off file and an empty file are not read whole. Only a missing file
  // or a whole one lets the save through, with the added drive New in it.
  const Case cases[] = {
      {"drive 2 without Data",
       "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\",\"Daten\":\"02\"},"
       "{\"Name\":\"C\",\"Data\":\"03\"}]}",
       false},
      {"cut off", "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\",\"Da", false},
      {"empty file", "", false},
      {"missing file: created", nullptr, true},
      {"whole file", "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path());
    if (c.content) write(QByteArray(c.content));
    CommLayer fresh;
    {
      TDevList list(fresh, path());
      EXPECT_EQ(list.deviceFileReadWhole(), c.written);
      // AddDevice takes ownership of the new drive.
      list.AddDevice(std::make_unique<TDeviceClass>(fresh, QStringLiteral("New"), record(9)));
      list.setSaveData(true);
      list.saveDeviceFile();
    }
    if (c.written) {
      EXPECT_TRUE(read().contains("\"Name\":\"New\""));
      continue;
    }
    EXPECT_EQ(read(), QByteArray(c.content));
    const TMess* m = nullptr;
    for (int i = 0; i < fresh.messages.Count(); ++i)
      if (fresh.messages.GetMessage(i)->sName == QLatin1String("SaveJSON")) m = fresh.messages.GetMessage(i);
    ASSERT_NE(m, nullptr);
    const QString head = QStringLiteral("cannot write ") + path() + QStringLiteral(": it was not read whole");
    EXPECT_TRUE(m->sInfo.startsWith(head)) << m->sInfo.toStdString();
  }
}

// With SaveData false, saveDeviceFile returns true at once and leaves the error untouched. On
// failure it returns false with "cannot write <path>: " and a reason, and SaveData stays set; on
// success it is cleared.
TEST_F(DeviceListFile, SavingAtCloseSaysWhyTheFileWasNotWritten) {
  const QByteArray whole = "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}";
  write(whole);
  {
    TDevList list(comm, path());
    QString error = QStringLiteral("untouched");
    EXPECT_TRUE(list.saveDeviceFile(&error));  // nothing changed: nothing to write
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_EQ(read(), whole);

    // Something stands where the file was: the write fails and says why.
    list.setSaveData(true);
    QFile::remove(path());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dJSON.dll")));
    EXPECT_FALSE(list.saveDeviceFile(&error));
    const QString head = QStringLiteral("cannot write ") + path() + QStringLiteral(": ");
    EXPECT_TRUE(error.startsWith(head)) << error.toStdString();
    EXPECT_GT(error.size(), head.size());  // and the reason
    EXPECT_TRUE(list.SaveData());          // still unsaved

    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("dJSON.dll")));
    EXPECT_TRUE(list.saveDeviceFile(&error));
    EXPECT_TRUE(read().startsWith("\xEF\xBB\xBF{\"Devs\""));
    EXPECT_FALSE(list.SaveData());
    // Puts the original bytes back, so the check after the block shows that destroying the list
    // writes nothing.
    write(whole);
    list.setSaveData(true);  // changed again, but never saved: the close step is explicit
  }
  EXPECT_EQ(read(), whole);  // destroying the list writes nothing

  // A file whose B lacks Data was not read whole. Saving it fails with an error naming the path,
  // "not read whole" and "kept as it was".
  write("{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\"}]}");
  TDevList broken(comm, path());
  broken.setSaveData(true);
  QString error;
  EXPECT_FALSE(broken.saveDeviceFile(&error));
  EXPECT_TRUE(error.contains(path())) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("not read whole"))) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("kept as it was"))) << error.toStdString();
}

// A file far beyond any installation (a copy gone wrong, a foreign file) is
// refused before it is read: no memory or minutes spent on it, and the
// program starts without drives, saying why.
TEST_F(DeviceListFile, AFileFarBeyondAnyInstallationIsRefusedBeforeItIsRead) {
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.write("{\"Devs\":[") == 9);
    // resize makes the file 150 MB (150 << 20 bytes) though only 9 bytes were written. The size
    // check refuses it against the 4.0 MB limit before reading.
    ASSERT_TRUE(f.resize(qint64(150) << 20));  // sparse: takes no disk space
  }
  struct Case {
    bool english;
    QString message;
  };
  const Case cases[] = {
      {true, QStringLiteral("cannot read %1: it is 150.0 MB, more than such a file can hold (at most 4.0 MB); not read")
                 .arg(path())},
      {false, QStringLiteral("无法读取 %1：文件大小 150.0 MB，超过此类文件的上限 4.0 MB，未读取").arg(path())},
  };
  for (const Case& c : cases) {
    CommLayer fresh;
    // The third argument picks the message language.
    TDevList list(fresh, path(), c.english);
    EXPECT_EQ(list.DeviceCount(), 0);
    ASSERT_NE(fresh.messages.GetMessage(0), nullptr);
    EXPECT_EQ(fresh.messages.GetMessage(0)->sInfo, c.message);
    EXPECT_FALSE(list.deviceFileReadWhole());  // and never written over
  }
}

// The program's close on a full disk: the device list as it was, and why.
TEST_F(DeviceListFile, AFullDiskKeepsTheOldListAndTheCloseSaysSo) {
  // One drive loads, a second is added, and the save fails on the full disk. The error matches the
  // helper's text, SaveData stays set, the old bytes stay, no other entry appears, and the
  // SaveJSON message holds the same text.
  test::FullDisk disk;
  const QByteArray old = "\xEF\xBB\xBF{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}\r\n";
  ASSERT_TRUE(disk.put(QStringLiteral("dJSON.dll"), old));
  const QString file = disk.path(QStringLiteral("dJSON.dll"));
  for (const bool english : {true, false}) {
    CommLayer fresh;
    TDevList list(fresh, file, english);
    ASSERT_EQ(list.DeviceCount(), 1);
    list.AddDevice(std::make_unique<TDeviceClass>(fresh, QStringLiteral("B"), record(2)));
    list.setSaveData(true);
    disk.fill();
    QString error;
    EXPECT_FALSE(list.saveDeviceFile(&error));
    EXPECT_EQ(error, disk.cannotWrite(file, english));
    EXPECT_TRUE(list.SaveData());  // still to be saved
    EXPECT_EQ(disk.read(QStringLiteral("dJSON.dll")), old);
    EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("dJSON.dll")});
    const TMess* m = fresh.messages.GetMessage(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sName, QStringLiteral("SaveJSON"));
    EXPECT_EQ(m->sInfo, error);
    disk.release();
  }
}

// Four drives in order: A (station 1), B (5), C (5) and D (9).
class DeviceLookups : public ::testing::Test {
 protected:
  DeviceLookups() {
    for (auto [name, station] : {std::pair{"A", 1}, {"B", 5}, {"C", 5}, {"D", 9}})
      list.AddDevice(
          std::make_unique<TDeviceClass>(comm, QString::fromUtf8(name), record(static_cast<uint8_t>(station))));
  }
  CommLayer comm;
  TDevList list{comm};
};

TEST_F(DeviceLookups, ByStationAndName) {
  EXPECT_EQ(list.GetDeviceInd(5)->DevName(), QStringLiteral("B"));  // the first with that station
  EXPECT_EQ(list.GetDeviceInd(5)->DevName(), QStringLiteral("B"));  // also through the remembered one
  EXPECT_EQ(list.GetDeviceInd(7), nullptr);
  // Name lookup is case-sensitive: "c" finds nothing.
  EXPECT_EQ(list.GetDeviceInd(QStringLiteral("C"))->DevID(), 5);
  EXPECT_EQ(list.GetDeviceInd(QStringLiteral("c")), nullptr);
}

// GetNext gives the drive after the first one with that station, wrapping to the first at the end.
// An unknown station also gives the first, and an empty list gives nullptr.
TEST_F(DeviceLookups, NextWrapsAround) {
  EXPECT_EQ(list.GetNext(1)->DevName(), QStringLiteral("B"));
  EXPECT_EQ(list.GetNext(5)->DevName(), QStringLiteral("C"));
  EXPECT_EQ(list.GetNext(9)->DevName(), QStringLiteral("A"));
  EXPECT_EQ(list.GetNext(42)->DevName(), QStringLiteral("A"));
  CommLayer c;
  TDevList empty(c);
  EXPECT_EQ(empty.GetNext(1), nullptr);
}

// Deleting by station removes the first match, and the remembered lookup no longer returns B
// afterwards. Once both station-5 drives are gone, the delete returns false.
TEST_F(DeviceLookups, DeleteTakesTheFirstWithThatStation) {
  ASSERT_NE(list.GetDeviceInd(5), nullptr);  // now remembered
  EXPECT_TRUE(list.DeleDeviceInd(5));
  EXPECT_EQ(list.DeviceCount(), 3);
  EXPECT_EQ(list.GetDeviceInd(5)->DevName(), QStringLiteral("C"));
  EXPECT_TRUE(list.DeleDeviceInd(5));
  EXPECT_FALSE(list.DeleDeviceInd(5));
  EXPECT_EQ(list.GetDeviceInd(5), nullptr);
}

// ---------------------------------------------------------------- lines

namespace {

// A record that loading leaves as it is (its maximum frequency set).
QString stableRecord(uint8_t station) {
  QString r = record(station);
  // Characters 56 to 59 get the value loading would put there, so a save writes back exactly what
  // was read.
  r.replace(56, 4, QStringLiteral("8813"));
  return r;
}

}  // namespace

TEST_F(DeviceListFile, AnEntrysLineIsAnIntegerBesideNameAndData) {
  struct Case {
    const char* line;  // the JSON text after "Line": ; nullptr: no key
    bool read;
    int number;
  };
  const Case cases[] = {
      {nullptr, true, 1}, {"2", true, 2},    {"16", true, 16},  {"0", true, 0},      {"-3", true, -3},
      {"99", true, 99},   {"2.0", true, 2},  {"2.5", false, 0}, {"\"2\"", false, 0}, {"null", false, 0},
      {"true", false, 0}, {"[2]", false, 0}, {"{}", false, 0},  {"1e12", false, 0},  {"-1e12", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(none)");
    // Only the second entry, B, gets the Line key.
    const QByteArray second = c.line ? QByteArray(",\"Line\":") + c.line : QByteArray();
    write("{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\",\"Data\":\"02\"" + second +
          "},{\"Name\":\"C\",\"Data\":\"03\"}]}");
    std::vector<DeviceListEntry> entries;
    QString error;
    EXPECT_EQ(ReadDeviceList(path(), entries, &error), c.read);
    if (!c.read) {
      ASSERT_EQ(entries.size(), 1u);  // what came before stays
      EXPECT_EQ(entries[0].line, 1);
      // Device errors count from 1 ("device 2"), unlike the 0-based failedAt of the label file.
      EXPECT_TRUE(error.contains(QStringLiteral("device 2 of"))) << error.toStdString();
      EXPECT_TRUE(error.contains(QStringLiteral("\"Line\" that is not an integer"))) << error.toStdString();
      QString zh;
      entries.clear();
      // The last argument false gives the Chinese text.
      EXPECT_FALSE(ReadDeviceList(path(), entries, &zh, false));
      EXPECT_TRUE(zh.contains(QStringLiteral("第 2 台设备的 \"Line\" 不是整数"))) << zh.toStdString();
      continue;
    }
    // Line 1's drives first, then each further line's.
    ASSERT_EQ(entries.size(), 3u);
    QStringList read;
    for (const DeviceListEntry& e : entries) read << e.name + QString::number(e.line);
    // With B on another line, the read order is A1, C1, then B with its line.
    EXPECT_EQ(read, c.number == 1 ? QStringList({"A1", "B1", "C1"})
                                  : QStringList({"A1", "C1", QStringLiteral("B%1").arg(c.number)}));
  }
}

// Read and written back unchanged, a file of line 1's drives keeps every
// byte: the shipped list, a list the original program wrote (name first),
// and one Kelvara wrote before lines (data first).
TEST_F(DeviceListFile, AnUnchangedListIsWrittenBackByteForByte) {
  // The shipped list comes from the folder that KELVARA_LST_SOURCE names.
  QFile shipped(QStringLiteral(KELVARA_LST_SOURCE "/dJSON.dll"));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  const QByteArray bom = "\xEF\xBB\xBF";
  // Covers name-first and data-first files, names equal to the key words, and an empty Devs array.
  // Each is read with its key order and written with that order to another file.
  const QByteArray files[] = {
      shipped.readAll(),
      bom + "{\"Devs\":[{\"Name\":\"Pump 1\",\"Data\":\"0103\"},{\"Name\":\"风机 \\\"2\\\"\",\"Data\":\"02\"}]}\r\n",
      bom + "{\"Devs\":[{\"Data\":\"0103\",\"Name\":\"Pump 1\"},{\"Data\":\"02\",\"Name\":\"泵\"}]}\r\n",
      bom + "{\"Devs\":[{\"Data\":\"01\",\"Name\":\"Data\"},{\"Data\":\"02\",\"Name\":\"Name\"}]}\r\n",
      bom + "{\"Devs\":[]}\r\n",
  };
  for (const QByteArray& original : files) {
    SCOPED_TRACE(original.toStdString());
    write(original);
    std::vector<DeviceListEntry> entries;
    // Starts as NameFirst, which ReadDeviceList overwrites from the file.
    DeviceKeyOrder order = DeviceKeyOrder::NameFirst;
    QString error;
    ASSERT_TRUE(ReadDeviceList(path(), entries, &error, true, &order)) << error.toStdString();
    ASSERT_TRUE(WriteDeviceList(path("again.dll"), entries, &error, true, order)) << error.toStdString();
    EXPECT_EQ(read("again.dll"), original);
  }
}

// The order is taken from the raw text's first Devs entry holding both keys. Keys under another
// array, inside a nested object or inside strings do not count, and whitespace and a Line key
// before them are passed over. An empty Devs gives NameFirst.
TEST_F(DeviceListFile, KeyOrderIsTheFirstEntrysThatHoldsBoth) {
  struct Case {
    const char* json;
    DeviceKeyOrder order;
  };
  const Case cases[] = {
      {"{\"Devs\":[{\"Data\":\"01\",\"Name\":\"A\"}]}", DeviceKeyOrder::DataFirst},
      {"{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}", DeviceKeyOrder::NameFirst},
      {"{\"Devs\":[]}", DeviceKeyOrder::NameFirst},
      // keys and texts elsewhere do not count
      {"{\"Other\":[{\"Name\":1,\"Data\":2}],\"Devs\":[{\"Data\":\"Name\",\"Name\":\"Data\"}]}",
       DeviceKeyOrder::DataFirst},
      {" { \"Devs\" : [ { \"Line\" : 2 , \"Data\" : \"01\" ,\n \"Name\" : \"{[\\\"]}\" } ] } ",
       DeviceKeyOrder::DataFirst},
      {"{\"Devs\":[{\"Name\":\"A\",\"Extra\":{\"Data\":1,\"Name\":2},\"Data\":\"01\"}]}", DeviceKeyOrder::NameFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    write(c.json);
    std::vector<DeviceListEntry> entries;
    // Starts from the opposite order, so the check shows that ReadDeviceList set it.
    DeviceKeyOrder order = c.order == DeviceKeyOrder::NameFirst ? DeviceKeyOrder::DataFirst : DeviceKeyOrder::NameFirst;
    ASSERT_TRUE(ReadDeviceList(path(), entries, nullptr, true, &order));
    EXPECT_EQ(order, c.order);
  }
}

// Line 1's drives in the first file as they always were; each further
// line's in its own file, each entry naming its line.
TEST_F(DeviceListFile, WritingPutsEachFurtherLineInAFileOfItsOwn) {
  const std::vector<DeviceListEntry> entries = {
      {QStringLiteral("A"), QStringLiteral("01"), 1},
      {QStringLiteral("B"), QStringLiteral("02"), 2},
      {QStringLiteral("C"), QStringLiteral("03"), 0},
      {QStringLiteral("D"), QStringLiteral("04"), 2},
  };
  ASSERT_TRUE(WriteDeviceList(path(), entries));
  EXPECT_EQ(read(), QByteArray("\xEF\xBB\xBF{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"}]}\r\n"));
  EXPECT_EQ(read("dJSON-Line2.dll"), QByteArray("\xEF\xBB\xBF{\"Devs\":[{\"Name\":\"B\",\"Data\":\"02\",\"Line\":2},"
                                                "{\"Name\":\"D\",\"Data\":\"04\",\"Line\":2}]}\r\n"));
  EXPECT_EQ(read("dJSON-Line0.dll"),
            QByteArray("\xEF\xBB\xBF{\"Devs\":[{\"Name\":\"C\",\"Data\":\"03\",\"Line\":0}]}\r\n"));
  // DataFirst swaps Name and Data in every file, and Line stays last.
  ASSERT_TRUE(WriteDeviceList(path(), entries, nullptr, true, DeviceKeyOrder::DataFirst));
  EXPECT_EQ(read(), QByteArray("\xEF\xBB\xBF{\"Devs\":[{\"Data\":\"01\",\"Name\":\"A\"}]}\r\n"));
  EXPECT_EQ(read("dJSON-Line0.dll"),
            QByteArray("\xEF\xBB\xBF{\"Devs\":[{\"Data\":\"03\",\"Name\":\"C\",\"Line\":0}]}\r\n"));
}

// The program's own list keeps each drive's line, the ones the installation
// lacks too, and the file's key order, through a load and a save.
TEST_F(DeviceListFile, TheDeviceListKeepsEachDrivesLine) {
  // Stable records keep the load from changing any Data; the first file is data-first.
  const QByteArray bom = "\xEF\xBB\xBF";
  const QByteArray a = "{\"Data\":\"" + stableRecord(1).toLatin1() + "\",\"Name\":\"A\"}";
  const QByteArray b = "{\"Data\":\"" + stableRecord(1).toLatin1() + "\",\"Name\":\"B\",\"Line\":2}";
  const QByteArray c = "{\"Data\":\"" + stableRecord(3).toLatin1() + "\",\"Name\":\"C\",\"Line\":9}";
  write(bom + "{\"Devs\":[" + a + ',' + b + ',' + c + "]}\r\n");
  {
    TDevList list(comm, path());
    ASSERT_EQ(list.DeviceCount(), 3);
    EXPECT_EQ(list.Device(0)->line(), 1);
    EXPECT_EQ(list.Device(1)->line(), 2);
    EXPECT_EQ(list.Device(2)->line(), 9);
    list.setSaveData(true);
    ASSERT_TRUE(list.saveDeviceFile());
  }
  // Each line in its file, the key order kept.
  EXPECT_EQ(read(), bom + "{\"Devs\":[" + a + "]}\r\n");
  EXPECT_EQ(read("dJSON-Line2.dll"), bom + "{\"Devs\":[" + b + "]}\r\n");
  EXPECT_EQ(read("dJSON-Line9.dll"), bom + "{\"Devs\":[" + c + "]}\r\n");
  {
    // A drive added to a list: the file's order, on line 1 unless told.
    TDevList list(comm, path());
    ASSERT_EQ(list.DeviceCount(), 3);
    EXPECT_EQ(list.Device(2)->line(), 9);
    list.AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("D"), stableRecord(4)));
    list.setSaveData(true);
    ASSERT_TRUE(list.saveDeviceFile());
  }
  EXPECT_EQ(read(),
            bom + "{\"Devs\":[" + a + ",{\"Data\":\"" + stableRecord(4).toLatin1() + "\",\"Name\":\"D\"}]}\r\n");
  EXPECT_EQ(read("dJSON-Line2.dll"), bom + "{\"Devs\":[" + b + "]}\r\n");
  EXPECT_EQ(comm.messages.Count(), 0);
}

// ---------------------------------------------------------------- a file per line

namespace {

// A folder of device list files, by name; nullptr content makes a folder
// of that name.
struct FolderFile {
  const char* name;
  const char* content;
};

}  // namespace

// Whatever wrote the folder (the one-file layout with "Line" keys, a file
// per line, both at once after an older program added a drive, names that
// are not ours), the reader gives each drive once, on its line, or stops
// at a file it cannot read and names it.
TEST_F(DeviceListFile, EveryLayoutOfAFolderReadsAsItsDrives) {
  // Each case gives the files, whether the read succeeds, each entry read as name plus line in
  // order, whether the first file held Line keys, and part of the expected error with %1 for the
  // folder.
  struct Case {
    const char* what;
    std::vector<FolderFile> files;
    bool read;
    const char* drives;  // name and line of each entry read, in order
    bool linesInFirstFile;
    const char* error;  // a part of the message
  };
  const Case cases[] = {
      {"one file with lines",
       {{"dJSON.dll", R"({"Devs":[{"Name":"A","Data":"01"},{"Name":"B","Data":"01","Line":2},{"Name":"C","Data":"02"},)"
                      R"({"Name":"D","Data":"03","Line":7},{"Name":"E","Data":"04","Line":2}]})"}},
       true,
       "A1 C1 B2 E2 D7",
       true,
       ""},
      {"a file per line",
       {{"dJSON.dll", R"({"Devs":[{"Name":"A","Data":"01"}]})"},
        {"dJSON-Line2.dll", R"({"Devs":[{"Name":"B","Data":"01","Line":2},{"Name":"E","Data":"04"}]})"},
        {"dJSON-Line7.dll", R"({"Devs":[{"Name":"D","Data":"03","Line":7}]})"}},
       true,
       "A1 B2 E2 D7",
       false,
       ""},
      {"both: a drive added by a program that knew one file",
       {{"dJSON.dll", R"({"Devs":[{"Name":"A","Data":"01"},{"Name":"B","Data":"01","Line":2},)"
                      R"({"Name":"F","Data":"05","Line":2},{"Name":"G","Data":"06","Line":3}]})"},
        {"dJSON-Line2.dll", R"({"Devs":[{"Name":"B","Data":"01","Line":2}]})"}},
       true,
       "A1 B2 F2 G3",
       true,
       ""},
      {"further lines only", {{"dJSON-Line3.dll", R"({"Devs":[{"Name":"X","Data":"01"}]})"}}, true, "X3", false, ""},
      {"lines 0 and below",
       {{"dJSON.dll", R"({"Devs":[]})"}, {"dJSON-Line-1.dll", R"({"Devs":[{"Name":"N","Data":"01","Line":-1}]})"}},
       true,
       "N-1",
       false,
       ""},
      {"names that are not ours",
       {{"dJSON.dll", R"({"Devs":[{"Name":"A","Data":"01"}]})"},
        {"dJSON-Line02.dll", "broken"},
        {"dJSON-Line1.dll", "broken"},
        {"dJSON-Linex.dll", "broken"},
        {"dJSON-Line.dll", "broken"},
        {"other-Line2.dll", "broken"},
        {"dJSON-Line4.json", "broken"},
        {"dJSON-Line5.dll", nullptr}},
       true,
       "A1",
       false,
       ""},
      {"a line file naming another line",
       {{"dJSON.dll", R"({"Devs":[{"Name":"A","Data":"01"}]})"},
        {"dJSON-Line2.dll", R"({"Devs":[{"Name":"B","Data":"01"},{"Name":"C","Data":"02","Line":3}]})"}},
       false,
       "A1 B2",
       false,
       "device 2 of %1/dJSON-Line2.dll names line 3, but the file holds the drives of line 2"},
      {"a line file naming line 1",
       {{"dJSON.dll", R"({"Devs":[]})"}, {"dJSON-Line2.dll", R"({"Devs":[{"Name":"B","Data":"01","Line":1}]})"}},
       false,
       "",
       false,
       "names line 1"},
      {"a broken line file",
       {{"dJSON.dll", R"({"Devs":[{"Name":"A","Data":"01"}]})"},
        {"dJSON-Line2.dll", R"({"Devs":[{"Name":"B","Data":"01"}]})"},
        {"dJSON-Line3.dll", R"({"Devs":[{"Name":"C")"}},
       false,
       "A1 B2",
       false,
       "dJSON-Line3.dll is not valid JSON"},
      {"no first file, a broken line file",
       {{"dJSON-Line2.dll", R"({"Devs":[{"Name":"B","Data":"01"}]})"}, {"dJSON-Line3.dll", "{"}},
       false,
       "B2",
       false,
       "dJSON-Line3.dll"},
      {"a line file without Devs",
       {{"dJSON.dll", R"({"Devs":[]})"}, {"dJSON-Line2.dll", R"({"Drives":[]})"}},
       false,
       "",
       false,
       "dJSON-Line2.dll has no \"Devs\" array"},
      {"a broken first file: no line file read",
       {{"dJSON.dll", R"({"Devs":[{"Name":"A","Data":"01"},{"Name":"B","Data":"02","Line":2},{"Name":"C"}]})"},
        {"dJSON-Line4.dll", R"({"Devs":[{"Name":"D","Data":"01"}]})"}},
       false,
       "A1 B2",
       false,
       "device 3 of %1/dJSON.dll has no"},
      {"nothing there", {}, false, "", false, "dJSON.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    for (const FolderFile& f : c.files) {
      if (!f.content) {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromUtf8(f.name)));
        continue;
      }
      QFile file(folder.filePath(QString::fromUtf8(f.name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(f.content);
    }
    const QString first = folder.filePath(QStringLiteral("dJSON.dll"));
    std::vector<DeviceListEntry> entries;
    QString error;
    // Starts opposite the expected value, so the check shows that the reader set it.
    bool linesInFirstFile = !c.linesInFirstFile;
    EXPECT_EQ(ReadDeviceList(first, entries, &error, true, nullptr, &linesInFirstFile), c.read) << error.toStdString();
    QStringList drives;
    for (const DeviceListEntry& e : entries) drives << e.name + QString::number(e.line);
    EXPECT_EQ(drives.join(' '), QString::fromUtf8(c.drives));
    if (c.read) {
      EXPECT_TRUE(error.isEmpty());
      EXPECT_EQ(linesInFirstFile, c.linesInFirstFile);
      continue;
    }
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.error).replace(QStringLiteral("%1"), folder.path())))
        << error.toStdString();
    // The link loads what came before, and writes none of the files over.
    CommLayer fresh;
    // On failure, TDevList loads the entries the reader returned and reports the folder as not
    // read whole unless it was empty. Its save then fails and leaves every file's bytes.
    TDevList list(fresh, first);
    EXPECT_EQ(list.DeviceCount(), static_cast<int>(entries.size()));
    EXPECT_FALSE(list.deviceFileReadWhole() && !c.files.empty());
    if (c.files.empty()) continue;
    list.AddDevice(std::make_unique<TDeviceClass>(fresh, QStringLiteral("New"), record(9)));
    list.setSaveData(true);
    EXPECT_FALSE(list.saveDeviceFile(&error));
    for (const FolderFile& f : c.files) {
      if (!f.content) continue;
      QFile file(folder.filePath(QString::fromUtf8(f.name)));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), QByteArray(f.content)) << f.name;
    }
  }
}

// A one-file list moves each further line into its own file when it is
// written, and from then on the first file holds line 1's drives only,
// whatever is added, moved or deleted: a program that reads only that file
// never meets a drive of another line there. Nothing is lost on the way.
TEST_F(DeviceListFile, WritingTheListKeepsFurtherLinesOutOfTheFirstFile) {
  write("\xEF\xBB\xBF{\"Devs\":[{\"Name\":\"A\",\"Data\":\"" + stableRecord(1).toLatin1() +
        "\"},{\"Name\":\"B\",\"Data\":\"" + stableRecord(1).toLatin1() + "\",\"Line\":2},{\"Name\":\"C\",\"Data\":\"" +
        stableRecord(2).toLatin1() + "\",\"Line\":3}]}\r\n");
  // Checks both the parsed Devs entries and the raw bytes for a Line key.
  const auto firstFileHoldsLineOneOnly = [this] {
    QJsonArray devs;
    EXPECT_TRUE(ReadDevsArray(path(), devs));
    for (const QJsonValue& d : devs) EXPECT_FALSE(d.toObject().contains(QStringLiteral("Line")));
    return !read().contains("\"Line\"");
  };
  const auto drives = [this] {
    std::vector<DeviceListEntry> entries;
    EXPECT_TRUE(ReadDeviceList(path(), entries));
    QStringList out;
    for (const DeviceListEntry& e : entries) out << e.name + QString::number(e.line);
    return out.join(' ');
  };
  struct Step {
    const char* what;
    std::function<void(TDevList&)> change;
    const char* drives;
  };
  // Each step loads the list fresh from the files, applies a change and saves. dJSON.dll must then
  // hold no Line key, and a read must give the expected drives.
  const Step steps[] = {
      {"written unchanged", [](TDevList&) {}, "A1 B2 C3"},
      {"a drive added on line 4",
       [this](TDevList& l) {
         auto d = std::make_unique<TDeviceClass>(comm, QStringLiteral("D"), stableRecord(4));
         d->setLine(4);
         l.AddDevice(std::move(d));
       },
       "A1 B2 C3 D4"},
      {"B moved to line 1", [](TDevList& l) { l.GetDeviceInd(QStringLiteral("B"))->setLine(1); }, "A1 B1 C3 D4"},
      {"line 3's last drive deleted", [](TDevList& l) { ASSERT_TRUE(l.DeleDeviceInd(2)); }, "A1 B1 D4"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    {
      TDevList list(comm, path());
      step.change(list);
      list.setSaveData(true);
      ASSERT_TRUE(list.saveDeviceFile());
    }
    EXPECT_TRUE(firstFileHoldsLineOneOnly());
    EXPECT_EQ(drives(), QString::fromUtf8(step.drives));
  }
  // The deleted line's file is gone: its drives do not come back.
  EXPECT_FALSE(QFileInfo::exists(path("dJSON-Line3.dll")));
  EXPECT_FALSE(QFileInfo::exists(path("dJSON-Line2.dll")));
  EXPECT_TRUE(QFileInfo::exists(path("dJSON-Line4.dll")));
  EXPECT_EQ(comm.messages.Count(), 0);
}

// A further line's file that cannot be written: the first file keeps every
// drive of the one-file list, so nothing is lost, and the failure names the
// file; once it can be written, the move is done.
TEST_F(DeviceListFile, AFailedMoveKeepsTheOneFileListAsItWas) {
  const QByteArray original = "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"" + stableRecord(1).toLatin1() +
                              "\"},{\"Name\":\"B\",\"Data\":\"" + stableRecord(1).toLatin1() + "\",\"Line\":2}]}";
  write(original);
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dJSON-Line2.dll")));  // in the way
  for (const bool english : {true, false}) {
    CommLayer fresh;
    TDevList list(fresh, path(), english);
    ASSERT_TRUE(list.deviceFileReadWhole());
    list.setSaveData(true);
    QString error;
    EXPECT_FALSE(list.saveDeviceFile(&error));
    // The failure names the further line's file, in the chosen language, and dJSON.dll keeps its
    // original bytes, B included.
    EXPECT_TRUE(error.contains(path("dJSON-Line2.dll"))) << error.toStdString();
    EXPECT_TRUE(error.startsWith(english ? QStringLiteral("cannot write") : QStringLiteral("无法")))
        << error.toStdString();
    EXPECT_EQ(read(), original);
    ASSERT_NE(fresh.messages.GetMessage(0), nullptr);
    EXPECT_EQ(fresh.messages.GetMessage(0)->sName, QStringLiteral("SaveJSON"));
  }
  // With the way clear, the same save moves B into dJSON-Line2.dll and removes Line from the first
  // file.
  ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("dJSON-Line2.dll")));
  {
    TDevList list(comm, path());
    list.setSaveData(true);
    EXPECT_TRUE(list.saveDeviceFile());
  }
  EXPECT_FALSE(read().contains("\"Line\""));
  EXPECT_TRUE(read("dJSON-Line2.dll").contains("\"Name\":\"B\""));
}
