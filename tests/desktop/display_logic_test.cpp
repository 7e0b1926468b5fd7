/*
 * These tests drive the desktop panel's logic without any window. FrequencySetter::SetStep takes
 * the typed set point and queues one write on the CommLayer. The register, the unit and whether
 * anything goes out depend on the drive's family, its maximum-frequency word and the
 * frequency-source registers. The tests also cover grid rows loaded from table inf_Grid (with a
 * type fallback and a shared row cache), the maximum frequency taken from the show-read answer,
 * where panels are placed, and the three-second stale check. Each Panel test reads back what
 * SetStep queued through writes(), which also empties the queue.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRect>
#include <QTemporaryDir>
#include <optional>

#include "app/ParamDatabase.h"
#include "desktop/DisplayLogic.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"
#include "support/frames.h"
#include "support/link_internals.h"
#include "support/test_database.h"

using namespace kelvara;
using kelvara::test::hexOf;

namespace {

// Every drive of a test is bound to the fixture's one CommLayer. The one setter is kept across
// calls, so it remembers the last frequency it sent.
class Panel : public ::testing::Test {
 protected:
  // The drive lives in a unique_ptr inside the vector, so the returned reference stays valid when
  // later calls grow the vector.
  TDeviceClass& drive(const char* type, uint16_t maxWord) {
    drives.push_back(std::make_unique<TDeviceClass>(comm, QStringLiteral("D"), QStringLiteral("01")));
    drives.back()->setsType(QString::fromLatin1(type));
    drives.back()->setMaxFrequency(maxWord);
    return *drives.back();
  }
  // The writes queued since the last call, as "register=value".
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    // The value is bytes 4 and 5 read big-endian. For example, 0x01 and 0x75 give 373, printed as
    // "000A=373" for register 0x000A.
    for (const CommandItem& it : comm.queuedCommands())
      out.push_back(QString::asprintf("%04X=%d", it.reg(), it.bytes[4] << 8 | it.bytes[5]).toStdString());
    // Emptying the queue means the next call sees only the writes that come after this one.
    test::LinkInternals::commandQueue(comm).clear();
    return out;
  }
  // Drives are built on comm. Being declared after it, they are destroyed before it.
  CommLayer comm;
  std::vector<std::unique_ptr<TDeviceClass>> drives;
  // This shared setter lets a test check that the same frequency, set a second time, sends
  // nothing.
  FrequencySetter setter;
};

}  // namespace

// Halfway values go to the even neighbour on both signs (2.5→2, 3.5→4, -2.5→-2). Other values go
// to the nearest integer (74.6→75, 372.99999→373, 0.4→0).
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, int64_t> cases[] = {{74.6, 75}, {2.5, 2},         {3.5, 4}, {-2.5, -2},
                                              {-3.5, -4}, {372.99999, 373}, {0.4, 0}};
  for (auto [x, r] : cases) EXPECT_EQ(RoundHalfEven(x), r) << x;
}

// A maximum word of 500 means tenths, so 50.0 Hz. 37.3 Hz becomes 373 at 0x000A. The slider
// position is 37.3/50.0 = 74.6 %, which rounds to 75.
TEST_F(Panel, TenthsChainWithMaximum500) {
  // Digital frequency source: the typed value goes to 0x000A in 0.1 Hz.
  TDeviceClass& d = drive("V7111", 500);
  d.updateVL(0xF003, 0, 0);
  d.updateVL(0xF004, 0, 0);
  auto r = setter.SetStep(QStringLiteral("37.3"), d, comm);
  EXPECT_EQ(writes(), (std::vector<std::string>{"000A=373"}));
  EXPECT_EQ(r.fieldText, QStringLiteral("37.3"));
  ASSERT_TRUE(r.slider.has_value());
  EXPECT_EQ(*r.slider, 75);
  EXPECT_EQ(r.statusSend, QStringLiteral("Send CMD 373"));
  EXPECT_TRUE(r.statusMax.startsWith(QStringLiteral("MAX HZ 500 ")));
  // The slider move rewrites the field, and the debounced Set step sends it.
  const QString field = FrequencySetter::SliderText(500, *r.slider, d.sType());
  EXPECT_EQ(field, QStringLiteral("37.5"));
  setter.SetStep(field, d, comm);
  EXPECT_EQ(writes(), (std::vector<std::string>{"000A=375"}));
  setter.SetStep(field, d, comm);  // the same frequency again sends nothing
  EXPECT_TRUE(writes().empty());
}

// A maximum word of 5000 means hundredths, so 50.00 Hz. Source 9 writes a percentage of the
// maximum to 0x1000 in 0.01 % steps: 25/50 = 50 % gives 5000, and 50 Hz gives 10000.
TEST_F(Panel, HundredthsAndTheLinkSource) {
  TDeviceClass& d = drive("V7111", 5000);
  d.updateVL(0xF003, 9, 0);
  d.updateVL(0xF004, 0, 0);
  auto r = setter.SetStep(QStringLiteral("25.00"), d, comm);
  EXPECT_EQ(writes(), (std::vector<std::string>{"1000=5000"}));  // 25 of 50 Hz in 0.01 %
  // HzSource reports the source value that SetStep found, here the 9 stored at 0xF003.
  EXPECT_EQ(setter.HzSource, 9);
  EXPECT_EQ(r.fieldText, QStringLiteral("25.00"));
  EXPECT_EQ(r.slider, 50);
  r = setter.SetStep(QStringLiteral("50"), d, comm);
  EXPECT_EQ(writes(), (std::vector<std::string>{"1000=10000"}));
  EXPECT_EQ(r.fieldText, QStringLiteral("50.00"));
  EXPECT_EQ(r.slider, 100);
  // 60 Hz is 120 % of the 50 Hz maximum, beyond the 10000 that 0x1000 allows here.
  setter.SetStep(QStringLiteral("60"), d, comm);  // above 100 %: not sent
  EXPECT_TRUE(writes().empty());
}

// With source 4, nothing is written. A type-15 message asks for the source to be changed, yet the
// field text is still returned, formatted in hundredths.
TEST_F(Panel, SourcesThatAreNotTheLink) {
  TDeviceClass& d = drive("V7111", 5000);
  d.updateVL(0xF003, 4, 0);
  d.updateVL(0xF004, 4, 0);
  auto r = setter.SetStep(QStringLiteral("30"), d, comm);
  EXPECT_TRUE(writes().empty());
  ASSERT_NE(comm.messages.GetMessage(0), nullptr);
  EXPECT_EQ(comm.messages.GetMessage(0)->sInfo,
            QStringLiteral("change the frequency parameter to communication given"));
  EXPECT_EQ(comm.messages.GetMessage(0)->bType, 15);
  EXPECT_EQ(r.fieldText, QStringLiteral("30.00"));  // the step goes on

  // G6111X with source 1 writes in hundredths at 0x0008, so 30 Hz becomes 3000. A second setter is
  // used so that the first one's memory plays no part.
  TDeviceClass& g = drive("G6111X", 5000);  // digital source written at 0x0008
  g.updateVL(0xF003, 1, 0);
  g.updateVL(0xF004, 1, 0);
  FrequencySetter other;
  other.SetStep(QStringLiteral("30"), g, comm);
  EXPECT_EQ(writes(), (std::vector<std::string>{"0008=3000"}));

  // Text that does not parse as a number is reported through inputError.
  EXPECT_TRUE(setter.SetStep(QStringLiteral("fast"), d, comm).inputError);
}

// For the MV411X family the source is read from 0x0065. Source 5 writes at 0x2001, source 0 at
// 0x0064, and source 2 only posts a message and returns no field text.
TEST_F(Panel, PumpFamilyFollowsItsFrequencySource) {
  struct Case {
    uint16_t source;
    std::vector<std::string> writes;
    bool message;
  };
  const Case cases[] = {{5, {"2001=3000"}, false}, {0, {"0064=3000"}, false}, {2, {}, true}};
  for (const Case& c : cases) {
    // A fresh CommLayer per case means the message count and the queue hold only this case's
    // results.
    CommLayer fresh;
    TDeviceClass d(fresh, QStringLiteral("P"), QStringLiteral("02"));
    d.setsType(QStringLiteral("MV411X"));
    d.setMaxFrequency(5000);
    d.updateVL(0x0065, c.source, 0);
    FrequencySetter s;
    const auto r = s.SetStep(QStringLiteral("30.00"), d, fresh);
    std::vector<std::string> got;
    // The decoding is the same as in writes(): register, then bytes 4 and 5 big-endian.
    for (const CommandItem& it : fresh.queuedCommands())
      got.push_back(QString::asprintf("%04X=%d", it.reg(), it.bytes[4] << 8 | it.bytes[5]).toStdString());
    EXPECT_EQ(got, c.writes) << c.source;
    EXPECT_EQ(s.HzSource, c.source);
    EXPECT_EQ(fresh.messages.Count() == 1, c.message) << c.source;
    if (c.message) {
      EXPECT_EQ(fresh.messages.GetMessage(0)->sInfo,
                QStringLiteral("P1.01 change the frequency parameter to communication given"));
      EXPECT_FALSE(r.fieldText.has_value());  // the step ends there
    }
  }
}

// A set point below 0, above the drive's maximum or beyond its register
// is refused with a message, in every family, and nothing is written; no
// typed text reaches an integer conversion that could wrap or overflow.
TEST_F(Panel, OutOfRangeSetPointsAreRefused) {
  struct Case {
    const char* type;
    uint16_t maxWord;
    uint16_t source;  // 0xF004 for the V7111 family, 0x0065 for the pumps
    const char* typed;
    const char* refused;
  };
  // Limits follow the maximum word: 5000 shows "50.00" and 500 shows "50.0". A V7111 with word 0
  // refuses because the maximum is unread. A K8111DJX with word 0 is bounded by its register,
  // 65535 tenths = 6553.5 Hz. Huge inputs such as 42949722 are refused rather than wrapped.
  const Case cases[] = {
      {"V7111", 5000, 9, "-5", "频率超出范围：0 ～ 50.00 Hz"},
      {"V7111", 5000, 9, "50.01", "频率超出范围：0 ～ 50.00 Hz"},
      {"V7111", 5000, 9, "42949722", "频率超出范围：0 ～ 50.00 Hz"},
      {"V7111", 5000, 9, "99999999999999999999", "频率超出范围：0 ～ 50.00 Hz"},
      {"V7111", 500, 0, "-5", "频率超出范围：0 ～ 50.0 Hz"},
      {"V7111", 500, 0, "80", "频率超出范围：0 ～ 50.0 Hz"},
      {"V7111", 0, 0, "10", "尚未读到变频器的最大频率，未发送"},
      {"MV411X", 5000, 5, "-0.5", "频率超出范围：0 ～ 50.00 Hz"},
      {"MV411X", 5000, 5, "50.5", "频率超出范围：0 ～ 50.00 Hz"},
      {"K8111DJX", 5000, 0, "6553.7", "频率超出范围：0 ～ 50.0 Hz"},
      {"K8111DJX", 0, 0, "6553.7", "频率超出范围：0 ～ 6553.5 Hz"},
      {"K8111DJX", 0, 0, "-5", "频率超出范围：0 ～ 6553.5 Hz"},
  };
  for (const Case& c : cases) {
    // A new drive and a fresh setter per case leave no earlier value or last-sent memory behind.
    TDeviceClass& d = drive(c.type, c.maxWord);
    // Both source registers are set, so one case table serves the V7111 family (0xF004) and the
    // pump families (0x0065).
    d.updateVL(0xF003, 0, 0);
    d.updateVL(0xF004, c.source, 0);
    d.updateVL(0x0065, c.source, 0);
    FrequencySetter fresh;
    const auto r = fresh.SetStep(QString::fromLatin1(c.typed), d, comm);
    EXPECT_EQ(r.refused.toStdString(), c.refused) << c.type << " " << c.typed;
    EXPECT_TRUE(writes().empty()) << c.type << " " << c.typed;
    EXPECT_FALSE(r.fieldText.has_value()) << c.type << " " << c.typed;
    EXPECT_FALSE(r.slider.has_value()) << c.type << " " << c.typed;
  }
  // The edges themselves are written, and the texts come in English too.
  TDeviceClass& k = drive("K8111DJX", 0);
  // 6553.5 Hz is exactly 65535 tenths, the top of the 16-bit register, so it is written.
  EXPECT_TRUE(setter.SetStep(QStringLiteral("6553.5"), k, comm).refused.isEmpty());
  EXPECT_EQ(writes(), (std::vector<std::string>{"2001=65535"}));
  TDeviceClass& v = drive("V7111", 500);
  v.updateVL(0xF004, 0, 0);
  v.updateVL(0xF003, 0, 0);
  FrequencySetter english;
  // The trailing true selects the English texts. Without it the refusals are the Chinese ones
  // shown in the table.
  EXPECT_EQ(english.SetStep(QStringLiteral("50.1"), v, comm, true).refused,
            QStringLiteral("Frequency out of range: 0 to 50.0 Hz"));
  EXPECT_TRUE(english.SetStep(QStringLiteral("50.0"), v, comm, true).refused.isEmpty());
  EXPECT_EQ(writes(), (std::vector<std::string>{"000A=500"}));
}

// The K8111DJX writes tenths at 0x2001 even with word 5000. 37.25 Hz is 372.5 tenths, which goes
// to the even neighbour, 372. Typing 37.2 then gives 372 again, so nothing is sent.
TEST_F(Panel, K8111DJXWritesTenthsWhateverTheMaximum) {
  TDeviceClass& k = drive("K8111DJX", 5000);
  const auto r = setter.SetStep(QStringLiteral("37.25"), k, comm);
  EXPECT_EQ(writes(), (std::vector<std::string>{"2001=372"}));
  EXPECT_FALSE(r.fieldText.has_value());
  setter.SetStep(QStringLiteral("37.2"), k, comm);
  EXPECT_TRUE(writes().empty());
  // Its slider text also has one decimal: 50 % of 50.0 gives "25.0".
  EXPECT_EQ(FrequencySetter::SliderText(5000, 50, k.sType()), QStringLiteral("25.0"));
}

// A frequency write the command queue refuses is said, sends nothing, and is
// not taken as the last one sent: the same value set again goes out.
TEST_F(Panel, RefusedFrequencyIsSaidAndTriedAgain) {
  struct Case {
    const char* type;
    uint16_t maxWord;
    const char* write;
  };
  const Case cases[] = {{"V7111", 500, "000A=373"}, {"K8111DJX", 5000, "2001=373"}};
  for (const Case& c : cases) {
    FrequencySetter fresh;
    TDeviceClass& d = drive(c.type, c.maxWord);
    d.updateVL(0xF003, 0, 0);
    d.updateVL(0xF004, 0, 0);
    // The queue is filled with one-register reads starting at 0x300 until it reaches
    // kCommandQueueLimit, so the frequency write that follows is refused.
    for (uint16_t reg = 0x300; comm.commandQueueSize() < static_cast<size_t>(CommLayer::kCommandQueueLimit); ++reg)
      ASSERT_TRUE(comm.QueueCommand(9, 0x03, reg, 1, 0));
    const auto refused = fresh.SetStep(QStringLiteral("37.3"), d, comm, true);
    EXPECT_EQ(refused.refused, CommandRefusedText(true)) << c.type;
    EXPECT_TRUE(refused.statusSend.isEmpty()) << c.type;
    EXPECT_EQ(comm.commandQueueSize(), static_cast<size_t>(CommLayer::kCommandQueueLimit)) << c.type;
    // Once the queue is emptied, the same 37.3 goes out, because the refused value was not
    // recorded as sent.
    test::LinkInternals::commandQueue(comm).clear();
    const auto sent = fresh.SetStep(QStringLiteral("37.3"), d, comm, true);
    EXPECT_TRUE(sent.refused.isEmpty()) << c.type;
    EXPECT_EQ(writes(), (std::vector<std::string>{c.write})) << c.type;
  }
}

// SliderPosition turns a frequency into a percentage of the maximum: 50 of 5000 gives 100, and
// 37.3 of 500 gives 75. Maximum words of 1 and 0 give no position at all.
TEST_F(Panel, SliderTexts) {
  EXPECT_EQ(FrequencySetter::SliderText(5000, 100, QStringLiteral("V7111")), QStringLiteral("50.00"));
  EXPECT_EQ(FrequencySetter::SliderText(500, 75, QStringLiteral("V7111")), QStringLiteral("37.5"));
  EXPECT_EQ(FrequencySetter::SliderPosition(50, 5000), 100);
  EXPECT_EQ(FrequencySetter::SliderPosition(37.3, 500), 75);
  EXPECT_EQ(FrequencySetter::SliderPosition(10, 1), std::nullopt);  // no division by a missing maximum
  EXPECT_EQ(FrequencySetter::SliderPosition(10, 0), std::nullopt);
}

// GDa holds a register and a format for each item in turn. AutoFrequencyText shows item 2's
// register 0x7001 in hundredths, so 4550 shows as "45.50".
TEST(PanelGridItems, CellsFieldTextAndShowRead) {
  CommLayer comm;
  TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
  PanelGrid grid;
  grid.GDa = {0x7000, 2, 0x7001, 2, 0x7006, 91};
  grid.used = {true, true, true};
  EXPECT_EQ(AutoFrequencyText(grid, d), QString());  // 0x7001 not read yet: "-.-"
  d.updateVL(0x7001, 4550, 0);
  EXPECT_EQ(AutoFrequencyText(grid, d), QStringLiteral("45.50"));
  // The raw 0xFFF6 in item 3's register shows as "-1.0".
  d.updateVL(0x7006, 0xFFF6, 0);
  EXPECT_EQ(grid.valueText(d, 3), QStringLiteral("-1.0"));
  int slot = 0;
  // With false, findDot gives the register's index in GDa (0x7006 sits at index 4). With true, it
  // gives the format stored after it, 91.
  ASSERT_TRUE(grid.findDot(0x7006, false, slot));
  EXPECT_EQ(slot, 4);
  ASSERT_TRUE(grid.findDot(0x7006, true, slot));
  EXPECT_EQ(slot, 91);
  // A grid whose only item is 0x7004 gives "50.00" from AutoFrequencyText.
  PanelGrid none;
  none.GDa = {0x7004, 2};
  none.used[0] = true;
  EXPECT_EQ(AutoFrequencyText(none, d), QStringLiteral("50.00"));
  // An item no table row filled shows nothing, not register 0's value.
  d.updateVL(0x0000, 1234, 0);
  EXPECT_EQ(none.valueText(d, 2), QString());

  // The first seven bytes of the first queued frame are compared for each family. YR711X queues
  // nothing, so its expected text is empty.
  const std::pair<const char*, const char*> reads[] = {{"V7111", "01 03 F0 02 00 0C 00"},
                                                       {"MV411X", "01 03 00 65 00 05 00"},
                                                       {"K8111DJX", "01 03 00 65 00 05 00"},
                                                       {"RW911X", "01 03 F0 02 00 0C 00"},
                                                       {"YR711X", ""}};
  for (auto [type, item] : reads) {
    CommLayer c;
    TDeviceClass t(c, QStringLiteral("T"), QStringLiteral("01"));
    t.setsType(QString::fromLatin1(type));
    QueuePanelShowRead(t);
    EXPECT_EQ(c.queuedCommands().empty() ? "" : hexOf(c.queuedCommands()[0].bytes.data(), 7), item) << type;
  }
}

// The answer to the panel's show read brings the drive's maximum frequency,
// which the frequency row scales by from then on.
TEST(PanelGridItems, ShowReadAnswerTakesTheMaximumFrequency) {
  struct Case {
    const char* what;
    std::optional<uint16_t> reported;  // register 0xF00C; none: never read
    uint16_t kept;
  };
  // A reported value replaces the maximum. No read at all, or kNoValue, keeps the record's 5000.
  const Case cases[] = {
      {"reported", 6000, 6000},
      {"tenths", 500, 500},
      {"never read: the record's stays", std::nullopt, 5000},
      {"defined, no value yet", kNoValue, 5000},
  };
  for (const Case& c : cases) {
    CommLayer comm;
    TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
    // The register is stored only in the reported cases, so the "never read" case has no value at
    // kMaxFrequencyRegister.
    if (c.reported) d.updateVL(kMaxFrequencyRegister, *c.reported, 0);
    TakeMaxFrequency(d);
    EXPECT_EQ(d.maxFrequency(), c.kept) << c.what;
    EXPECT_EQ(d.RightToWord(28), c.kept) << c.what;  // the word the device list file keeps
  }
}

// The 13 padded rows of type BIG are one more than a panel takes. The V7111 rows use 28672 and
// 28673, which are 0x7000 and 0x7001.
TEST(PanelGridItems, RowsFromTheDatabase) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("db.jpg"));
  QString rows;
  for (int i = 1; i <= 13; ++i)
    rows += QStringLiteral("INSERT INTO inf_Grid VALUES (' Row %1 ',%2,%1,'BIG',%1);\n").arg(i).arg(0x7000 + i);
  rows += QStringLiteral(
      "INSERT INTO inf_Grid VALUES ('运行频率',28672,2,'V7111',1);\n"
      "INSERT INTO inf_Grid VALUES ('Running',28672,2,'V7111X',1);\n"
      "INSERT INTO inf_Grid VALUES ('设定频率',28673,2,'V7111',2);\n");
  test::makeDatabase(path, rows);
  CommLayer comm;
  ParamDatabase db(path, comm.messages);

  PanelGrid grid;
  QString type = QStringLiteral("NOROWS");
  // NOROWS has no rows, so LoadGridRows rewrites type to the fallback and loads its rows. reg(2)
  // is 0x7001 because items count from 1, while titles count from 0.
  GridLoad r = LoadGridRows(db, type, false, grid);
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(type, QStringLiteral("V7111"));  // the fallback
  EXPECT_EQ(grid.titles[1], QStringLiteral("设定频率"));
  EXPECT_EQ(grid.reg(2), 0x7001);

  type = QStringLiteral("X");
  // With the third argument true, the fallback for type "X" is V7111X. The single V7111X row
  // overwrites item 1 only.
  LoadGridRows(db, type, true, grid);
  EXPECT_EQ(type, QStringLiteral("V7111X"));
  EXPECT_EQ(grid.titles[0], QStringLiteral("Running"));
  EXPECT_EQ(grid.titles[1], QStringLiteral("设定频率"));  // items beyond the rows keep what they held

  PanelGrid big;
  type = QStringLiteral("BIG");
  // Thirteen rows are refused with a message, and the fresh grid keeps empty titles.
  r = LoadGridRows(db, type, false, big);
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(r.message, QStringLiteral("inf_Grid table record length =13"));
  EXPECT_TRUE(big.titles[0].isEmpty());
}

// Panels of one type share one read of its rows: a change of the table is
// not seen until the type is forgotten (the row editor's save does that),
// and a type that falls back shares the fallback's rows.
TEST(PanelGridItems, RowsOfATypeAreReadOnceForAllPanels) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("db.jpg"));
  test::makeDatabase(path, QStringLiteral("INSERT INTO inf_Grid VALUES ('运行频率',28672,2,'V7111',1);\n"
                                          "INSERT INTO inf_Grid VALUES ('设定频率',28673,2,'V7111',2);\n"));
  CommLayer comm;
  ParamDatabase db(path, comm.messages);
  // The cache is passed to each load. Rows read once are served again even after UpdateGridRow
  // changes the table, until forget() drops that type.
  GridRowCache cache;
  const auto firstTitle = [&](const char* asked) {
    PanelGrid grid;
    QString type = QString::fromLatin1(asked);
    EXPECT_TRUE(LoadGridRows(db, type, false, grid, &cache).loaded) << asked;
    return grid.titles[0];
  };
  EXPECT_EQ(firstTitle("V7111"), QStringLiteral("运行频率"));
  ASSERT_TRUE(db.UpdateGridRow(QStringLiteral("V7111"), 1, QStringLiteral("输出频率"), QStringLiteral("28672"),
                               QStringLiteral("2")));
  EXPECT_EQ(firstTitle("V7111"), QStringLiteral("运行频率"));   // the rows read before
  // NOROWS falls back to V7111 and receives the rows cached for V7111, not a new read.
  EXPECT_EQ(firstTitle("NOROWS"), QStringLiteral("运行频率"));  // falls back to them
  cache.forget(QStringLiteral("V7111"));
  EXPECT_EQ(firstTitle("V7111"), QStringLiteral("输出频率"));
  EXPECT_EQ(firstTitle("NOROWS"), QStringLiteral("输出频率"));
}

// A table that cannot be read is not remembered as a type without rows:
// once it can be, the next panel reads it.
TEST(PanelGridItems, AFailedReadIsNotKept) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("db.jpg"));
  QString error;
  // The file holds only an unrelated table, so reading inf_Grid fails and the load reports
  // databaseFailed.
  ASSERT_TRUE(test::runSql(path, QStringLiteral("CREATE TABLE other (x INTEGER);"), &error)) << error.toStdString();
  CommLayer comm;
  ParamDatabase db(path, comm.messages);
  GridRowCache cache;
  PanelGrid grid;
  QString type = QStringLiteral("V7111");
  EXPECT_TRUE(LoadGridRows(db, type, false, grid, &cache).databaseFailed);  // no table inf_Grid
  // After the schema and a row are written, the same cache reads the table again instead of
  // keeping the failure.
  ASSERT_TRUE(test::runSql(
      path, test::schemaSql() + QStringLiteral("INSERT INTO inf_Grid VALUES ('运行频率',28672,2,'V7111',1);\n"),
      &error))
      << error.toStdString();
  EXPECT_TRUE(LoadGridRows(db, type, false, grid, &cache).loaded);
  EXPECT_EQ(grid.titles[0], QStringLiteral("运行频率"));
}

// A missing file and a file of 4096 'x' bytes both fail. The message names the path with native
// separators and the reason.
TEST(PanelGridItems, UnusableDatabaseNamesTheFileAndTheReason) {
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  struct Case {
    QString file;
    const char* reason;
  };
  const Case cases[] = {{dir.filePath(QStringLiteral("missing.jpg")), "file not found"},
                        {broken, "file is not a database"}};
  for (const Case& c : cases) {
    CommLayer comm;
    ParamDatabase db(c.file, comm.messages);
    PanelGrid grid;
    QString type = QStringLiteral("V7111");
    const GridLoad r = LoadGridRows(db, type, true, grid);
    EXPECT_FALSE(r.loaded);
    EXPECT_TRUE(r.databaseFailed);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Parameter database ") + QDir::toNativeSeparators(c.file) +
                                     QStringLiteral(" cannot be used: ")))
        << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QString::fromLatin1(c.reason))) << r.message.toStdString();
    // Register 0 holds 77, yet none of the 12 items shows anything after a failed load.
    TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
    d.updateVL(0, 77, 0);
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(grid.valueText(d, k), QString());
  }
}

// Eight panels are placed on each desktop size. No panel may wholly contain another, and the first
// `fit` panels must not overlap and must stay inside the desktop.
TEST(PanelPlacement, PanelsNeverCoverEachOther) {
  const QSize panel(485, 310);
  const QSize desktops[] = {{930, 700}, {1110, 700}, {1400, 900}, {300, 200}, {2000, 1000}};
  for (const QSize& desk : desktops) {
    // Whole panels across times whole panels down, with at least 1 each way. 930x700 gives 1×2 =
    // 2, and 300x200 gives 1.
    const int fit = std::max(1, desk.width() / panel.width()) * std::max(1, desk.height() / panel.height());
    std::vector<QRect> placed;
    for (int i = 0; i < 8; ++i) placed.emplace_back(PanelPlace(i, panel, desk), panel);
    for (size_t i = 0; i < placed.size(); ++i)
      for (size_t j = 0; j < placed.size(); ++j) {
        if (i == j) continue;
        EXPECT_FALSE(placed[j].contains(placed[i]))
            << desk.width() << "x" << desk.height() << ": " << j << " hides " << i;
        // As many as fit lie side by side and below, apart, inside the desktop.
        if (static_cast<int>(std::max(i, j)) < fit) {
          EXPECT_FALSE(placed[i].intersects(placed[j])) << desk.width() << "x" << desk.height();
          EXPECT_TRUE(QRect(QPoint(0, 0), desk).contains(placed[i])) << desk.width() << "x" << desk.height();
        }
      }
  }
  // On 930x700, panel 1 goes below panel 0 at (0,310). Panel 2 no longer fits and is offset to
  // (30,30). On 1400x900, which fits 2×2, panel 2 is at (0,310).
  EXPECT_EQ(PanelPlace(0, panel, {930, 700}), QPoint(0, 0));
  EXPECT_EQ(PanelPlace(1, panel, {930, 700}), QPoint(0, 310));
  EXPECT_EQ(PanelPlace(2, panel, {930, 700}), QPoint(30, 30));
  EXPECT_EQ(PanelPlace(2, panel, {1400, 900}), QPoint(0, 310));
}

// Elapsed time is taken modulo 16 bits: 0xFFFF→2 is 3 seconds and not lost, while 0xFFFE→3 is 5
// seconds. Without wrap, 10→13 (3 seconds) is fresh and 10→14 (4 seconds) is stale.
TEST(PanelStale, ValuesAreStaleAfterThreeSilentSeconds) {
  CommLayer comm;
  TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
  const std::tuple<uint16_t, uint16_t, bool> cases[] = {
      {10, 10, false}, {10, 13, false}, {10, 14, true}, {0xFFFF, 2, false}, {0xFFFE, 3, true}};
  for (auto [answered, now, lost] : cases) {
    d.setLastReceive(answered);
    // The link's seconds counter is set directly to the case's "now".
    test::LinkInternals::counters(comm).second = now;
    EXPECT_EQ(CommunicationLost(d), lost) << answered << " " << now;
  }
}
