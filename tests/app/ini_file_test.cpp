/*
 * Checks IniFile's handling of INI text: section and key names match ignoring case, the first of
 * duplicate keys is the one read, written or removed, and every line not written keeps its exact
 * text and spacing. The on-disk tests load and save a file in a fresh temporary directory. They
 * check the detected source encoding (UTF-8 or GB18030), that a save with no writes gives back the
 * same bytes, line ends and byte-order mark included, and that a failed save reports an error.
 * They also check that an oversized file is refused before it is read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "app/IniFile.h"

using namespace kelvara;

namespace {

// An unreadable or missing file gives an empty array, so the caller's comparison fails instead of
// this helper.
QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper ends only this helper on failure; the calling test runs on with the
// file unwritten.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(IniFile, NamesIgnoreCaseAndTheFirstDuplicateWins) {
  IniFile ini;
  // The duplicate "English = 1" / "english=0" and the spaced " 远程 " test two rules: the first
  // match ignoring case wins, and spaces around the key and value are not part of either.
  ini.setText(QStringLiteral("[Sys]\r\nEnglish = 1\r\nenglish=0\r\nTitle=  远程  \r\n[DEVICE]\r\nCOM=COM5\r\n"));
  EXPECT_TRUE(ini.readBool(QStringLiteral("SYS"), QStringLiteral("ENGLISH"), false));
  EXPECT_EQ(ini.readString(QStringLiteral("sys"), QStringLiteral("title")), QStringLiteral("远程"));
  EXPECT_EQ(ini.readString(QStringLiteral("Device"), QStringLiteral("com")), QStringLiteral("COM5"));
  EXPECT_EQ(ini.readInt(QStringLiteral("Device"), QStringLiteral("Missing"), 42), 42);
  // "COM5" is not a number, so readInt gives the default, the same as for a missing key.
  EXPECT_EQ(ini.readInt(QStringLiteral("Device"), QStringLiteral("COM"), 7), 7);  // not a number
  // Keys come back in file order with their own spelling, and duplicates are listed too: three
  // lines give three names.
  EXPECT_EQ(ini.readSection(QStringLiteral("sys")),
            (QStringList{QStringLiteral("English"), QStringLiteral("english"), QStringLiteral("Title")}));
}

TEST(IniFile, SectionLinesInFileOrder) {
  IniFile ini;
  // Whole "key=value" lines come back in file order, the ';' comment skipped and both 0103 lines
  // kept, though readString would see only the first.
  ini.setText(QStringLiteral("[V7111]\n01037000=000C59\n; a note\n0103=3000000159\n0103=8000000166\n[Other]\nx=1\n"));
  EXPECT_EQ(ini.readSectionValues(QStringLiteral("v7111")),
            (QStringList{QStringLiteral("01037000=000C59"), QStringLiteral("0103=3000000159"),
                         QStringLiteral("0103=8000000166")}));
  EXPECT_TRUE(ini.readSectionValues(QStringLiteral("None")).isEmpty());
}

TEST(IniFile, WritingKeepsEveryOtherLineAsItWas) {
  IniFile ini;
  const QString original = QStringLiteral(
      "; installation of line 3\r\n[SYS]\r\nEnglish = 0\r\nUnknownKey =  keep  me "
      "\r\n\r\n[Device]\r\nCOM=COM2\r\nCOM=COM9\r\n");
  ini.setText(original);
  // The matched line is rewritten as "English=1" without its spaces, while the neighbouring
  // UnknownKey line keeps its spaces and trailing blank.
  ini.writeString(QStringLiteral("sys"), QStringLiteral("ENGLISH"), QStringLiteral("1"));
  // A new key goes after the last line of its section, before the blank line that separates
  // sections, and ends with the file's CRLF.
  ini.writeInt(QStringLiteral("SYS"), QStringLiteral("TreeWidth"), 150);  // new key: end of its section
  // Only the first COM line changes; COM=COM9 stays as it was.
  ini.writeString(QStringLiteral("Device"), QStringLiteral("COM"), QStringLiteral("/dev/ttyUSB0"));
  // A missing section is appended at the end of the text, and true is written as 1.
  ini.writeBool(QStringLiteral("CHART"), QStringLiteral("OsciCB_CH1"), true);  // new section at the end
  EXPECT_TRUE(ini.modified());
  EXPECT_EQ(
      ini.text(),
      QStringLiteral("; installation of line 3\r\n[SYS]\r\nEnglish=1\r\nUnknownKey =  keep  me \r\n"
                     "TreeWidth=150\r\n\r\n[Device]\r\nCOM=/dev/ttyUSB0\r\nCOM=COM9\r\n[CHART]\r\nOsciCB_CH1=1\r\n"));
}

TEST(IniFile, UnchangedValueIsNoChange) {
  IniFile ini;
  ini.setText(QStringLiteral("[SYS]\nMaxLen=12\n"));
  // Writing 12 over a stored 12 is not counted as a change.
  ini.writeInt(QStringLiteral("SYS"), QStringLiteral("MaxLen"), 12);
  EXPECT_FALSE(ini.modified());
}

// A removed key takes its one line with it: the first of duplicates (the
// one read), matched ignoring case; every other line stays as it was.
TEST(IniFile, RemovingAKeyTakesOnlyItsFirstLine) {
  IniFile ini;
  ini.setText(
      QStringLiteral("[DevType]\r\nV7111 变频器=V7111\r\n; pumps\r\nZX200 泵=ZX200\r\nzx200 泵=ZX300\r\n"
                     "[Other]\r\nZX200 泵=keep\r\n"));
  // A key that is not found returns false and leaves modified() false.
  EXPECT_FALSE(ini.removeKey(QStringLiteral("DevType"), QStringLiteral("none")));
  EXPECT_FALSE(ini.modified());
  // "zx200 泵" differs from the key only in ASCII letter case, so it is a duplicate. Only the first
  // line goes, and the same key under [Other] stays.
  EXPECT_TRUE(ini.removeKey(QStringLiteral("devtype"), QStringLiteral("ZX200 泵")));
  EXPECT_TRUE(ini.modified());
  EXPECT_EQ(ini.text(), QStringLiteral("[DevType]\r\nV7111 变频器=V7111\r\n; pumps\r\nzx200 泵=ZX300\r\n"
                                       "[Other]\r\nZX200 泵=keep\r\n"));
  // With the first line gone, the former duplicate is now the one read.
  EXPECT_EQ(ini.readString(QStringLiteral("DevType"), QStringLiteral("ZX200 泵")), QStringLiteral("ZX300"));
}

// Each test gets a new temporary directory, and path() names a file in it that exists only once a
// test writes it.
class IniOnDisk : public ::testing::Test {
 protected:
  QString path() const { return dir.filePath(QStringLiteral("SysSet.dll")); }
  QTemporaryDir dir;
};

TEST_F(IniOnDisk, MissingFileIsEmptyAndCreatedBySave) {
  IniFile ini(path());
  // A missing file loads as empty text, and the load is not counted as a failure.
  ASSERT_TRUE(ini.load());
  EXPECT_FALSE(ini.hasSection(QStringLiteral("SYS")));
  ini.writeString(QStringLiteral("SYS"), QStringLiteral("FunPrefix"), QStringLiteral("P"));
  ASSERT_TRUE(ini.save());
  // A file made from scratch uses CRLF line ends.
  EXPECT_EQ(readBytes(path()), QByteArray("[SYS]\r\nFunPrefix=P\r\n"));
}

namespace {

// Chinese texts as bytes, spelled out so that the expectations do not depend
// on the encoder under test.
const QByteArray kNewNameGb("\xD0\xC2\xC3\xFB\xB3\xC6");                           // 新名称, GB18030
const QByteArray kChineseGb("\xD6\xD0\xCE\xC4\xBC\xE0\xBF\xD8");                   // 中文监控, GB18030
const QByteArray kRemoteUtf8("\xE8\xBF\x9C\xE7\xA8\x8B\xE7\x9B\x91\xE6\x8E\xA7");  // 远程监控, UTF-8

}  // namespace

TEST_F(IniOnDisk, Gb18030FileIsReadAsGb18030) {
  // As older Windows installations wrote it.
  writeBytes(path(), "[SYS]\r\nCompany=" + kChineseGb + "\r\nEnglish=0\r\n");
  // The Company value holds the kChineseGb bytes, so the file is detected as GB18030 and the value
  // is decoded that way.
  IniFile ini(path());
  ASSERT_TRUE(ini.load());
  EXPECT_EQ(ini.sourceEncoding(), QStringLiteral("GB18030"));
  EXPECT_EQ(ini.readString(QStringLiteral("SYS"), QStringLiteral("Company")), QStringLiteral("中文监控"));
}

// Saving writes back the bytes that were read, line ends and byte-order mark
// included; only the lines written are new, in the file's own encoding.
TEST_F(IniOnDisk, SavingKeepsTheFilesBytesButTheLinesWritten) {
  struct Write {
    const char* section;
    const char* key;
    QString value;
  };
  struct Case {
    const char* what;
    QByteArray original;
    std::vector<Write> writes;
    QByteArray expected;
    const char* encoding;
  };
  // The expected bytes show the rules. A stray byte makes the whole file GB18030, so the new value
  // is written in GB18030 beside unchanged UTF-8 bytes. New lines copy the most common line end,
  // here LF. A missing final line end is added before an appended key. A lone CR at the end
  // becomes CRLF.
  const Case cases[] = {
      {"UTF-8 with one stray Latin-1 byte",
       "[SYS]\r\nCompany=" + kRemoteUtf8 + "\r\nNote=caf\xE9\r\nSerialBut=old\r\n",
       {{"SYS", "SerialBut", QStringLiteral("新名称")}},
       "[SYS]\r\nCompany=" + kRemoteUtf8 + "\r\nNote=caf\xE9\r\nSerialBut=" + kNewNameGb + "\r\n",
       "GB18030"},
      {"GB18030",
       "[SYS]\r\nCompany=" + kChineseGb + "\r\nEnglish=0\r\n",
       {{"SYS", "English", QStringLiteral("1")}, {"LayOut", "SerialBut", QStringLiteral("新名称")}},
       "[SYS]\r\nCompany=" + kChineseGb + "\r\nEnglish=1\r\n[LayOut]\r\nSerialBut=" + kNewNameGb + "\r\n",
       "GB18030"},
      {"mixed line ends, mostly LF, no final line end",
       "[SYS]\nA=1\r\nB=2\n[Device]\nCOM=COM2",
       {{"SYS", "A", QStringLiteral("5")},
        {"SYS", "C", QStringLiteral("4")},
        {"Device", "BandRate", QStringLiteral("9600")}},
       "[SYS]\nA=5\r\nB=2\nC=4\n[Device]\nCOM=COM2\nBandRate=9600\n",
       "UTF-8"},
      {"last line ended by a lone CR",
       "[Device]\r\nCOM=COM2\r",
       {{"Device", "BandRate", QStringLiteral("9600")}},
       "[Device]\r\nCOM=COM2\r\nBandRate=9600\r\n",
       "UTF-8"},
      {"byte-order mark",
       "\xEF\xBB\xBF[SYS]\r\nCompany=" + kRemoteUtf8 + "\r\nMaxLen=12\r\n",
       {{"SYS", "MaxLen", QStringLiteral("10")}},
       "\xEF\xBB\xBF[SYS]\r\nCompany=" + kRemoteUtf8 + "\r\nMaxLen=10\r\n",
       "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path(), c.original);
    // A first load and save with no writes must reproduce the original bytes exactly, before any
    // write is tried.
    IniFile untouched(path());
    ASSERT_TRUE(untouched.load());
    EXPECT_EQ(untouched.sourceEncoding(), QLatin1String(c.encoding));
    ASSERT_TRUE(untouched.save());
    EXPECT_EQ(readBytes(path()), c.original);

    // A separate object loads the file again and applies the writes in order.
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    for (const Write& w : c.writes) ini.writeString(QLatin1String(w.section), QLatin1String(w.key), w.value);
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readBytes(path()), c.expected);

    // A third load checks that the written bytes keep the same detected encoding and that each
    // value reads back as written.
    IniFile again(path());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.sourceEncoding(), QLatin1String(c.encoding));
    for (const Write& w : c.writes)
      EXPECT_EQ(again.readString(QLatin1String(w.section), QLatin1String(w.key)), w.value) << w.key;
  }
}

TEST_F(IniOnDisk, Utf8WithOrWithoutByteOrderMark) {
  writeBytes(path(), QByteArray("\xEF\xBB\xBF[SYS]\nCompany=") + QStringLiteral("远程监控").toUtf8() + "\n");
  IniFile ini(path());
  ASSERT_TRUE(ini.load());
  EXPECT_EQ(ini.sourceEncoding(), QStringLiteral("UTF-8"));
  EXPECT_EQ(ini.readString(QStringLiteral("SYS"), QStringLiteral("Company")), QStringLiteral("远程监控"));
  ini.writeInt(QStringLiteral("SYS"), QStringLiteral("MaxLen"), 10);
  ASSERT_TRUE(ini.save());
  // The file's UTF-8 byte-order mark is kept when the file is saved with a new key.
  EXPECT_TRUE(readBytes(path()).startsWith("\xEF\xBB\xBF[SYS]"));  // the mark stays
}

TEST_F(IniOnDisk, FailedSaveLeavesTheOldFile) {
  writeBytes(path(), QByteArray("[SYS]\r\nEnglish=0\r\n"));
  // This object is never loaded; its path lies in folders that do not exist, so save cannot create
  // the file.
  IniFile ini(dir.filePath(QStringLiteral("no/such/folder/SysSet.dll")));
  ini.writeBool(QStringLiteral("SYS"), QStringLiteral("English"), true);
  QString error;
  EXPECT_FALSE(ini.save(&error));
  EXPECT_FALSE(error.isEmpty());
  // The file at path() keeps its old bytes.
  EXPECT_EQ(readBytes(path()), QByteArray("[SYS]\r\nEnglish=0\r\n"));
}

// A settings or parameter file far beyond any installation's is refused
// before it is read; the program then keeps it as it is.
TEST_F(IniOnDisk, AFileFarBeyondAnySettingsIsNotRead) {
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[SYS]\r\n");
    // 100 << 20 is 104857600 bytes, which the message gives as 100.0 MB against a 16.0 MB limit.
    ASSERT_TRUE(f.resize(qint64(100) << 20));  // sparse
  }
  IniFile ini(path());
  QString error;
  EXPECT_FALSE(ini.load(&error, false));
  EXPECT_EQ(error, QStringLiteral("无法读取 %1：文件大小 100.0 MB，超过此类文件的上限 16.0 MB，未读取").arg(path()));
  // The refused file is not parsed, so even its leading [SYS] is not seen.
  EXPECT_FALSE(ini.hasSection(QStringLiteral("SYS")));
}
