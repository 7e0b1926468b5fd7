// The parameter-definition editor without its widgets: the write property
// and its controls, the proposed format code, the checks of "update add" in
// their order, the change, add and delete on the value list, and the
// opener's write to the parameter table.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTemporaryDir>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"
#include "paramlist/DefinitionEdit.h"
#include "support/test_database.h"

using namespace kelvara;

namespace {

// Converts to std::string so gtest can compare Qt text and print it in its failure messages.
std::string str(const QString& s) {
  return s.toStdString();
}

// Code, name, default, format code and property of a V7111 row, read from
// the file on a connection of its own; empty when there is none.
QStringList definitionRow(const QString& path, int id) {
  // Opens a connection of its own to the file, so the check reads what reached the disk and leaves
  // the ParamDatabase connection under test alone. Rows are keyed by ID, the register in decimal:
  // 61441 for 0xF001.
  QStringList out;
  const QString name = QStringLiteral("definition-check");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (db.open()) {
      QSqlQuery q(db);
      // The columns come back in the order selected: code, name, default, format code, property. A
      // failed open or a missing row leaves the list empty.
      if (q.exec(QStringLiteral("SELECT FunctNo,Name,Default1,DotPosition,WriteProperty FROM V7111 "
                                "WHERE DevType='V7111' AND ID=%1")
                     .arg(id)) &&
          q.next())
        for (int c = 0; c < 5; ++c) out << q.value(c).toString();
    }
  }
  // Removing the connection after each read lets the same connection name be added again on the
  // next call.
  QSqlDatabase::removeDatabase(name);
  return out;
}

// A V7111 drive with three definitions of group P0.
class Definitions : public ::testing::Test {
 protected:
  // Register 0xF002 stays free, so the add cases can place a new entry between 0xF001 and 0xF003.
  // Every entry holds value 7 and s 12, so a change can be checked to keep what was read from the
  // drive.
  Definitions() {
    add(0xF000, "P0.00", "控制方式", 0);
    add(0xF001, "P0.01", "运行命令", 1);
    add(0xF003, "P0.03", "频率源", 0);
  }
  // Appends straight to vL, in ascending address. Only the address, value, s, code, name and
  // property are set.
  void add(uint16_t a, const char* code, const char* name, uint16_t pro) {
    TValRec e;
    e.a = a;
    e.v = 7;
    e.s = 12;
    e.FNo = QString::fromUtf8(code);
    e.nam = QString::fromUtf8(name);
    e.Pro = pro;
    dev.vL.push_back(e);
  }
  // Fields that pass every check, for a new register 0xF002 (61442).
  static DefinitionFields newFields() {
    // With format code 2, the default 5.00 becomes the register value 500 that the add cases
    // expect. Address 61442 is 0xF002, the register the fixture leaves free.
    DefinitionFields f;
    f.code = QStringLiteral("P0.02");
    f.name = QStringLiteral("点动频率");
    f.address = QStringLiteral("61442");
    f.unit = QStringLiteral("Hz");
    f.defaultText = QStringLiteral("5.00");
    f.dot = QStringLiteral("2");
    f.max = QStringLiteral("50.00");
    f.min = QStringLiteral("0.00");
    f.description = QStringLiteral("点动运行时的频率");
    return f;
  }
  // Looks the address up again on every call, because a pointer into vL is only good until the
  // list grows or shrinks.
  const TValRec* entry(uint16_t a) {
    const int i = dev.getAddrInd(a);
    return i == kNotFound ? nullptr : &dev.vL[static_cast<size_t>(i)];
  }
  // comm is declared before dev because members are built in declaration order, and dev is
  // constructed with a reference to comm.
  CommLayer comm;
  TDeviceClass dev{comm, QStringLiteral("V"), QStringLiteral("01")};
};

}  // namespace

// ---------------------------------------------------------------- write property

TEST(WriteProperty, ShownAndSavedAgain) {
  // Each row maps a stored property word to the controls shown, then back through
  // ControlsToProperty. saved differs from pro wherever the controls cannot hold the whole word.
  struct Case {
    uint16_t pro;
    WriteMode mode;
    bool factory, study, power;
    uint16_t saved;  // saving the controls unchanged
  };
  // Worked cases: 6 shows factory and study ticked but saves 2, keeping factory alone, and 12
  // keeps study and saves 4. Under write-only and read-only no box is saved: 15 and 31 come back
  // as 16, and 34 as 32.
  const Case cases[] = {
      {0, WriteMode::ReadWrite, false, false, false, 0},
      {1, WriteMode::StopWrite, false, false, false, 1},
      {3, WriteMode::StopWrite, true, false, false, 3},
      {5, WriteMode::StopWrite, false, true, false, 5},
      {9, WriteMode::StopWrite, false, false, true, 9},
      // Only one class is kept, the first ticked box of factory, study, power.
      {6, WriteMode::ReadWrite, true, true, false, 2},
      {12, WriteMode::ReadWrite, false, true, true, 4},
      {15, WriteMode::WriteOnly, true, true, true, 16},
      {16, WriteMode::WriteOnly, false, false, false, 16},
      {31, WriteMode::WriteOnly, true, true, true, 16},
      {32, WriteMode::ReadOnly, false, false, false, 32},
      {34, WriteMode::ReadOnly, true, false, false, 32},
  };
  for (const Case& c : cases) {
    // Labels each failure with the property word of its case.
    SCOPED_TRACE(c.pro);
    const PropertyControls shown = PropertyToControls(c.pro);
    EXPECT_EQ(shown, (PropertyControls{c.mode, c.factory, c.study, c.power}));
    EXPECT_EQ(ControlsToProperty(shown), c.saved);
  }
}

// ---------------------------------------------------------------- format code

TEST(FormatCode, DecimalPlacesCountFromTheLastInnerPoint) {
  // Only a point with a digit on both sides counts, and the last such point decides. "1.2.34"
  // gives 2. ".55" and "5." give 0, because one side of their point has no digit.
  const std::pair<const char*, int> cases[] = {{"12.50", 2}, {"1.5", 1},    {".55", 0},   {"5.", 0},   {"12", 0},
                                               {"", 0},      {"1.2.34", 2}, {"-10.5", 1}, {"100.", 0}, {"0.0001", 4}};
  for (const auto& [text, places] : cases) EXPECT_EQ(DecimalPlaces(QString::fromLatin1(text)), places) << text;
}

TEST(FormatCode, ProposedFromMaximumMinimumAndDefault) {
  // In these cases a maximum beyond 16 bits gives 50 plus the places, and a negative minimum gives
  // 90 plus the places, with places capped at 4. 655.37 without its point is 65537, so 52;
  // 1000.00000 would need 5 places and gives 54. A maximum of 65536 and a minimum of -0.00001 both
  // leave the plain place count.
  struct Case {
    const char *max, *min, *def;
    int code;
  };
  const Case cases[] = {
      {"100000", "0", "5", 50},       // beyond 16 bits: a 32-bit value
      {"655.37", "", "1", 52},        // 65537 once the point is gone
      {"1000.00000", "0", "1", 54},   // at most 4 decimals
      {"65536", "0", "1.25", 2},      // 65536 still fits: the default decides
      {"50.00", "-10.5", "0", 91},    // a negative minimum: signed
      {"50", "-1.2345678", "", 94},   // at most 4 decimals
      {"abc", "-5", "1", 90},         // a maximum that is no number is passed over
      {"100", "-0.00001", "1.5", 1},  // practically zero is not negative
      {"320.00", "0.00", "50.00", 2},
  };
  // Prints the three input texts so a failing row can be told apart.
  for (const Case& c : cases)
    EXPECT_EQ(ProposeFormatCode(QString::fromLatin1(c.max), QString::fromLatin1(c.min), QString::fromLatin1(c.def)),
              c.code)
        << c.max << " " << c.min << " " << c.def;
}

// ---------------------------------------------------------------- address and code

TEST(AddressField, ReadsOnlyRegistersThatExist) {
  struct Case {
    const char* text;
    bool hex;
    std::optional<uint16_t> reg;
  };
  // Decimal text must be digits alone, within 0 to 65535, so "-1", "1.5" and "65536" are refused.
  // Hex text must stay within 0xFFFF and carry no 0x prefix. A refused text gives an empty result,
  // never register 0, as "zz" shows.
  const Case cases[] = {
      {"61445", false, 0xF005}, {"f005", true, 0xF005}, {"F005", true, 0xF005},     {"0", false, 0},
      {"65535", false, 0xFFFF}, {"65536", false, {}},   {"99999999999", false, {}}, {"-1", false, {}},
      {"1.5", false, {}},       {"", false, {}},        {"zz", true, {}},  // not register 0
      {"12345", true, {}},      {"0x10", true, {}},     {"f005", false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAddressText(QString::fromLatin1(c.text), c.hex), c.reg) << c.text;
  // Hex output is four lowercase digits padded with zeros, so 0x12 becomes "0012". Decimal output
  // has no padding.
  EXPECT_EQ(AddressText(0xF005, true), QStringLiteral("f005"));
  EXPECT_EQ(AddressText(0x0012, true), QStringLiteral("0012"));
  EXPECT_EQ(AddressText(0xF005, false), QStringLiteral("61445"));
}

TEST(FunctionCodeEntry, FiveCharactersGiveTheRegister) {
  CommLayer comm;
  TDeviceClass v7111(comm, QStringLiteral("V"), QStringLiteral("01"));
  // A code must be exactly five characters in this pattern. For this drive, P0.05 is 0xF005, P1.10
  // is 0xF10A (the index 10 becomes 0x0A), PP.01 is 0x1F01 and C1.05 is 0xA105.
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"P0.05", 0xF005}, {"P1.10", 0xF10A}, {"PP.01", 0x1F01}, {"C1.05", 0xA105},
      {"P0.5", {}},      {"P0.051", {}},    {"X0.05", {}},     {"P0.AB", {}},
  };
  for (const auto& [code, reg] : cases) EXPECT_EQ(RegisterOfCode(v7111, QString::fromLatin1(code)), reg) << code;

  // A device of another type maps the same kind of code differently: for MV411X, P3.07 gives 307.
  TDeviceClass pump(comm, QStringLiteral("M"), QStringLiteral("02"));
  pump.setsType(QStringLiteral("MV411X"));
  EXPECT_EQ(RegisterOfCode(pump, QStringLiteral("P3.07")), 307);
}

// ---------------------------------------------------------------- default

TEST(DefaultField, StoredAsTheRegisterValue) {
  struct Case {
    const char* text;
    int dot;
    std::optional<uint16_t> stored;
  };
  // The text is scaled by the format code's decimal places and kept as a 16-bit word. "-1.5" under
  // 91 is -15, stored as 65536 - 15 = 65521, and "-32768" under 90 is 0x8000. Values outside the
  // word are refused rather than cut. Under code 50 only the low word is kept: 100000 - 65536 =
  // 34464.
  const Case cases[] = {
      {"-1.5", 91, 65521},  // -15 in 16 bits
      {"50.00", 2, 5000},    {"65535", 0, 65535}, {"-32768", 90, 0x8000},
      {"0", 0, 0},           {"65536", 0, {}},    {"-32769", 90, {}},  // would be stored cut
      {"100000", 50, 34464},                                           // 32-bit: the low word
      {"-", 0, {}},          {"1-2", 0, {}},      {"1/2", 0, {}},
      {"..", 0, {}},         {"", 0, {}},         {"1e3", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultTextToRegister(QString::fromLatin1(c.text), c.dot), c.stored) << c.text;
}

// ---------------------------------------------------------------- update add

TEST_F(Definitions, UpdateAddRefusesInTheProgramsOrder) {
  // Each case starts from fields that pass and breaks one of them. The expected message shows
  // which check fires first, so the case that breaks both address and default pins the order.
  struct Case {
    const char* what;
    std::function<void(DefinitionFields&)> edit;
    std::string message;  // the whole message, or its start when it ends in "…"
  };
  const Case cases[] = {
      {"no address", [](auto& f) { f.address.clear(); }, "Address not have"},
      {"address before default",
       [](auto& f) {
         f.address.clear();
         f.defaultText = QStringLiteral("x");
       },
       "Address not have"},
      {"address no number", [](auto& f) { f.address = QStringLiteral("abc"); }, "Address error: 'abc'…"},
      {"address above 16 bits", [](auto& f) { f.address = QStringLiteral("70000"); }, "Address error: '70000'…"},
      {"hex address no number",
       [](auto& f) {
         f.hex = true;
         f.address = QStringLiteral("zz");
       },
       "Address error: 'zz'…"},
      {"default no number", [](auto& f) { f.defaultText = QStringLiteral("1e3"); }, "Default Value error"},
      {"default empty", [](auto& f) { f.defaultText.clear(); }, "Default Value error"},
      {"format code", [](auto& f) { f.dot = QStringLiteral("2a"); }, "decimal point error"},
      {"format code beyond a byte", [](auto& f) { f.dot = QStringLiteral("256"); }, "decimal point error"},
      {"name empty", [](auto& f) { f.name.clear(); }, "There are spaces or carriage return line feed"},
      {"name blank in front", [](auto& f) { f.name = QStringLiteral(" a"); },
       "There are spaces or carriage return line feed"},
      {"name with line break", [](auto& f) { f.name = QStringLiteral("a\nb"); },
       "There are spaces or carriage return line feed"},
      {"default a lone sign", [](auto& f) { f.defaultText = QStringLiteral("-"); }, "Default Value error: '-'…"},
      {"default two signs", [](auto& f) { f.defaultText = QStringLiteral("1-2"); }, "Default Value error: '1-2'…"},
      {"default beyond 16 bits", [](auto& f) { f.defaultText = QStringLiteral("700.00"); },
       "Default Value error: '700.00'…"},
      {"address of another entry", [](auto& f) { f.address = QStringLiteral("61441"); }, "CMD address same not add"},
      {"code of another entry", [](auto& f) { f.code = QStringLiteral("P0.01"); },
       "add paramt Function.NO same Not add P0.01"},
      {"name of another entry", [](auto& f) { f.name = QStringLiteral("频率源"); },
       "add paramt name same Not add 频率源"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DefinitionFields f = newFields();
    c.edit(f);
    const auto before = dev.vL.size();
    // The plan is made against the shown register 0xF000 while the fields name 0xF002, so a
    // passing set would be an add. The duplicate cases reuse 0xF001's address, 0xF003's name, or
    // 0xF001's code.
    const DefinitionPlan plan = PlanDefinitionSave(dev, 0xF000, f);
    EXPECT_EQ(plan.kind, DefinitionPlan::Refused);
    // "…" is three bytes in UTF-8. Dropping the last three bytes leaves the expected prefix, and
    // rfind at position 0 finds it only when the message starts with it.
    if (c.message.size() > 3 && c.message.substr(c.message.size() - 3) == "…")
      EXPECT_EQ(str(plan.message).rfind(c.message.substr(0, c.message.size() - 3), 0), 0u) << str(plan.message);
    else
      EXPECT_EQ(str(plan.message), c.message);
    // A refused plan leaves the list exactly as it was.
    EXPECT_EQ(dev.vL.size(), before);
  }
}

TEST_F(Definitions, TheAddressDecidesBetweenChangeAndAdd) {
  DefinitionFields f = newFields();
  // The register shown: a change, even with the code and name it has.
  f.address = QStringLiteral("61441");
  f.code = QStringLiteral("P0.01");
  f.name = QStringLiteral("运行命令");
  // The address names the shown entry, so this is a change, and that entry's own code and name do
  // not count as duplicates.
  EXPECT_EQ(PlanDefinitionSave(dev, 0xF001, f).kind, DefinitionPlan::Change);
  // Another number in the address field: an add.
  f = newFields();
  // Address 61442 differs from the shown 0xF001, so the plan adds 0xF002. The plan carries the
  // default already scaled: 5.00 at 2 places is 500.
  DefinitionPlan plan = PlanDefinitionSave(dev, 0xF001, f);
  EXPECT_EQ(plan.kind, DefinitionPlan::Add);
  EXPECT_EQ(plan.address, 0xF002);
  EXPECT_EQ(plan.def, 500);
  EXPECT_EQ(plan.dot, 2);
  // The register shown but without an entry yet: adding it is the only way.
  EXPECT_EQ(PlanDefinitionSave(dev, 0xF002, f).kind, DefinitionPlan::Add);
  // In hexadecimal.
  f.hex = true;
  f.address = QStringLiteral("f002");
  // "f002" read as hex gives the same register as decimal 61442.
  EXPECT_EQ(PlanDefinitionSave(dev, 0xF001, f).address, 0xF002);
  // Without a code (or a name) the copies are not looked for.
  f.code.clear();
  f.name = QStringLiteral("频率源");
  EXPECT_EQ(PlanDefinitionSave(dev, 0xF001, f).kind, DefinitionPlan::Add);
  // The second argument chooses the English wording; plan is the add planned above.
  EXPECT_EQ(PlanQuestion(plan, false), QStringLiteral("确定要添加录入的信息吗？"));
  EXPECT_EQ(PlanQuestion(plan, true), QStringLiteral("sure want to add the following information？"));
}

TEST_F(Definitions, ChangeWritesTheFieldsAndKeepsTheValue) {
  DefinitionFields f = newFields();
  f.address = QStringLiteral("61441");
  // -1.5 under format code 91 stores 65521, as in the default table.
  f.defaultText = QStringLiteral("-1.5");
  f.dot = QStringLiteral("91");
  f.property = PropertyToControls(6);  // saved as 2
  const DefinitionPlan plan = PlanDefinitionSave(dev, 0xF001, f);
  ASSERT_EQ(plan.kind, DefinitionPlan::Change);
  EXPECT_EQ(PlanQuestion(plan, false), QStringLiteral("确定要修改吗？"));
  // reg goes in by reference; the add test shows apply moving it to the new entry.
  uint16_t reg = 0xF001;
  EXPECT_EQ(ApplyDefinitionPlan(dev, plan, f, reg), DefinitionEdit::Changed);
  const TValRec* e = entry(0xF001);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->def, 65521);
  EXPECT_EQ(e->dot, 91);
  EXPECT_EQ(e->Pro, 2);
  // A change writes the new code and name into the entry kept at 0xF001; the address stays.
  EXPECT_EQ(e->FNo, QStringLiteral("P0.02"));
  EXPECT_EQ(e->nam, QStringLiteral("点动频率"));
  EXPECT_EQ(e->uni, QStringLiteral("Hz"));
  EXPECT_EQ(e->max, QStringLiteral("50.00"));
  EXPECT_EQ(e->min, QStringLiteral("0.00"));
  EXPECT_EQ(e->Des, QStringLiteral("点动运行时的频率"));
  EXPECT_EQ(e->v, 7);  // the value read from the drive stays
  EXPECT_EQ(e->s, 12);
  EXPECT_EQ(dev.vL.size(), 3u);
}

TEST_F(Definitions, AddMakesANewEntryInItsPlace) {
  DefinitionFields f = newFields();
  // Stop-write with the power box saves as 9, as in the property table.
  f.property = {WriteMode::StopWrite, false, false, true};
  const DefinitionPlan plan = PlanDefinitionSave(dev, 0xF000, f);
  uint16_t reg = 0xF000;
  EXPECT_EQ(ApplyDefinitionPlan(dev, plan, f, reg), DefinitionEdit::Added);
  // reg now names the added entry.
  EXPECT_EQ(reg, 0xF002);
  ASSERT_EQ(dev.vL.size(), 4u);
  EXPECT_EQ(dev.vL[2].a, 0xF002);  // sorted between 0xF001 and 0xF003
  // No value has been read for the new entry yet.
  EXPECT_EQ(dev.vL[2].v, kNoValue);
  EXPECT_EQ(dev.vL[2].s, 0);  // read-all will ask the drive for it
  EXPECT_EQ(dev.vL[2].Pro, 9);
  EXPECT_EQ(dev.vL[2].def, 500);
  EXPECT_EQ(dev.vL[2].FNo, QStringLiteral("P0.02"));
}

TEST_F(Definitions, ApplyLooksTheEntryUpAgain) {
  // Answers may change the list while the question is open.
  DefinitionFields f = newFields();
  DefinitionPlan add = PlanDefinitionSave(dev, 0xF000, f);
  // Planning found 0xF002 free; by the time apply runs, the entry exists.
  dev.updateVL(0xF002, 3, 5);  // an answer brought the register meanwhile
  uint16_t reg = 0xF000;
  QString error;
  // Apply checks the address again and refuses with the planning message, leaving the list and reg
  // untouched.
  EXPECT_EQ(ApplyDefinitionPlan(dev, add, f, reg, &error), DefinitionEdit::None);
  EXPECT_EQ(error, QStringLiteral("CMD address same not add"));
  EXPECT_EQ(reg, 0xF000);

  f.address = QStringLiteral("61440");
  const DefinitionPlan change = PlanDefinitionSave(dev, 0xF000, f);
  // The entry the change plan names is gone before apply runs, so apply returns None and gives a
  // reason.
  dev.deletVLByInd(0xF000);
  EXPECT_EQ(ApplyDefinitionPlan(dev, change, f, reg, &error), DefinitionEdit::None);
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(Definitions, DeleteRemovesTheEntry) {
  QString error;
  EXPECT_EQ(DeleteDefinition(dev, 0xF001, &error), DefinitionEdit::Deleted);
  EXPECT_EQ(entry(0xF001), nullptr);
  EXPECT_EQ(dev.vL.size(), 2u);
  // A second delete of the same address finds nothing and leaves the list as it was.
  EXPECT_EQ(DeleteDefinition(dev, 0xF001, &error), DefinitionEdit::None);
  EXPECT_EQ(error, QStringLiteral("delete error"));
  EXPECT_EQ(dev.vL.size(), 2u);
}

// ---------------------------------------------------------------- the opener's write

TEST_F(Definitions, WhatTheEditorDidReachesTheParameterTable) {
  QTemporaryDir dir;
  // test::makeDatabase fills the file with the two rows given. ID 61442 has no row, so the add
  // must insert one, and the delete must remove 61443.
  const QString path = dir.filePath(QStringLiteral("InverterD.jpg"));
  test::makeDatabase(path, QStringLiteral("INSERT INTO V7111 VALUES ('P0.01',61441,'运行命令',0,'2','0',0,'',"
                                          "'V7111','',1);\n"
                                          "INSERT INTO V7111 VALUES ('P0.03',61443,'频率源',0,'9','0',0,'',"
                                          "'V7111','',0);\n"));
  ParamDatabase db(path, comm.messages);
  const auto row = [&](int id) { return definitionRow(path, id); };
  ASSERT_TRUE(db.ISConnect());

  // Change: 0xF001 with -1.5 and the factory and study boxes of property 6.
  DefinitionFields f = newFields();
  f.address = QStringLiteral("61441");
  f.defaultText = QStringLiteral("-1.5");
  f.dot = QStringLiteral("91");
  f.property = PropertyToControls(6);
  uint16_t reg = 0xF001;
  // apply edits vL; SaveDefinitionEdit then writes that outcome, for register reg, to the table.
  DefinitionEdit done = ApplyDefinitionPlan(dev, PlanDefinitionSave(dev, reg, f), f, reg);
  QString error;
  EXPECT_TRUE(SaveDefinitionEdit(done, db, dev, reg, &error)) << str(error);
  // The row holds what apply computed: 65521 for -1.5 under 91, and property 6 saved as 2.
  EXPECT_EQ(row(61441), (QStringList{"P0.02", "点动频率", "65521", "91", "2"}));

  // Add: a new register 0xF002.
  f = newFields();
  f.code = QStringLiteral("P0.22");
  f.name = QStringLiteral("点动上限");
  // With 0xF001 shown and address 61442, this is an add. Afterwards reg is 0xF002, the register
  // that SaveDefinitionEdit writes.
  reg = 0xF001;
  done = ApplyDefinitionPlan(dev, PlanDefinitionSave(dev, reg, f), f, reg);
  ASSERT_EQ(done, DefinitionEdit::Added);
  EXPECT_TRUE(SaveDefinitionEdit(done, db, dev, reg, &error)) << str(error);
  // The default 5.00 at 2 places is written as 500.
  EXPECT_EQ(row(61442), (QStringList{"P0.22", "点动上限", "500", "2", "0"}));

  // Delete: 0xF003.
  reg = 0xF003;
  // The error pointer is optional and left out here.
  done = DeleteDefinition(dev, reg);
  EXPECT_TRUE(SaveDefinitionEdit(done, db, dev, reg, &error)) << str(error);
  EXPECT_TRUE(row(61443).isEmpty());

  // Nothing done: nothing written.
  EXPECT_TRUE(SaveDefinitionEdit(DefinitionEdit::None, db, dev, 0xF002, &error));
  EXPECT_EQ(row(61442).size(), 5);
}
