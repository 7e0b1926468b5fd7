// Desktop labels without their widgets: the unit behind a value, what a
// dynamic label shows for a drive's values, the label file written and read
// back (and broken files), and the checks of the labels dialog's fields.
#include "desktop/Labels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/MessageList.h"
#include "link/ValueFormat.h"
#include "support/full_disk.h"
#include "support/link_internals.h"

using namespace kelvara;

namespace {

// Builds a fixed text with only the drawing fields set and the tag left at its default. These
// tests rely on that default to mark a static label: DynamicLabelValue returns nothing for it, and
// FieldsOfLabel gives it an empty register.
LabelRecord staticLabel(const QString& text, int left, int top, int32_t color, int size, bool bold) {
  LabelRecord r;
  r.text = text;
  r.left = left;
  r.top = top;
  r.color = color;
  r.size = size;
  r.bold = bold;
  return r;
}

// Builds a dynamic label whose tag packs station, format and register. The dialog cases below show
// the packing: station 1, format 2 and register 4097 give 0x01021001, so the station is the top
// byte, the format the next byte and the register the low 16 bits.
LabelRecord dynamicLabel(uint8_t station, uint8_t format, uint16_t reg, const QString& name) {
  LabelRecord r;
  r.tag = DynamicLabelTag(station, format, reg);
  r.name = name;
  return r;
}

// Gives each test its own temporary folder. path() names a file in it, by default the label file's
// usual name, and write() and read() put or fetch raw bytes so that exact file contents can be
// compared.
class LabelFiles : public ::testing::Test {
 protected:
  QString path(const char* name = "DisplayLab.dll") const { return dir.filePath(QString::fromLatin1(name)); }
  void write(const QByteArray& bytes) {
    QFile f(path());
    // An ASSERT inside a void helper only returns from write(); the calling test runs on, so a
    // failed write also shows up as a later mismatch.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

}  // namespace

// UnitSuffix takes the text before the first blank as the unit and returns it behind one space, or
// an empty text when there is no blank or it comes too late. A blank at index 3 still counts ("kWh
// energy"), but one at index 4 does not ("kPa1 pressure", "Hz空格 after"). A leading blank yields
// just " ".
TEST(UnitSuffix, TheUnitIsWhatStandsBeforeAnEarlyBlank) {
  const std::pair<const char*, const char*> cases[] = {{"Hz output", " Hz"},   {"A", ""},
                                                       {"kWh energy", " kWh"}, {"rpm  speed", " rpm"},
                                                       {"kPa1 pressure", ""},  {"output Hz", ""},
                                                       {" leading", " "},      {"", ""},
                                                       {"Hz空格 after", ""},   {"转速 rpm", " 转速"},
                                                       {"Hzoutput", ""},       {"abcdef remark", ""}};
  for (auto [name, suffix] : cases) EXPECT_EQ(UnitSuffix(QString::fromUtf8(name)), QString::fromUtf8(suffix)) << name;
}

// Sets up one drive at station "01" on a fresh link. Both the link's counter and the drive's last
// receive start at 100, so a value stamped at 100 is current at the default now of 100.
class LabelValues : public ::testing::Test {
 protected:
  LabelValues() : drive(comm, QStringLiteral("D"), QStringLiteral("01")) {
    // Reaches into the CommLayer to set the counter that the staleness cases below move along with
    // their now argument.
    test::LinkInternals::counters(comm).second = 100;
    drive.setLastReceive(100);
  }
  // Every lookup passes 3 as the last argument. In the cases below, a drive last heard at 100 is
  // current at 103 and stale at 104, so a value stays fresh while now minus the last receive is at
  // most 3.
  std::optional<LabelValue> value(const LabelRecord& r, uint16_t now = 100) {
    return DynamicLabelValue(drive, r, now, 3);
  }
  CommLayer comm;
  TDeviceClass drive;
};

TEST_F(LabelValues, ShowsTheRegistersValueByFormatWithItsUnit) {
  drive.updateVL(0x1001, 5000, 100);
  drive.updateVL(0x7004, 0xFFF6, 100);  // -10 as a signed value
  // Each row is format, register, name and expected text. For the same raw 5000, format 2 gives
  // two decimals (50.00), 0 the raw number, 1 one decimal, and 72 "H." plus uppercase hex
  // (0x1388). Format 91 reads the word as signed before one decimal (0xFFF6 → -10 → -1.0). The
  // unit comes from the name, so an empty name gives none.
  const std::tuple<uint8_t, uint16_t, const char*, const char*> cases[] = {
      {2, 0x1001, "Hz output", "50.00 Hz"}, {0, 0x1001, "rpm", "5000"},  {1, 0x1001, "V  bus", "500.0 V"},
      {91, 0x7004, "A signed", "-1.0 A"},   {72, 0x1001, "x", "H.1388"}, {2, 0x1001, "", "50.00"}};
  for (auto [format, reg, name, text] : cases) {
    const auto v = value(dynamicLabel(1, format, reg, QString::fromUtf8(name)));
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(v->text, QString::fromUtf8(text)) << name;
    EXPECT_FALSE(v->stale) << name;
  }
}

// A register the drive has no entry for gives nothing at all rather than a placeholder. A static
// label also gets nothing, even after an unrelated register (0xFFFF) was stored.
TEST_F(LabelValues, LeavesLabelsAloneWithoutTheRegister) {
  EXPECT_FALSE(value(dynamicLabel(1, 2, 0x1234, QStringLiteral("Hz x"))));
  drive.updateVL(0xFFFF, 1, 100);
  EXPECT_FALSE(value(staticLabel(QStringLiteral("text"), 0, 0, 0, 12, false)));
}

TEST_F(LabelValues, AValueNeverReadOrNoLongerComingIsStale) {
  drive.updateVL(0x1001, 5000, 100);
  // With the drive last heard at 100, now 103 is within the 3 passed by value(), and now 104 is
  // one past it.
  EXPECT_FALSE(value(dynamicLabel(1, 2, 0x1001, QStringLiteral("Hz x")), 103)->stale);
  const auto late = value(dynamicLabel(1, 2, 0x1001, QStringLiteral("Hz x")), 104);
  EXPECT_TRUE(late->stale);
  EXPECT_EQ(late->text, QStringLiteral("50.00 Hz"));  // the last value, marked
  // kNoValue marks a register whose value was never read: the label shows "-.-" with the name's
  // unit and counts as stale.
  drive.updateVL(0x1002, kNoValue, 100);
  const auto never = value(dynamicLabel(1, 2, 0x1002, QStringLiteral("Hz x")));
  EXPECT_EQ(never->text, QStringLiteral("-.- Hz"));
  EXPECT_TRUE(never->stale);
  // Across the second counter's wrap.
  drive.updateVL(0x1003, 7, 65535);
  drive.setLastReceive(65535);
  test::LinkInternals::counters(comm).second = 1;
  EXPECT_FALSE(value(dynamicLabel(1, 0, 0x1003, QStringLiteral("x")), 1)->stale);
  // Requests that time out stamp their registers too: the drive's silence
  // is what tells.
  drive.updateVL(0x1003, 7, 5);
  test::LinkInternals::counters(comm).second = 5;
  EXPECT_TRUE(value(dynamicLabel(1, 0, 0x1003, QStringLiteral("x")), 5)->stale);
}

TEST_F(LabelValues, AThirtyTwoBitFormatJoinsTheHighWord) {
  drive.updateVL(0x2010, 0x86A0, 100);  // 100000: low word first
  drive.updateVL(0x2011, 0x0001, 100);
  // Format 52 joins register 0x2011 as the high word: 1·65536 + 0x86A0 = 100000, shown with two
  // decimals as 1000.00.
  EXPECT_EQ(value(dynamicLabel(1, 52, 0x2010, QStringLiteral("kWh x")))->text, QStringLiteral("1000.00 kWh"));
  drive.updateVL(0x2010, 1, 100);
  drive.updateVL(0x2011, 2, 100);
  // Format 50 joins the same way without decimals: 2·65536 + 1 = 131073.
  EXPECT_EQ(value(dynamicLabel(1, 50, 0x2010, QStringLiteral("x")))->text, QStringLiteral("131073"));
  // Either word not read yet, or no high word at all: the value is not known.
  drive.updateVL(0x2011, kNoValue, 100);
  EXPECT_EQ(value(dynamicLabel(1, 50, 0x2010, QStringLiteral("x")))->text, QStringLiteral("-.-"));
  // Register 0x2021 was never stored, so the high word is missing and the value is unknown as well
  // as stale.
  drive.updateVL(0x2020, 5, 100);
  const auto half = value(dynamicLabel(1, 50, 0x2020, QStringLiteral("x")));
  EXPECT_EQ(half->text, QStringLiteral("-.-"));
  EXPECT_TRUE(half->stale);
}

TEST(LabelText, BeforeTheFirstAnswerNoValueIsShown) {
  // NoValueLabelText gives the same placeholder a never-read register shows, built from the name's
  // unit alone, so a label can be drawn before any answer arrives.
  EXPECT_EQ(NoValueLabelText(dynamicLabel(1, 2, 0x1001, QStringLiteral("Hz output"))), QStringLiteral("-.- Hz"));
  EXPECT_EQ(NoValueLabelText(dynamicLabel(1, 2, 0x1001, QStringLiteral("output"))), QStringLiteral("-.-"));
}

// Labels are written, read back and compared whole with ==, so any field lost or altered on the
// way fails. The static text holds a quote, a backslash and non-Latin characters to exercise
// escaping. Format 255 is the largest a byte allows.
TEST_F(LabelFiles, WrittenAndReadBackWhole) {
  LabelLists lists;
  lists.statics.push_back(staticLabel(QStringLiteral("1号泵房 \"A\"\\"), 10, 20, 0x0000FF, 14, true));
  lists.statics.push_back(staticLabel(QStringLiteral("plain"), 0, 0, -16777201, 9, false));  // a system colour
  lists.dynamics.push_back(dynamicLabel(1, 2, 0x1001, QStringLiteral("Hz 输出频率")));
  lists.dynamics.back().left = 300;
  lists.dynamics.back().top = 40;
  lists.dynamics.back().color = 0x00FF00;
  lists.dynamics.back().bold = true;
  lists.dynamics.push_back(dynamicLabel(247, 255, 0xFFFE, QStringLiteral("A")));
  // A fixed text added while the dynamic list was shown comes back static.
  lists.dynamics.push_back(staticLabel(QStringLiteral("moved"), 5, 6, 0, 12, false));
  QString error;
  ASSERT_TRUE(WriteLabelFile(path(), lists, &error)) << error.toStdString();

  // Reading sorts labels by kind, not by the list they were written from. The expected statics are
  // therefore the original ones plus the fixed text that sat at the end of the dynamic list.
  LabelLists back;
  ASSERT_TRUE(ReadLabelFile(path(), back, nullptr, &error)) << error.toStdString();
  std::vector<LabelRecord> statics = lists.statics;
  statics.push_back(lists.dynamics.back());
  lists.dynamics.pop_back();
  EXPECT_EQ(back.statics, statics);
  EXPECT_EQ(back.dynamics, lists.dynamics);

  // One line of compact JSON behind a byte-order mark, every value a text.
  const QByteArray bytes = read();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF{\"Devs\":[{"));
  EXPECT_FALSE(bytes.contains('\n'));
  // Static labels are written with Addr 65535, and register 0x1001 appears as its decimal 4097.
  // AddNo carries the station.
  EXPECT_TRUE(bytes.contains("\"Addr\":\"65535\""));
  EXPECT_TRUE(bytes.contains("\"Addr\":\"4097\""));
  EXPECT_TRUE(bytes.contains("\"AddNo\":\"247\""));
  // The negative system colour goes out as a signed decimal text.
  EXPECT_TRUE(bytes.contains("\"Color\":\"-16777201\""));
  EXPECT_TRUE(bytes.contains("\"Styl\":\"1\""));
  EXPECT_FALSE(bytes.contains(":1,")) << "numbers are written as texts";
}

// A file of a one-line installation (written before labels had lines)
// reads and writes back to the same bytes; a label of a further line names
// it after its other keys, and only that label does.
TEST_F(LabelFiles, ALabelOfAFurtherLineNamesItsLineAndOthersStayAsBefore) {
  // A file with one static and one dynamic label, no Line key and keys in alphabetical order.
  // "Addr":"28672" is register 0x7000, and "dot" holds the format.
  const QByteArray old =
      "\xEF\xBB\xBF{\"Devs\":[{\"Addr\":\"65535\",\"Color\":\"255\",\"Left\":\"7\",\"Size\":\"10\",\"Styl\":\"1\","
      "\"Top\":\"8\",\"name1\":\"泵房\"},{\"AddNo\":\"1\",\"Addr\":\"28672\",\"Color\":\"0\",\"Left\":\"2\","
      "\"Size\":\"12\",\"Styl\":\"0\",\"Top\":\"1\",\"dot\":\"2\",\"name1\":\"Hz x\"}]}";
  write(old);
  LabelLists lists;
  QString error;
  ASSERT_TRUE(ReadLabelFile(path(), lists, nullptr, &error)) << error.toStdString();
  ASSERT_EQ(lists.dynamics.size(), 1u);
  EXPECT_EQ(lists.dynamics[0].line, 1);
  ASSERT_TRUE(WriteLabelFile(path(), lists, &error)) << error.toStdString();
  // Written back unchanged, the bytes match exactly, so a line-1 label gets no Line key.
  EXPECT_EQ(read(), old);

  // Station 1 on line 2 beside station 1 on line 1: two labels, two drives.
  LabelRecord further = lists.dynamics[0];
  further.line = 2;
  lists.dynamics.push_back(further);
  LabelRecord last = dynamicLabel(247, 50, 0x2010, QStringLiteral("kWh e"));
  last.line = 16;
  lists.dynamics.push_back(last);
  ASSERT_TRUE(WriteLabelFile(path(), lists, &error)) << error.toStdString();
  const QByteArray bytes = read();
  // Dropping the last two bytes of the old file (its closing "]}") leaves the line-1 labels as a
  // prefix; the further-line labels follow them.
  EXPECT_TRUE(bytes.startsWith(old.left(old.size() - 2))) << "the labels of line 1 keep their bytes";
  // Line comes after name1, the last of the other keys, and is written as a bare number, unlike
  // every other value.
  EXPECT_TRUE(bytes.contains(",\"name1\":\"Hz x\",\"Line\":2}")) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains(",\"name1\":\"kWh e\",\"Line\":16}]}")) << bytes.toStdString();
  EXPECT_EQ(bytes.count("\"Line\""), 2);
  LabelLists back;
  ASSERT_TRUE(ReadLabelFile(path(), back, nullptr, &error)) << error.toStdString();
  EXPECT_EQ(back.statics, lists.statics);
  EXPECT_EQ(back.dynamics, lists.dynamics);
}

// Line accepts a JSON number or a numeric text, but only whole values from 1 to 16. Refused are 0,
// 17, -1, 1e9, fractions, null, true, arrays, empty or mixed texts, and 4294967298, which is 2^32
// + 2.
TEST_F(LabelFiles, ALineIsAWholeNumberOfOneToSixteen) {
  const QByteArray keys =
      R"("name1":"Hz x","Addr":"1","dot":"2","AddNo":"3","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0")";
  const QByteArray before = R"({"name1":"ok","Addr":"65535","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0"})";
  struct Case {
    const char* line;
    // Holds the expected line, or 0 when the read must fail; 0 can mark a refusal because 0 is
    // itself refused.
    int read;  // 0: refused
  };
  const Case cases[] = {{"2", 2},   {"\"2\"", 2},  {"16", 16},     {"\"1\"", 1},     {"0", 0},   {"17", 0},
                        {"-1", 0},  {"2.5", 0},    {"\"two\"", 0}, {"null", 0},      {"[2]", 0}, {"\"\"", 0},
                        {"1e9", 0}, {"\"2x\"", 0}, {"true", 0},    {"4294967298", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("{\"Devs\":[" + before + ",{" + keys + ",\"Line\":" + c.line + "}]}");
    LabelLists lists;
    int failedAt = -1;
    QString error;
    const bool ok = ReadLabelFile(path(), lists, &failedAt, &error);
    EXPECT_EQ(ok, c.read != 0) << error.toStdString();
    // The static label before the bad one is kept whether or not the read succeeds.
    EXPECT_EQ(lists.statics.size(), 1u);  // the label before the fault stays
    if (ok) {
      ASSERT_EQ(lists.dynamics.size(), 1u);
      EXPECT_EQ(lists.dynamics[0].line, c.read);
      continue;
    }
    EXPECT_TRUE(lists.dynamics.empty());
    // failedAt is the 0-based index in Devs of the label that stopped the read; the static label
    // ahead of it is index 0.
    EXPECT_EQ(failedAt, 1);
    EXPECT_TRUE(error.contains(QStringLiteral("\"Line\""))) << error.toStdString();
  }
  // A broken line keeps the file as it is, like any other broken key.
  const QByteArray broken = "{\"Devs\":[" + before + ",{" + keys + ",\"Line\":0}]}";
  write(broken);
  // LabelFile wraps the read with a message list and records whether the file was read whole.
  // save() then refuses to overwrite a file that was not, returning false and leaving its bytes as
  // they were.
  LabelFile file(path());
  MessageList messages;
  LabelLists lists = file.load(messages);
  EXPECT_FALSE(file.readWhole());
  // The message name carries the failing label's index after "GetJSON=", here 1.
  EXPECT_EQ(messages.GetMessage(0)->sName, QStringLiteral("GetJSON=1"));
  EXPECT_FALSE(file.save(lists, messages));
  EXPECT_EQ(read(), broken);
}

TEST_F(LabelFiles, ReadsNumbersEscapesAndFilesWithoutAMark) {
  write(R"({"Devs":[{"name1":"\u6cf5 A","Addr":65535,"Left":7,"Top":"8","Color":255,"Size":"10","Styl":1},)"
        R"({"Styl":"0","Size":12,"Color":"0","Top":1,"Left":2,"AddNo":3,"Addr":"28672","dot":"2","name1":"Hz x"}]})");
  LabelLists lists;
  QString error;
  ASSERT_TRUE(ReadLabelFile(path(), lists, nullptr, &error)) << error.toStdString();
  ASSERT_EQ(lists.statics.size(), 1u);
  EXPECT_EQ(lists.statics[0].text, QStringLiteral("泵 A"));
  EXPECT_EQ(lists.statics[0].left, 7);
  EXPECT_EQ(lists.statics[0].top, 8);
  EXPECT_EQ(lists.statics[0].color, 255);
  EXPECT_TRUE(lists.statics[0].bold);
  ASSERT_EQ(lists.dynamics.size(), 1u);
  EXPECT_EQ(lists.dynamics[0].station(), 3);
  EXPECT_EQ(lists.dynamics[0].format(), 2);
  EXPECT_EQ(lists.dynamics[0].reg(), 0x7000);
  EXPECT_EQ(lists.dynamics[0].name, QStringLiteral("Hz x"));
  // Styl "0" reads as not bold, just as the number 1 in the static label reads as bold.
  EXPECT_FALSE(lists.dynamics[0].bold);
}

// Each broken file gives false, the 0-based index of the failing label, the labels read before it,
// and an error naming the file and the reason. File-level faults (not JSON, no Devs) report index
// 0 and keep nothing.
TEST_F(LabelFiles, ABrokenFileKeepsTheLabelsBeforeTheFault) {
  const QByteArray first = R"({"name1":"ok","Addr":"65535","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0"})";
  const QByteArray dynamicKeys =
      R"("name1":"Hz x","Addr":"1","dot":"2","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0")";
  struct Case {
    const char* what;
    QByteArray bytes;
    int failedAt;
    size_t kept;
    const char* reason;
  };
  // The size case fails at index 2 after two good copies, so both are kept. Size 0 is refused
  // though it is a number, as are register 70000 (beyond 16 bits) and station 256 (beyond a byte).
  const Case cases[] = {
      {"not JSON", "{\"Devs\":[", 0, 0, "not valid JSON"},
      {"no Devs", "{\"Labels\":[]}", 0, 0, "no \"Devs\""},
      {"second lacks AddNo", "{\"Devs\":[" + first + ",{" + dynamicKeys + "}]}", 1, 1, "no \"AddNo\""},
      {"size not a number",
       "{\"Devs\":[" + first + "," + first + "," + QByteArray(first).replace("\"12\"", "\"big\"") + "]}", 2, 2,
       "\"Size\" is not a number"},
      {"size 0", "{\"Devs\":[" + QByteArray(first).replace("\"12\"", "\"0\"") + "]}", 0, 0, "\"Size\""},
      {"register beyond 16 bits", "{\"Devs\":[" + QByteArray(first).replace("65535", "70000") + "]}", 0, 0, "\"Addr\""},
      {"station beyond a byte", "{\"Devs\":[{" + dynamicKeys + ",\"AddNo\":\"256\"}]}", 0, 0, "\"AddNo\""},
      {"name not a text", "{\"Devs\":[" + first + ",{\"name1\":5}]}", 1, 1, "\"name1\""},
      {"element not an object", "{\"Devs\":[" + first + ",7]}", 1, 1, "not an object"},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    LabelLists lists;
    int failedAt = -1;
    QString error;
    EXPECT_FALSE(ReadLabelFile(path(), lists, &failedAt, &error)) << c.what;
    EXPECT_EQ(failedAt, c.failedAt) << c.what;
    EXPECT_EQ(lists.statics.size() + lists.dynamics.size(), c.kept) << c.what;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << error.toStdString();
    EXPECT_TRUE(error.contains(path())) << c.what;
  }
}

// load() itself never fails. A missing file gives empty lists and one permanent "GetJSON=0"
// message naming the path. A broken file gives what came before and "GetJSON=" with the failing
// index.
TEST_F(LabelFiles, LoadingTellsWhichLabelFailedInTheMessageList) {
  MessageList messages;
  LabelLists lists = LabelFile(path()).load(messages);  // no file yet
  EXPECT_TRUE(lists.statics.empty() && lists.dynamics.empty());
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.GetMessage(0)->sName, QStringLiteral("GetJSON=0"));
  EXPECT_TRUE(messages.GetMessage(0)->sInfo.contains(path()));
  EXPECT_EQ(messages.GetMessage(0)->bType, kShowPermanent);
  EXPECT_EQ(messages.GetMessage(0)->bFault, 0);

  write(R"({"Devs":[{"name1":"ok","Addr":"65535","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0"},)"
        R"({"name1":"Hz x","Addr":"1","dot":"2","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0"}]})");
  MessageList second;
  lists = LabelFile(path()).load(second);
  EXPECT_EQ(lists.statics.size(), 1u);
  EXPECT_TRUE(lists.dynamics.empty());
  ASSERT_EQ(second.Count(), 1);
  EXPECT_EQ(second.GetMessage(0)->sName, QStringLiteral("GetJSON=1"));
}

// A folder at the file's path makes the write fail. The error starts with "cannot write" and the
// path, the same text goes into a permanent SaveJSON message, and the folder stays in place.
TEST_F(LabelFiles, AFailedSaveIsTold) {
  LabelLists lists;
  lists.statics.push_back(staticLabel(QStringLiteral("kept"), 1, 2, 0, 12, false));
  // A folder stands where the file would go.
  QDir(dir.path()).mkdir(QStringLiteral("blocked.dll"));
  MessageList messages;
  QString error;
  EXPECT_FALSE(LabelFile(path("blocked.dll")).save(lists, messages, &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write ") + path("blocked.dll"))) << error.toStdString();
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.GetMessage(0)->sName, QStringLiteral("SaveJSON"));
  EXPECT_EQ(messages.GetMessage(0)->sInfo, error);
  EXPECT_EQ(messages.GetMessage(0)->bType, kShowPermanent);
  EXPECT_TRUE(QFileInfo(path("blocked.dll")).isDir());
}

// One bad label loses every label after it at the next save unless a file
// that was not read whole is kept as it is; the close says so.
TEST_F(LabelFiles, AFileNotReadWholeIsNotWrittenOver) {
  const QByteArray good = R"({"name1":"ok","Addr":"65535","Left":"1","Top":"1","Color":"0","Size":"12","Styl":"0"})";
  struct Case {
    const char* what;
    QByteArray content;  // empty: no file
    bool written;
  };
  const Case cases[] = {
      {"second label broken", "{\"Devs\":[" + good + ",{\"name1\":5}," + good + "]}", false},
      {"cut off", "{\"Devs\":[" + good + "," + good.left(20), false},
      {"no file yet: created", {}, true},
      {"whole", "{\"Devs\":[" + good + "]}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path());
    // The missing-file case has empty content, so nothing is written and the file removed above
    // stays absent.
    if (!c.content.isEmpty()) write(c.content);
    LabelFile file(path());
    MessageList messages;
    LabelLists lists = file.load(messages);
    EXPECT_EQ(file.readWhole(), c.written);
    lists.statics.push_back(staticLabel(QStringLiteral("added"), 5, 5, 0, 12, false));
    QString error;
    EXPECT_EQ(file.save(lists, messages, &error), c.written);
    if (c.written) {
      EXPECT_TRUE(read().contains("\"added\""));
      continue;
    }
    EXPECT_EQ(read(), c.content);
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write ") + path() + QStringLiteral(": it was not read whole")))
        << error.toStdString();
    // The refusal is the newest message, after the load's own GetJSON message.
    EXPECT_EQ(messages.GetMessage(messages.Count() - 1)->sName, QStringLiteral("SaveJSON"));
  }
}

// On a full disk the save fails with the helper's expected text for each language. The old file
// keeps its bytes, and no other entry appears beside it.
TEST_F(LabelFiles, AFullDiskKeepsTheOldFileAndSaysWhy) {
  test::FullDisk disk;
  const QByteArray old = "\xEF\xBB\xBF{\"Devs\":[]}";
  ASSERT_TRUE(disk.put(QStringLiteral("DisplayLab.dll"), old));
  const QString file = disk.path(QStringLiteral("DisplayLab.dll"));
  LabelLists lists;
  lists.statics.push_back(staticLabel(QStringLiteral("泵房"), 1, 2, 0, 12, false));
  disk.fill();
  // english picks the language of the error text; both languages meet the same full disk.
  for (const bool english : {true, false}) {
    MessageList messages;
    QString error;
    EXPECT_FALSE(LabelFile(file, english).save(lists, messages, &error));
    EXPECT_EQ(error, disk.cannotWrite(file, english));
    EXPECT_EQ(disk.read(QStringLiteral("DisplayLab.dll")), old);
    EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("DisplayLab.dll")});
  }
}

// In Chinese mode the reasons are Chinese too, not an English reason after a
// Chinese prefix.
TEST_F(LabelFiles, ReasonsInTheProgramsLanguage) {
  struct Case {
    QByteArray content;  // empty: no file
    QString chinese;
  };
  // Each case is file content and the Chinese error expected for it, with %1 filled in by the
  // path. The JSON case reports offset 9, the length of its content, where the text ends.
  const Case cases[] = {
      {{}, QStringLiteral("无法读取 %1：文件或文件夹不存在")},
      {"{\"Devs\":[", QStringLiteral("%1 不是有效的 JSON 文本（偏移 9 处）")},
      {"{\"Labels\":[]}", QStringLiteral("%1 中没有 \"Devs\" 数组")},
      {"{\"Devs\":[7]}", QStringLiteral("%1 中的标签 0 不是 JSON 对象")},
      {R"({"Devs":[{"name1":"x","Addr":"65535","Left":"1","Top":"1","Color":"0","Size":"0","Styl":"0"}]})",
       QStringLiteral("%1 中的标签 0：\"Size\" 不是 1 到 200 之间的整数")},
      {R"({"Devs":[{"name1":"x","Addr":"1","Left":"1","Top":"1","Color":"0","Size":"9","Styl":"0","dot":"1"}]})",
       QStringLiteral("%1 中的标签 0 缺少 \"AddNo\"")},
  };
  for (const Case& c : cases) {
    QFile::remove(path());
    if (!c.content.isEmpty()) write(c.content);
    LabelLists lists;
    QString error;
    // The last argument false selects Chinese texts.
    EXPECT_FALSE(ReadLabelFile(path(), lists, nullptr, &error, false));
    EXPECT_EQ(error.toStdString(), c.chinese.arg(path()).toStdString());
  }
}

// LabelFromFields checks the dialog's text fields and builds a record, or returns nothing. With
// static ticked the result is a fixed text. Otherwise an empty register makes a fixed text when
// adding but is refused when updating. A fixed text ignores format and station.
TEST(LabelFields, TheDialogsFieldsMakeALabelOrAreRefused) {
  const auto fields = [](const char* name, const char* reg, const char* format = "2", const char* station = "1") {
    LabelFields f;
    f.name = QString::fromUtf8(name);
    f.left = QStringLiteral("200");
    f.top = QStringLiteral("120");
    f.size = QStringLiteral("12");
    f.reg = QString::fromUtf8(reg);
    f.format = QString::fromUtf8(format);
    f.station = QString::fromUtf8(station);
    // Colour and bold pass through unchanged in every accepted case.
    f.color = 0x123456;
    f.bold = true;
    return f;
  };
  struct Case {
    const char* what;
    LabelFields f;
    bool adding;
    bool staticKind;
    // The tag the record must carry, or none when the fields must be refused.
    std::optional<uint32_t> tag;  // none: refused
  };
  // Copies the fields with one text field replaced, chosen through a pointer to member.
  auto with = [](LabelFields f, QString LabelFields::*field, const char* text) {
    f.*field = QString::fromUtf8(text);
    return f;
  };
  // Station 247 (0xF7), format 0 and register 28672 (0x7000) pack to 0xF7007000. The register must
  // be decimal and below 65535, the format at most 255 and the station 1 to 255. Left "12a", top
  // "-5" and sizes 0 or 201 are refused.
  const Case cases[] = {
      {"add without register: static", fields("泵房", ""), true, false, kStaticLabelTag},
      {"add with register: dynamic", fields("Hz x", "4097"), true, false, 0x01021001},
      {"add, static ticked, register left in the field", fields("Hz x", "4097"), true, true, kStaticLabelTag},
      {"update, static ticked", fields("text", "4097"), false, true, kStaticLabelTag},
      {"update, dynamic ticked", fields("Hz x", "28672", "0", "247"), false, false, 0xF7007000},
      {"update dynamic without register", fields("Hz x", ""), false, false, std::nullopt},
      {"empty name", fields("", ""), true, false, std::nullopt},
      {"register in hex", fields("Hz x", "0x10"), true, false, std::nullopt},
      {"register 65535", fields("Hz x", "65535"), true, false, std::nullopt},
      {"register beyond 16 bits", fields("Hz x", "65536"), true, false, std::nullopt},
      {"format beyond a byte", fields("Hz x", "1", "256"), true, false, std::nullopt},
      {"station 0", fields("Hz x", "1", "2", "0"), true, false, std::nullopt},
      {"station beyond a byte", fields("Hz x", "1", "2", "256"), true, false, std::nullopt},
      {"left not a number", with(fields("t", ""), &LabelFields::left, "12a"), true, false, std::nullopt},
      {"top negative", with(fields("t", ""), &LabelFields::top, "-5"), true, false, std::nullopt},
      {"size 0", with(fields("t", ""), &LabelFields::size, "0"), true, false, std::nullopt},
      {"size 201", with(fields("t", ""), &LabelFields::size, "201"), true, false, std::nullopt},
      {"static ignores a bad station", fields("t", "", "x", "y"), true, false, kStaticLabelTag},
  };
  for (const Case& c : cases) {
    const auto r = LabelFromFields(c.f, c.adding, c.staticKind);
    ASSERT_EQ(r.has_value(), c.tag.has_value()) << c.what;
    if (!r) continue;
    EXPECT_EQ(r->tag, *c.tag) << c.what;
    // A fixed text takes the name field as its text; a dynamic label takes it as its name.
    EXPECT_EQ(r->isStatic() ? r->text : r->name, c.f.name) << c.what;
    EXPECT_EQ(r->left, 200) << c.what;
    EXPECT_EQ(r->top, 120) << c.what;
    EXPECT_EQ(r->size, 12) << c.what;
    EXPECT_EQ(r->color, 0x123456) << c.what;
    EXPECT_TRUE(r->bold) << c.what;
  }
}

// The line box's choice goes into a dynamic label; a fixed text has none.
TEST(LabelFields, TheLineGoesWithTheStation) {
  LabelFields f;
  f.name = QStringLiteral("Hz x");
  f.left = f.top = f.size = QStringLiteral("12");
  f.reg = QStringLiteral("28672");
  f.format = QStringLiteral("2");
  f.station = QStringLiteral("1");
  const std::tuple<int, bool, std::optional<int>> cases[] = {
      {1, false, 1}, {2, false, 2}, {16, false, 16}, {0, false, std::nullopt}, {17, false, std::nullopt},
      {2, true, 1},  {17, true, 1}};
  for (auto [line, staticKind, made] : cases) {
    f.line = line;
    const auto r = LabelFromFields(f, false, staticKind);
    ASSERT_EQ(r.has_value(), made.has_value()) << line;
    if (!r) continue;
    EXPECT_EQ(r->line, *made) << line;
    if (!staticKind) {
      // FieldsOfLabel gives a dynamic label's line back to the box unchanged.
      EXPECT_EQ(FieldsOfLabel(*r).line, line);
    }
  }
}

// For a dynamic label, FieldsOfLabel is the inverse of LabelFromFields: the register comes back in
// decimal (0x7000 → "28672") and rebuilding gives an equal record. A fixed text gets an empty
// register field, so adding from it makes a fixed text again.
TEST(LabelFields, ALabelFillsTheFieldsItIsMadeFrom) {
  LabelRecord d = dynamicLabel(3, 2, 0x7000, QStringLiteral("Hz x"));
  d.left = 15;
  d.bold = true;
  d.line = 4;
  const LabelFields f = FieldsOfLabel(d);
  EXPECT_EQ(f.line, 4);
  EXPECT_EQ(f.name, QStringLiteral("Hz x"));
  EXPECT_EQ(f.reg, QStringLiteral("28672"));
  EXPECT_EQ(f.format, QStringLiteral("2"));
  EXPECT_EQ(f.station, QStringLiteral("3"));
  EXPECT_EQ(f.left, QStringLiteral("15"));
  EXPECT_EQ(LabelFromFields(f, false, false), d);

  const LabelFields s = FieldsOfLabel(staticLabel(QStringLiteral("泵"), 1, 2, 3, 4, false));
  EXPECT_EQ(s.name, QStringLiteral("泵"));
  EXPECT_EQ(s.reg, QString());
  EXPECT_EQ(LabelFromFields(s, true, false)->text, QStringLiteral("泵"));
}
