// The keyboard browser's logic: a group's rows, the block reads that keep
// them live and end when nothing can be read, which rows an answer fills
// (never with another register's value), the red rule, and the search with
// its text bound rather than pasted.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"
#include "paramedit/KeyboardBrowse.h"
#include "support/answers.h"
#include "support/link_internals.h"
#include "support/test_database.h"

using namespace kelvara;

namespace {

// Builds a value-list entry with the given register, code, dot, Pro and default, and a name of "n"
// plus the register in lowercase hex. So entry(0xF000, ...) is named "nf000", which the first
// listed row's expected text relies on.
TValRec entry(uint16_t a, const char* code, uint8_t dot = 0, uint16_t pro = 0, uint16_t def = 0) {
  TValRec r;
  r.a = a;
  r.FNo = QString::fromUtf8(code);
  r.nam = QStringLiteral("n%1").arg(a, 0, 16);
  r.dot = dot;
  r.Pro = pro;
  r.def = def;
  return r;
}

// The device and the browser share one CommLayer, so every read ReadTick queues is visible through
// comm.queuedCommands(). comm is declared before dev because dev is built with a reference to it,
// and members are constructed in declaration order.
class Browse : public ::testing::Test {
 protected:
  // Row 0 is the header, so codes are gathered from row 1 onward, in grid order. An Empty group's
  // single blank row gives one empty string.
  void codes(std::initializer_list<const char*> expected) const {
    QStringList want;
    for (const char* c : expected) want << QString::fromUtf8(c);
    QStringList got;
    for (int r = 1; r < b.grid.rowCount(); ++r) got << b.grid.cell(r, KeyCol::Code);
    EXPECT_EQ(got, want);
  }
  // An answer the link dispatched, its values stored as the link stores them.
  std::vector<int> dispatch(const LinkAnswer& a) {
    // The device stores an answer's values only when the station matches its own ID; for any other
    // station it is left untouched. The browser then fills rows from the device and returns the
    // row indexes it filled.
    if (a.station == dev.DevID()) dev.RecePro(a);
    return b.RecPro(dev, a);
  }

  CommLayer comm;
  TDeviceClass dev{comm, QStringLiteral("V"), QStringLiteral("01")};
  KeyboardBrowse b;
};

}  // namespace

TEST(KeyboardGroups, ItemsAndTheGroupSelected) {
  // The ".x" after a group code is dropped, so "PP.x" becomes "PP". Each item is the code and the
  // name joined by a space.
  const QStringList items = GroupItems(
      {{QStringLiteral("P0"), QStringLiteral("基本功能")}, {QStringLiteral("PP.x"), QStringLiteral("密码与初始化")}});
  EXPECT_EQ(items, (QStringList{QStringLiteral("P0 基本功能"), QStringLiteral("PP 密码与初始化")}));
  struct Case {
    int remembered, count, selected;
  };
  // A remembered index is kept only when it lies in 0..count-1, otherwise the first group is
  // chosen. For example, 13 of 13 gives 0. With no groups at all, nothing is selected (-1).
  const Case cases[] = {{1, 13, 1}, {12, 13, 12}, {13, 13, 0}, {-1, 13, 0}, {0, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(GroupToSelect(c.remembered, c.count), c.selected) << c.remembered;
}

TEST_F(Browse, GroupListsItsCodedEntriesOverOneHundredRegisters) {
  // P0 covers 0xF000 through 0xF063. 0xEFFF and 0xF064 fall outside that span, and 0xF001 has no
  // code, so four rows are listed.
  dev.vL = {entry(0xEFFF, "P?.99"),          entry(0xF000, "P0.00", 2, 0, 5000), entry(0xF001, ""),
            entry(0xF002, "P0.02", 0, 1, 2), entry(0xF010, "P0.16", 0, 32),      entry(0xF063, "P0.99"),
            entry(0xF064, "P1.00")};
  // A stored 5000 with dot 2 shows as "50.00", and the default 5000 shows the same way.
  dev.vL[1].v = 5000;
  dev.vL[1].min = QStringLiteral("0.00");
  dev.vL[1].max = QStringLiteral("320.00");
  ASSERT_EQ(b.ShowGroup(dev, QStringLiteral("P0"), false), KeyboardBrowse::GroupShown::Listed);
  codes({"P0.00", "P0.02", "P0.16", "P0.99"});
  const QStringList first = b.grid.rows[1];
  // Columns in order: code, name, value, unit, default, max, min, property, class, dot, and the
  // register in decimal (61440 is 0xF000).
  EXPECT_EQ(first, (QStringList{"P0.00", "nf000", "50.00", "", "50.00", "320.00", "0.00", "可读写", "", "2", "61440"}));
  EXPECT_EQ(b.grid.cell(2, KeyCol::Value), QStringLiteral("-.-"));  // not read yet
  EXPECT_EQ(b.grid.cell(2, KeyCol::Property), QStringLiteral("停止写"));
  EXPECT_EQ(b.grid.cell(3, KeyCol::Default), QString());  // a monitoring value has no default
  // Pro 32 on P0.16 gives this class text.
  EXPECT_EQ(b.grid.cell(3, KeyCol::Class), QStringLiteral("监视参数"));

  // Passing true switches the property text to its English form; the rows themselves are
  // unchanged.
  b.ShowGroup(dev, QStringLiteral("P0"), true);
  EXPECT_EQ(b.grid.cell(2, KeyCol::Property), QStringLiteral("stopWrite"));

  // An unknown group changes nothing.
  EXPECT_EQ(b.ShowGroup(dev, QStringLiteral("C3"), false), KeyboardBrowse::GroupShown::Unknown);
  // Five rows are the header plus the four P0 rows from before, kept as they were.
  EXPECT_EQ(b.grid.rowCount(), 5);
}

// An imported type's codes are its table's: a group is the entries whose
// code begins with it, wherever their registers lie, and no register is
// guessed from a code by the family's layout.
TEST_F(Browse, AnImportedTypesGroupIsItsCodesNotARegisterSpan) {
  // The imported types are set through a static call, so they persist beyond this test. The reset
  // near the end keeps them from leaking into other tests.
  DriveTraits::SetImportedTypes({{QStringLiteral("ZX200"), {QStringLiteral("V7111"), nullptr}}});
  dev.setsType(QStringLiteral("ZX200"));
  dev.vL = {entry(0x2101, "F0.00"),        entry(0x2102, "F0.01"), entry(0x2110, "F1.00"),
            entry(0x3002, "D0.00", 2, 32), entry(0xF000, "F1.01"), entry(0xF001, "")};
  struct Case {
    const char* group;
    std::initializer_list<const char*> codes;
  };
  // Groups match by code prefix, regardless of case ("d0" finds D0.00). F1 gathers 0x2110 and
  // 0xF000 even though the two are far apart.
  const Case cases[] = {{"F0", {"F0.00", "F0.01"}}, {"F1", {"F1.00", "F1.01"}}, {"d0", {"D0.00"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(b.ShowGroup(dev, QString::fromUtf8(c.group), false), KeyboardBrowse::GroupShown::Listed);
    codes(c.codes);
  }
  // No code here begins with P0, so P0 is Empty even though entries lie at 0xF000.
  EXPECT_EQ(b.ShowGroup(dev, QStringLiteral("P0"), false), KeyboardBrowse::GroupShown::Empty);
  EXPECT_EQ(dev.GetKeyIndex(QStringLiteral("F0")), 0xFFFF);
  // Its first group read is its own registers'.
  ASSERT_EQ(b.ShowGroup(dev, QStringLiteral("F0"), false), KeyboardBrowse::GroupShown::Listed);
  // The first block starts at F0.00's register and covers its two consecutive rows. In this read
  // request, bytes[5] holds the low byte of the register count.
  ASSERT_TRUE(b.ReadTick(dev, 12).queued);
  EXPECT_EQ(comm.queuedCommands().back().reg(), 0x2101);
  EXPECT_EQ(comm.queuedCommands().back().bytes[5], 2);
  DriveTraits::SetImportedTypes({});
  // Switching back to the built-in type makes GetKeyIndex derive 0xF000 from "F0" again.
  dev.setsType(QStringLiteral("V7111"));  // a built-in type: its codes follow its registers
  EXPECT_EQ(dev.GetKeyIndex(QStringLiteral("F0")), 0xF000);
}

TEST_F(Browse, GroupsWithNothingToListShowOneEmptyRow) {
  struct Case {
    const char* what;
    std::vector<TValRec> list;
  };
  // Each case is a different way for P0 to end up with nothing listed, including a lone P0.99 at
  // 0xF063.
  const Case cases[] = {
      {"only entry at base + 99", {entry(0xF063, "P0.99"), entry(0xF100, "P1.00")}},
      {"first entry above the group", {entry(0xF100, "P1.00")}},
      {"no entry at or above the base", {entry(0xEFFF, "P?.99")}},
      {"entries without codes", {entry(0xF000, ""), entry(0xF001, "")}},
      {"empty value list", {}},
  };
  for (const Case& c : cases) {
    dev.vL = c.list;
    // Showing P1 first leaves rows in the grid, so the check proves that Empty replaces them
    // rather than leaving them in place.
    b.ShowGroup(dev, QStringLiteral("P1"), false);  // something listed before
    EXPECT_EQ(b.ShowGroup(dev, QStringLiteral("P0"), false), KeyboardBrowse::GroupShown::Empty) << c.what;
    EXPECT_EQ(b.grid.rowCount(), 2) << c.what;
    EXPECT_TRUE(b.grid.rows[1].join(QString()).isEmpty()) << c.what;
    EXPECT_FALSE(b.ReadTick(dev, 12).rowsWithAddress) << c.what;
    // The queue is never cleared between cases, so a read queued by any case would fail every case
    // after it.
    EXPECT_TRUE(comm.queuedCommands().empty()) << c.what;
  }
}

TEST_F(Browse, OnePassReadsTheGroupInBlocksOfMaxLen) {
  // Twenty consecutive parameters, a gap, two more.
  for (int i = 0; i < 20; ++i)
    dev.vL.push_back(entry(static_cast<uint16_t>(0xF000 + i), qPrintable(QStringLiteral("P0.%1").arg(i))));
  dev.vL.push_back(entry(0xF030, "P0.48"));
  dev.vL.push_back(entry(0xF031, "P0.49"));
  ASSERT_EQ(b.ShowGroup(dev, QStringLiteral("P0"), false), KeyboardBrowse::GroupShown::Listed);
  std::vector<std::pair<int, int>> reads;
  // Twenty consecutive registers split into a 12-register block at 0xF000 and an 8-register block
  // at 0xF00C. The gap then starts a 2-register block at 0xF030, and the fourth tick wraps back to
  // 0xF000. Each read uses function 0x03 with tag 0.
  for (int tick = 0; tick < 4; ++tick) {
    const BlockRead r = b.ReadTick(dev, 12);
    ASSERT_TRUE(r.queued);
    reads.emplace_back(comm.queuedCommands().back().reg(), comm.queuedCommands().back().bytes[5]);
    EXPECT_EQ(comm.queuedCommands().back().function(), 0x03);
    EXPECT_EQ(comm.queuedCommands().back().tag(), 0);
    // Clearing the queue stands in for the answer arriving before the next tick.
    test::LinkInternals::commandQueue(comm).clear();  // answered
  }
  // A new pass starts at the first row again.
  const std::vector<std::pair<int, int>> want{{0xF000, 12}, {0xF00C, 8}, {0xF030, 2}, {0xF000, 12}};
  EXPECT_EQ(reads, want);
}

TEST_F(Browse, ARefusedReadIsNotRetriedBeforeTheNextPass) {
  for (int i = 0; i < 3; ++i)
    dev.vL.push_back(entry(static_cast<uint16_t>(0xF000 + 20 * i), qPrintable(QStringLiteral("P0.%1").arg(20 * i))));
  b.ShowGroup(dev, QStringLiteral("P0"), false);
  // Filling the queue to its limit with writes to station 9 leaves no room for the group's read.
  for (int i = 0; i < CommLayer::kCommandQueueLimit; ++i) comm.QueueCommand(9, 0x06, static_cast<uint16_t>(i), 0, 0);
  const BlockRead refused = b.ReadTick(dev, 12);
  // The rows have registers, but nothing was queued.
  EXPECT_TRUE(refused.rowsWithAddress);
  EXPECT_FALSE(refused.queued);
  test::LinkInternals::commandQueue(comm).clear();
  // The refused 0xF000 block is skipped for this pass, so the next tick moves on to 0xF014.
  EXPECT_EQ(b.ReadTick(dev, 12).reg, 0xF014);
  // A settings value of 0 still reads something.
  EXPECT_EQ(b.ReadTick(dev, 0).count, 1);
}

TEST_F(Browse, AnAnswerFillsOnlyTheRowsItCovers) {
  // P0.05 has no code and is not listed; P0.12 is 32-bit with its high word.
  dev.vL = {entry(0xF000, "P0.00", 2), entry(0xF001, "P0.01"),     entry(0xF005, ""),
            entry(0xF006, "P0.06"),    entry(0xF00C, "P0.12", 52), entry(0xF00D, "P0.13")};
  b.ShowGroup(dev, QStringLiteral("P0"), false);
  dev.vL[3].v = 77;  // P0.06 holds an earlier value, which no answer below is for
  using test::readAnswer;
  struct Case {
    const char* what;
    LinkAnswer answer;
    std::vector<int> filled;
  };
  const Case cases[] = {
      {"another station", readAnswer(2, 0xF000, {1, 2}), {}},
      {"a write's echo", test::writeEcho(1, 0xF000, 1), {}},
      {"a refusal", test::refusal(test::readRequest(1, 0xF000, 2), 2), {}},
      {"a register not shown", readAnswer(1, 0xF005, {7}), {}},
      // The block ends at 0xF001: P0.06 is the next row but not in it.
      {"a block of two", readAnswer(1, 0xF000, {1250, 3}), {1, 2}},
      {"a block across an unlisted register", readAnswer(1, 0xF001, {4, 5, 6, 7, 8, 9}), {2, 3}},
      {"a 32-bit value", readAnswer(1, 0xF00C, {0x1234, 0x0001}), {4, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatch(c.answer), c.filled) << c.what;
  // 1250 with dot 2 shows as "12.50".
  EXPECT_EQ(b.grid.cell(1, KeyCol::Value), QStringLiteral("12.50"));
  EXPECT_EQ(b.grid.cell(2, KeyCol::Value), QStringLiteral("4"));
  EXPECT_EQ(b.grid.cell(3, KeyCol::Value), QStringLiteral("9"));  // 0xF006, not the unlisted 0xF005
  // 0x1234 + 0x0001 * 65536 = 70196, shown with two decimals as "701.96".
  EXPECT_EQ(b.grid.cell(4, KeyCol::Value), QStringLiteral("701.96"));
}

// Rows are filled from the device's stored values, not from the answer itself. Once row 2 has no
// value, filling stops there, and row 3 stays unread even though its 3 was stored.
TEST_F(Browse, FillingStopsAtARegisterWithoutValue) {
  dev.vL = {entry(0xF000, "P0.00"), entry(0xF001, "P0.01"), entry(0xF002, "P0.02")};
  b.ShowGroup(dev, QStringLiteral("P0"), false);
  const LinkAnswer a = test::readAnswer(1, 0xF000, {1, 2, 3});
  dev.RecePro(a);
  dev.vL[1].v = kNoValue;  // as if the register were not stored
  EXPECT_EQ(b.RecPro(dev, a), std::vector<int>{1});
  EXPECT_EQ(b.grid.cell(3, KeyCol::Value), QStringLiteral("-.-"));
}

TEST(KeyboardValues, HalfA32BitValueIsNoValue) {
  CommLayer comm;
  TDeviceClass dev(comm, QStringLiteral("V"), QStringLiteral("01"));
  dev.vL = {entry(0xF70D, "P7.13", 50), entry(0xF70E, "P7.14")};
  dev.vL[0].v = 0x1170;
  EXPECT_EQ(RegisterValueText(dev, 0xF70D, 50), QStringLiteral("-.-"));
  dev.vL[1].v = 1;
  // Low word 0x1170 (4464) plus high word 1 (65536) gives 70000. The value text needs both halves;
  // with either half missing it shows "-.-".
  EXPECT_EQ(RegisterValueText(dev, 0xF70D, 50), QStringLiteral("70000"));
  EXPECT_EQ(RegisterValueText(dev, 0xF70E, 0), QStringLiteral("1"));
  dev.vL.pop_back();  // the high word's register is not known at all
  EXPECT_EQ(RegisterValueText(dev, 0xF70D, 50), QStringLiteral("-.-"));
  // A register not in the list at all also shows "-.-".
  EXPECT_EQ(RegisterValueText(dev, 0x1234, 0), QStringLiteral("-.-"));
}

TEST(KeyboardValues, RedMarksAValueChangedFromItsDefault) {
  struct Case {
    const char *value, *def, *cls;
    bool red;
  };
  // Red needs a real reading (not "-.-" or empty) that differs from a non-empty default, with an
  // empty class. Both class texts shown here suppress red.
  const Case cases[] = {
      {"12.00", "50.00", "", true}, {"50.00", "50.00", "", false},         {"-.-", "50.00", "", false},
      {"", "50.00", "", false},  // a search hit not read yet
      {"12.00", "", "", false},     {"12.00", "50.00", "出厂校正", false}, {"12.00", "50.00", "监视参数", false},
  };
  GridTable g(2, KeyCol::kCount);
  for (const Case& c : cases) {
    g.setCell(1, KeyCol::Value, QString::fromUtf8(c.value));
    g.setCell(1, KeyCol::Default, QString::fromUtf8(c.def));
    g.setCell(1, KeyCol::Class, QString::fromUtf8(c.cls));
    EXPECT_EQ(IsChangedValueRow(g, 1), c.red) << c.value << " / " << c.def << " / " << c.cls;
  }
  EXPECT_FALSE(IsChangedValueRow(g, 0));  // the header row
}

TEST(KeyboardSearch, FiltersNeedTextOnlyForTextFields) {
  struct Case {
    int item;
    const char* text;
    ParamFilter filter;
    bool allowed;
  };
  // Items 0 to 6 map to filters in order, and anything outside that range gives None, which is
  // never allowed. The three text filters need non-empty text; the others search without any text.
  const Case cases[] = {
      {0, "频率", ParamFilter::NameLike, true},     {0, "", ParamFilter::NameLike, false},
      {1, "x", ParamFilter::DetailLike, true},      {2, "", ParamFilter::UnitLike, false},
      {3, "", ParamFilter::FactoryCorrected, true}, {4, "", ParamFilter::Study, true},
      {5, "", ParamFilter::ModelDependent, true},   {6, "", ParamFilter::ReadOnly, true},
      {-1, "x", ParamFilter::None, false},          {7, "x", ParamFilter::None, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchFilterOf(c.item), c.filter) << c.item;
    EXPECT_EQ(SearchAllowed(SearchFilterOf(c.item), QString::fromUtf8(c.text)), c.allowed) << c.item;
  }
}

namespace {

const char* kSearchRows = R"SQL(
INSERT INTO V7111 VALUES ('P0.08',61448,'预置频率',5000,'320.00','0.00',2,'数字设定的频率','V7111','Hz',0);
INSERT INTO V7111 VALUES ('P0.12',61452,'最大频率',5000,'320.00','50.00',2,'','V7111','Hz',9);
INSERT INTO V7111 VALUES ('P4.16',62480,'AI1校正系数',1000,'1.500','0.500',3,'','V7111','',2);
INSERT INTO V7111 VALUES ('D0.00',28672,'运行频率',0,'320.00','0.00',2,'','V7111','Hz',32);
INSERT INTO V7111 VALUES ('P6.20',62996,'O''Brien''s 系数',0,'9','0',0,'','V7111','%',0);
INSERT INTO V7111 VALUES ('P0.08',61448,'Preset frequency',5000,'320.00','0.00',2,'','V7111X','Hz',0);
)SQL";

class Searching : public ::testing::Test {
 protected:
  // The database is built fresh in a temporary directory for each test. db is declared after comm,
  // so it is destroyed before the comm.messages it was given.
  Searching() {
    path = dir.filePath(QStringLiteral("InverterD.jpg"));
    test::makeDatabase(path, QString::fromUtf8(kSearchRows));
    db = std::make_unique<ParamDatabase>(path, comm.messages);
  }
  QStringList search(int item, const char* text) {
    // The grid is reset to a header and one "before" row, so that a search which is not allowed
    // leaves visible, unchanged content.
    b.grid = GridTable(2, KeyCol::kCount);
    b.grid.setCell(1, KeyCol::Code, QStringLiteral("before"));
    QString error;
    if (!b.Search(*db, QStringLiteral("V7111"), item, QString::fromUtf8(text), false, &error))
      return {QStringLiteral("no search ") + error};
    QStringList found;
    for (int r = 1; r < b.grid.rowCount(); ++r) found << b.grid.cell(r, KeyCol::Code);
    return found;
  }

  QTemporaryDir dir;
  QString path;
  CommLayer comm;
  std::unique_ptr<ParamDatabase> db;
  KeyboardBrowse b;
};

}  // namespace

TEST_F(Searching, ListsTheTypesMatchesInRegisterOrder) {
  // Hits come in register order: 28672, 61448, 61452. The Hz row typed V7111X is never included.
  EXPECT_EQ(search(2, "Hz"), (QStringList{"D0.00", "P0.08", "P0.12"}));
  EXPECT_EQ(search(0, "频率"), (QStringList{"D0.00", "P0.08", "P0.12"}));
  EXPECT_EQ(search(1, "数字"), QStringList{"P0.08"});
  EXPECT_EQ(search(3, ""), QStringList{"P4.16"});
  EXPECT_EQ(search(6, ""), QStringList{"D0.00"});
  // Nothing found: one empty row.
  EXPECT_EQ(search(0, "没有"), QStringList{QString()});
  // Text fields without text do not search; the grid stays.
  EXPECT_EQ(search(0, ""), QStringList{QStringLiteral("no search ")});
}

TEST_F(Searching, TypedTextIsDataNotStatement) {
  // An apostrophe is a character to look for, and an injected condition
  // finds nothing.
  EXPECT_EQ(search(0, "O'Brien"), QStringList{"P6.20"});
  // The typed text is matched literally, so these injected conditions find nothing, and the V7111X
  // row is never reached.
  EXPECT_EQ(search(0, "x' OR '1'='1"), QStringList{QString()});
  EXPECT_EQ(search(0, "%' OR DevType='V7111X' OR Name LIKE '"), QStringList{QString()});
}

TEST_F(Searching, HitsShowTheirDefinitionAndAreReadLikeAGroup) {
  search(2, "Hz");
  // The value is empty because a hit has not been read yet. The default 5000 with dot 2 shows as
  // "50.00".
  EXPECT_EQ(b.grid.rows[2],
            (QStringList{"P0.08", "预置频率", "", "Hz", "50.00", "320.00", "0.00", "可读写", "", "2", "61448"}));
  // The hits are not consecutive registers: each is read on its own, in
  // register order.
  TDeviceClass dev(comm, QStringLiteral("V"), QStringLiteral("01"));
  ASSERT_TRUE(db->LoadParamList(dev));
  std::vector<int> reads;
  // The three hits are not consecutive registers, so each tick reads just one, in register order.
  for (int tick = 0; tick < 3; ++tick) {
    b.ReadTick(dev, 12);
    reads.push_back(comm.queuedCommands().back().reg());
    test::LinkInternals::commandQueue(comm).clear();
  }
  EXPECT_EQ(reads, (std::vector<int>{28672, 61448, 61452}));
}

TEST(KeyboardDefinitions, TheGroupIsShownAgainUnlessTheParameterIsGone) {
  CommLayer comm;
  TDeviceClass dev(comm, QStringLiteral("V"), QStringLiteral("01"));
  dev.vL = {entry(0xF000, "P0.00")};
  // Changed shows the group again only while the register is still in the list. Added and Deleted
  // always show it, and None never does.
  EXPECT_TRUE(DefinitionEditShowsGroup(DefinitionEdit::Changed, dev, 0xF000));
  EXPECT_FALSE(DefinitionEditShowsGroup(DefinitionEdit::Changed, dev, 0xF001));
  EXPECT_TRUE(DefinitionEditShowsGroup(DefinitionEdit::Added, dev, 0xF000));
  EXPECT_TRUE(DefinitionEditShowsGroup(DefinitionEdit::Deleted, dev, 0xF001));
  EXPECT_FALSE(DefinitionEditShowsGroup(DefinitionEdit::None, dev, 0xF000));
}
