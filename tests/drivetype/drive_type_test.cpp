// Drive types as workbooks: every shipped type exported and imported into
// an empty installation gives the same rows; a broken book names each
// problem by sheet, row and column; an import changes everything or
// nothing; an imported type behaves as its family.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <tuple>

#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "device/DriveTraits.h"
#include "drivetype/DriveTypeBook.h"
#include "drivetype/DriveTypeFiles.h"
#include "drivetype/DriveTypeStore.h"
#include "link/MessageList.h"
#include "support/test_database.h"

using namespace kelvara;

namespace {

// A sheet from rows of texts, the first row its header.
NamedSheet sheetOf(const QString& name, const std::vector<QStringList>& rows) {
  NamedSheet s{name, {}};
  for (size_t r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].isEmpty()) {
        s.sheet.set(static_cast<int>(r) + 1, c + 1, rows[r][c]);
      }
  return s;
}

// What a workbook written from `sheets` reads back as.
std::vector<NamedSheet> asRead(const std::vector<SheetToWrite>& sheets) {
  std::vector<NamedSheet> out;
  for (const SheetToWrite& w : sheets) {
    NamedSheet s{w.name, {}};
    for (const SheetCell& c : w.cells) {
      s.sheet.set(c.row, c.col, c.text);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// A generic drive no one here wrote: a pump controller of its own.
std::vector<NamedSheet> genericBook() {
  return {
      sheetOf(book::kDrive, {{"Key", "Value"},
                             {"Type", "ZX200"},
                             {"Name zh", "ZX200 泵控制器"},
                             {"Name en", "ZX200 pump controller"},
                             {"Family", "generic"},
                             {"Max read", "16"},
                             {"Code prefix", "F"},
                             {"State register", "0x3000"},
                             {"Fault register", "0x3001"},
                             {"Command register", "0x2000"},
                             {"Run", "1"},
                             {"Reverse", "2"},
                             {"Stop", "5"},
                             {"Reset", "7"},
                             {"Frequency register", "0x2001"},
                             {"Frequency decimals", "2"},
                             {"Running frequency register", "0x3002"}}),
      sheetOf(
          book::kParameters,
          {{"Code", "Register", "Name zh", "Name en", "Unit", "Decimals", "Min", "Max", "Default", "Access", "Group",
            "Note zh", "Note en"},
           {"F0.00", "0xF000", "最高频率", "Maximum frequency", "Hz", "2", "50.00", "400.00", "50.00", "STOP", "F0", "",
            ""},
           {"F0.01", "61441", "加速时间", "Acceleration time", "s", "1", "0.1", "3600.0", "10.0", "RW", "F0", "", ""},
           {"D0.00", "0x3002", "运行频率", "Running frequency", "Hz", "2", "", "", "", "RO", "D0", "", ""},
           {"D0.01", "0x3003", "输出电流", "Output current", "A", "1", "", "", "", "RO", "D0", "", ""}}),
      sheetOf(book::kMonitor, {{"Register", "Name zh", "Name en", "Unit", "Decimals"},
                               {"0x3002", "运行频率", "Running frequency", "Hz", "2"},
                               {"0x3003", "输出电流", "Output current", "A", "1"}}),
      sheetOf(book::kFaults,
              {{"Code", "Name zh", "Name en"}, {"1", "过流", "Overcurrent"}, {"2", "过压", "Overvoltage"}}),
      sheetOf(book::kStates, {{"Value", "Text zh", "Text en", "Running"},
                              {"0", "停机", "Stopped", "0"},
                              {"1", "运行", "Running", "1"},
                              {"4", "故障", "Fault", "0"}}),
  };
}

std::vector<BookProblem> problemsOf(const std::vector<NamedSheet>& sheets, const BookContext& context = {}) {
  std::vector<BookProblem> problems;
  const DriveTypeBook b = ReadDriveTypeSheets(sheets, problems);
  CheckDriveTypeBook(b, context, problems);
  return problems;
}

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    db = dir.filePath(QStringLiteral("InverterD.jpg"));
    test::makeDatabase(db, {});
    settingsFile = dir.filePath(QStringLiteral("SysSet.dll"));
    QFile f(settingsFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Device]\r\nCOM=SIM\r\n");
    f.close();
    settings.setFileName(settingsFile);
    ASSERT_TRUE(settings.load());
  }
  QTemporaryDir dir;
  QString db, settingsFile;
  IniFile settings;
};

}  // namespace

// Export of each shipped type, read back as a workbook is, checked, and
// imported into an empty installation: the same rows under both keys, and
// the same names in the type list.
TEST_F(Installation, EveryShippedTypeExportsAndImportsToTheSameRows) {
  IniFile shipped(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"));
  ASSERT_TRUE(shipped.load());
  for (const char* type : {"V7111", "MV411X", "RW911"}) {
    SCOPED_TRACE(type);
    DriveTypeBook exported;
    QString error;
    ASSERT_TRUE(BookOfType(QStringLiteral(KELVARA_SHIPPED_DB), shipped, QString::fromLatin1(type), exported, &error))
        << error.toStdString();
    std::vector<BookProblem> problems;
    const DriveTypeBook read = ReadDriveTypeSheets(asRead(DriveTypeSheets(exported)), problems);
    CheckDriveTypeBook(read, ContextOf(shipped, read.family), problems);
    for (const BookProblem& p : problems) ADD_FAILURE() << p.line(true).toStdString();
    ASSERT_EQ(ImportDriveType(db, settings, read, false, &error), ImportOutcome::Imported) << error.toStdString();
    for (const QString& key : {read.type, read.englishKey()}) {
      SCOPED_TRACE(key.toStdString());
      const QStringList want = test::typeRows(QStringLiteral(KELVARA_SHIPPED_DB), key);
      EXPECT_FALSE(want.isEmpty());
      EXPECT_EQ(test::typeRows(db, key), want);
    }
  }
  IniFile written(settingsFile);
  ASSERT_TRUE(written.load());
  QStringList shippedTypes = shipped.readSectionValues(QStringLiteral("DevType"));
  QStringList writtenTypes = written.readSectionValues(QStringLiteral("DevType"));
  shippedTypes.sort();
  writtenTypes.sort();
  EXPECT_EQ(writtenTypes, shippedTypes);
}

// A generic type no one here wrote: read and checked clean, imported with
// its family and control into the database; listed; exported again the same.
TEST_F(Installation, AGenericTypeImportsListsAndExportsAsItWasGiven) {
  std::vector<BookProblem> problems;
  const DriveTypeBook b = ReadDriveTypeSheets(genericBook(), problems);
  CheckDriveTypeBook(b, {}, problems);
  for (const BookProblem& p : problems) ADD_FAILURE() << p.line(true).toStdString();
  EXPECT_EQ(b.family, TypeFamily::Generic);
  EXPECT_EQ(b.control.commandRegister, uint16_t{0x2000});
  ASSERT_EQ(b.parameters.size(), 4u);
  EXPECT_EQ(b.parameters[0].def, 5000) << "50.00 with two decimals";
  EXPECT_EQ(b.parameters[0].flags, 1) << "STOP: written only while stopped";
  EXPECT_EQ(b.parameters[2].flags, 32) << "RO";
  QString error;
  ASSERT_EQ(ImportDriveType(db, settings, b, false, &error), ImportOutcome::Imported) << error.toStdString();

  std::vector<TypeListing> types;
  ASSERT_TRUE(ListDriveTypes(db, settings, types, &error));
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].key, QStringLiteral("ZX200"));
  EXPECT_EQ(types[0].displayName, QStringLiteral("ZX200 泵控制器"));
  EXPECT_EQ(types[1].key, QStringLiteral("ZX200X"));
  EXPECT_EQ(types[1].family, QStringLiteral("generic"));
  EXPECT_EQ(types[1].parameters, 4);
  EXPECT_TRUE(types[1].imported);
  {
    MessageList messages;
    ParamDatabase database(db, messages);
    EXPECT_EQ(database.TypeFamilyModels(),
              (std::map<QString, QString>{{QStringLiteral("ZX200"), QStringLiteral("V7111")},
                                          {QStringLiteral("ZX200X"), QStringLiteral("V7111")}}));
  }

  // Polled with reads of its own registers under both keys: the monitor
  // value, state, fault and running frequency, joined where they are near.
  IniFile written(settingsFile);
  ASSERT_TRUE(written.load());
  for (const char* key : {"ZX200", "ZX200X"})
    EXPECT_EQ(written.readSectionValues(QString::fromLatin1(key)), QStringList{QStringLiteral("01033000=000459")})
        << key;
  DriveTypeBook far = b;
  far.monitor.push_back({0x3100, QStringLiteral("远"), {}, {}, 0, 0});
  far.maxRead = 3;
  EXPECT_EQ(GenericPollingLines(far), (QStringList{QStringLiteral("01033000=000359"), QStringLiteral("01033003=000159"),
                                                   QStringLiteral("01033100=000159")}));
  far.family = TypeFamily::MV411;
  EXPECT_TRUE(GenericPollingLines(far).isEmpty()) << "a family type is polled with its family's list";

  DriveTypeBook again;
  ASSERT_TRUE(BookOfType(db, settings, QStringLiteral("ZX200X"), again, &error)) << error.toStdString();
  EXPECT_EQ(again.type, QStringLiteral("ZX200"));
  EXPECT_EQ(again.nameEn, QStringLiteral("ZX200 pump controller"));
  EXPECT_EQ(again.family, TypeFamily::Generic);
  EXPECT_EQ(again.maxRead, 16);
  EXPECT_EQ(again.codePrefix, QStringLiteral("F"));
  EXPECT_EQ(again.control.reset, uint16_t{7});
  EXPECT_FALSE(again.control.jogForward);
  ASSERT_EQ(again.states.size(), 3u);
  EXPECT_EQ(again.states[1].textEn, QStringLiteral("Running"));
  EXPECT_TRUE(again.states[1].running);
  ASSERT_EQ(again.parameters.size(), 4u);
  EXPECT_EQ(again.parameters[0].code, QStringLiteral("D0.00")) << "in register order";
  const TypeParameter& accel = again.parameters[3];
  EXPECT_EQ(accel.code, QStringLiteral("F0.01"));
  EXPECT_EQ(accel.nameEn, QStringLiteral("Acceleration time"));
  EXPECT_EQ(accel.group, QStringLiteral("F0"));
  EXPECT_EQ(accel.def, 100);
  ASSERT_EQ(again.monitor.size(), 2u);
  EXPECT_EQ(again.monitor[0].nameEn, QStringLiteral("Running frequency(Hz)")) << "the unit joins the panel's name";
}

// A type that exists is left as it is unless replaced; a settings file that
// cannot be written leaves the database as it was.
TEST_F(Installation, AnImportChangesEverythingOrNothing) {
  std::vector<BookProblem> problems;
  DriveTypeBook b = ReadDriveTypeSheets(genericBook(), problems);
  ASSERT_TRUE(problems.empty());
  QString error;
  ASSERT_EQ(ImportDriveType(db, settings, b, false, &error), ImportOutcome::Imported);
  const QStringList before = test::typeRows(db, QStringLiteral("ZX200"));

  b.parameters.pop_back();
  EXPECT_EQ(ImportDriveType(db, settings, b, false, &error), ImportOutcome::Exists);
  EXPECT_EQ(test::typeRows(db, QStringLiteral("ZX200")), before);
  ASSERT_EQ(ImportDriveType(db, settings, b, true, &error), ImportOutcome::Imported) << error.toStdString();
  EXPECT_EQ(test::typeRows(db, QStringLiteral("ZX200")).size(), before.size() - 1);
  IniFile listed(settingsFile);
  ASSERT_TRUE(listed.load());
  EXPECT_EQ(listed.readSectionValues(QStringLiteral("DevType")).size(), 2) << "replaced in place, not listed twice";

  // A new type whose settings cannot be written: nothing of it in the database.
  DriveTypeBook other = b;
  other.type = QStringLiteral("ZX300");
  other.nameZh = QStringLiteral("ZX300 泵控制器");
  other.nameEn = QStringLiteral("ZX300 pump controller");
  IniFile unwritable(dir.filePath(QStringLiteral("gone/SysSet.dll")));
  EXPECT_EQ(ImportDriveType(db, unwritable, other, false, &error), ImportOutcome::Failed);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(test::typeRows(db, QStringLiteral("ZX300")).isEmpty());
  EXPECT_TRUE(unwritable.readSectionValues(QStringLiteral("DevType")).isEmpty());

  // A name of the list that is another type's.
  other.nameZh = QStringLiteral("ZX200 泵控制器");
  EXPECT_EQ(ImportDriveType(db, settings, other, false, &error), ImportOutcome::Failed);
  EXPECT_TRUE(error.contains(QStringLiteral("ZX200")));
  EXPECT_TRUE(test::typeRows(db, QStringLiteral("ZX300")).isEmpty());

  // No database file: none is made.
  EXPECT_EQ(ImportDriveType(dir.filePath(QStringLiteral("none.jpg")), settings, other, false, &error),
            ImportOutcome::Failed);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.jpg"))));
}

// Each broken cell of the generic book is named by sheet, row and column.
TEST(DriveTypeCheck, NamesEachProblemBySheetRowAndColumn) {
  struct Case {
    const char* what;
    QString sheet;
    int row, col;  // the cell changed (1-based)
    QString text;
    int wantRow;
    QString wantColumn;
  };
  const Case cases[] = {
      {"a register out of range", book::kParameters, 2, 2, "0x1F0000", 2, "Register"},
      {"a register twice", book::kParameters, 3, 2, "0xF000", 3, "Register"},
      {"a code twice", book::kParameters, 3, 1, "F0.00", 3, "Code"},
      {"min above max", book::kParameters, 2, 7, "500.00", 2, "Min"},
      {"the default outside", book::kParameters, 2, 9, "450.00", 2, "Default"},
      {"decimals above 4", book::kParameters, 3, 6, "5", 3, "Decimals"},
      {"an unknown access", book::kParameters, 3, 10, "WX", 3, "Access"},
      {"a monitor register nothing reads", book::kMonitor, 3, 1, "0x3009", 3, "Register"},
      {"a generic drive without its command register", book::kDrive, 10, 2, "", 0, "Command register"},
      {"an unknown family", book::kDrive, 5, 2, "ABC", 5, "Value"},
      {"a fault code twice", book::kFaults, 3, 1, "1", 3, "Code"},
      {"a running flag of 2", book::kStates, 3, 4, "2", 3, "Running"},
      {"a name the type list cannot hold", book::kDrive, 3, 2, "ZX", 0, "Name zh"},
      {"a built-in model made generic", book::kDrive, 2, 2, "V7111", 0, "Family"},
  };
  {
    SCOPED_TRACE("the book as given");
    EXPECT_TRUE(problemsOf(genericBook()).empty());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NamedSheet> sheets = genericBook();
    for (NamedSheet& s : sheets)
      if (s.name == c.sheet) {
        s.sheet.set(c.row, c.col, c.text);
      }
    const std::vector<BookProblem> problems = problemsOf(sheets);
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? std::string("none") : problems[1].line(true).toStdString());
    EXPECT_EQ(problems[0].sheet, c.sheet);
    EXPECT_EQ(problems[0].row, c.wantRow);
    EXPECT_EQ(problems[0].column, c.wantColumn) << problems[0].line(true).toStdString();
    EXPECT_FALSE(problems[0].text.isEmpty());
  }
  // A missing sheet and a missing column are named too.
  std::vector<NamedSheet> sheets = genericBook();
  sheets.erase(sheets.begin() + 1);
  sheets[0].sheet.set(1, 2, QStringLiteral("Wert"));
  const std::vector<BookProblem> problems = problemsOf(sheets);
  const auto has = [&](const QString& sheet, const QString& column) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const BookProblem& p) { return p.sheet == sheet && p.column == column; });
  };
  EXPECT_TRUE(has(book::kParameters, QString()));
  EXPECT_TRUE(has(book::kDrive, QStringLiteral("Value")));
}

// A family's monitor value may be a register its polling reads.
TEST(DriveTypeCheck, AFamilyTypesMonitorValueMayBeReadByTheFamilysPolling) {
  std::vector<NamedSheet> sheets = genericBook();
  sheets[0].sheet.set(5, 2, QStringLiteral("MV411"));
  BookContext polling;
  polling.familyReads.push_back({0x3008, 4});
  const auto onlyMonitor = [](const std::vector<BookProblem>& problems) {
    return std::count_if(problems.begin(), problems.end(),
                         [](const BookProblem& p) { return p.sheet == book::kMonitor; });
  };
  sheets[2].sheet.set(3, 1, QStringLiteral("0x3009"));
  EXPECT_EQ(onlyMonitor(problemsOf(sheets, polling)), 0);
  sheets[2].sheet.set(3, 1, QStringLiteral("0x300C"));
  EXPECT_EQ(onlyMonitor(problemsOf(sheets, polling)), 1);
}

TEST(DriveTypeCsv, AParametersTableIsReadAsItsSheet) {
  NamedSheet sheet;
  QString error;
  ASSERT_TRUE(ReadParametersCsv(QByteArray("\xEF\xBB\xBF"
                                           "Code,Register,Name zh,Name en,Unit,Decimals,Min,Max,Default,Access\r\n"
                                           "F0.00,0xF000,最高频率,\"Maximum, top\",Hz,2,50.00,400.00,50.00,STOP\r\n"
                                           "F0.01,61441,\"加速\"\"时间\"\"\",Acceleration,s,1,0.1,3600.0,10.0,RW\n"),
                                sheet, &error))
      << error.toStdString();
  EXPECT_EQ(sheet.name, book::kParameters);
  EXPECT_EQ(sheet.sheet.usedRows(), 3);
  EXPECT_EQ(sheet.sheet.text(2, 4), QStringLiteral("Maximum, top"));
  EXPECT_EQ(sheet.sheet.text(3, 3), QStringLiteral("加速\"时间\""));
  for (const QByteArray& bad :
       {QByteArray("Name,Register\r\nx,1\r\n"), QByteArray("Code,Register\r\n\"open,1\r\n"), QByteArray()}) {
    error.clear();
    EXPECT_FALSE(ReadParametersCsv(bad, sheet, &error)) << bad.toStdString();
    EXPECT_FALSE(error.isEmpty());
  }
}

// An imported type behaves as its family; a built-in model keeps its rules.
TEST(DriveTypeFamilies, AnImportedTypeHasItsFamilysTraitsABuiltInOneItsOwn) {
  DriveTraits::SetTypeFamilies(
      {{QStringLiteral("ZX200"), QStringLiteral("MV411X")}, {QStringLiteral("V7111"), QStringLiteral("RW911X")}});
  EXPECT_TRUE(DriveTraits::Of(QStringLiteral("ZX200")).pumpStates);
  EXPECT_EQ(DriveTraits::Of(QStringLiteral("ZX200")).pollingSection, QLatin1String("MV411"));
  EXPECT_FALSE(DriveTraits::Of(QStringLiteral("V7111")).compressor);
  EXPECT_FALSE(DriveTraits::Of(QStringLiteral("ZX300")).pumpStates);
  DriveTraits::SetTypeFamilies({});
  EXPECT_FALSE(DriveTraits::Of(QStringLiteral("ZX200")).pumpStates);
}

namespace {

TypeListing listing(const char* key, const char* importedAs = nullptr) {
  TypeListing t;
  t.key = QString::fromUtf8(key);
  t.imported = importedAs != nullptr;
  if (importedAs) t.importedAs = QString::fromUtf8(importedAs);
  return t;
}

TypeUser user(int index, const char* type, const char* name = "Pump") {
  return {QString::fromUtf8(name), 1, 3, index, QString::fromUtf8(type)};
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int countRowsOf(const QString& db, const char* table, const char* column, const QString& key) {
  int n = -1;
  const QString name = QStringLiteral("drivetype-test-count");
  {
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    c.setDatabaseName(db);
    if (c.open()) {
      QSqlQuery q(c);
      q.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2=:k").arg(QLatin1String(table), QLatin1String(column)));
      q.bindValue(QStringLiteral(":k"), key);
      if (q.exec() && q.next()) n = q.value(0).toInt();
    }
    c.close();
  }
  QSqlDatabase::removeDatabase(name);
  return n;
}

// The generic book under another key and names.
DriveTypeBook otherType(const char* key) {
  std::vector<BookProblem> problems;
  DriveTypeBook b = ReadDriveTypeSheets(genericBook(), problems);
  b.type = QString::fromLatin1(key);
  b.nameZh = b.type + QStringLiteral(" 泵控制器");
  b.nameEn = b.type + QStringLiteral(" pump controller");
  return b;
}

}  // namespace

// A type goes only when no drive's type can change: not a built-in one, not
// one a drive uses (by its type or its entry), not one listed before a type
// a drive uses, not the last of the list.
TEST(DriveTypeRemoval, OnlyATypeWhoseRemovalChangesNoDrivesType) {
  const std::vector<TypeListing> types = {listing("V7111"),           listing("ZX200", "ZX200"),
                                          listing("ZX200X", "ZX200"), listing("ZX300", "ZX300"),
                                          listing("ZX300X", "ZX300"), listing("MV411")};
  struct Case {
    const char* what;
    const char* type;
    std::vector<TypeUser> users;
    const char* want;  // a part of the reason; empty: removable
  };
  const Case cases[] = {
      {"an unused imported type", "ZX200", {}, ""},
      {"by its English key", "ZX200X", {}, ""},
      {"a drive on a type listed before it", "ZX200", {user(0, "V7111")}, ""},
      {"a drive whose entry is past the list runs as V7111", "ZX300", {user(9, "V7111")}, ""},
      {"a built-in type", "V7111", {}, "built-in"},
      {"a type not listed", "ZX900", {}, "not in the type list"},
      {"a drive of its English key", "ZX200", {user(2, "ZX200X", "Fan 2")}, "Drive \"Fan 2\" (line 1, station 3) uses"},
      {"a drive whose entry is its line", "ZX200X", {user(1, "V7111")}, "uses this type"},
      {"a drive of the type by name only", "ZX200", {user(9, "ZX200")}, "uses this type"},
      {"a drive of a type listed after it", "ZX200", {user(3, "ZX300")}, "uses type ZX300, listed after"},
      {"a drive whose type is listed after it", "ZX300", {user(9, "MV411")}, "uses type MV411, listed after"},
      {"a drive on the last entry", "ZX300X", {user(5, "MV411")}, "listed after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString why = RemovalBlock(types, QString::fromLatin1(c.type), c.users);
    if (*c.want == '\0')
      EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    else
      EXPECT_TRUE(why.contains(QString::fromUtf8(c.want))) << why.toStdString();
  }
  // Four drives: three named, the rest counted; in Chinese too.
  const std::vector<TypeUser> many = {user(1, "ZX200", "A"), user(1, "ZX200", "B"), user(2, "ZX200X", "C"),
                                      user(1, "ZX200", "D")};
  EXPECT_TRUE(RemovalBlock(types, QStringLiteral("ZX200"), many).endsWith(QStringLiteral("and 1 more uses this type")));
  EXPECT_EQ(RemovalBlock(types, QStringLiteral("V7111"), {}, false), QStringLiteral("内置类型不能删除"));
  // The list is never left empty.
  EXPECT_TRUE(RemovalBlock({listing("ZX200", "ZX200"), listing("ZX200X", "ZX200")}, QStringLiteral("ZX200"), {})
                  .contains(QStringLiteral("empty")));
}

// A removed type leaves nothing of either key in the database and the
// list, and every other line of the settings file as it was; a refused or
// failed removal changes nothing.
TEST_F(Installation, ARemovalTakesBothKeysEverywhereOrNothing) {
  settings.writeString(QStringLiteral("DevType"), QStringLiteral("V7111 通用变频器"), QStringLiteral("V7111"));
  ASSERT_TRUE(settings.save());
  QString error;
  for (const char* key : {"ZX200", "ZX300"})
    ASSERT_EQ(ImportDriveType(db, settings, otherType(key), false, &error), ImportOutcome::Imported)
        << error.toStdString();
  const QByteArray withBoth = fileBytes(settingsFile);
  const QStringList zx300 = test::typeRows(db, QStringLiteral("ZX300"));

  // Refused: a drive uses ZX300, listed after ZX200; nothing changes.
  EXPECT_FALSE(RemoveDriveType(db, settings, QStringLiteral("ZX200X"), {user(3, "ZX300")}, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("listed after"))) << error.toStdString();
  EXPECT_EQ(fileBytes(settingsFile), withBoth);
  EXPECT_FALSE(test::typeRows(db, QStringLiteral("ZX200")).isEmpty());

  // The settings file cannot be written: the database keeps the type.
  IniFile unwritable = settings;
  unwritable.setFileName(dir.filePath(QStringLiteral("gone/SysSet.dll")));
  EXPECT_FALSE(RemoveDriveType(db, unwritable, QStringLiteral("ZX300"), {}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(test::typeRows(db, QStringLiteral("ZX300")), zx300);
  EXPECT_EQ(countRowsOf(db, "DriveType", "Type", QStringLiteral("ZX300")), 1);
  EXPECT_EQ(unwritable.readSectionValues(QStringLiteral("DevType")),
            settings.readSectionValues(QStringLiteral("DevType")));

  // No database: the list is kept.
  EXPECT_FALSE(
      RemoveDriveType(dir.filePath(QStringLiteral("none.jpg")), settings, QStringLiteral("ZX300"), {}, &error));
  EXPECT_EQ(settings.readSectionValues(QStringLiteral("DevType")).size(), 5);

  // Removed: both keys' rows of every table, both lines; ZX300 untouched.
  ASSERT_TRUE(RemoveDriveType(db, settings, QStringLiteral("ZX200X"), {user(0, "V7111")}, &error))
      << error.toStdString();
  for (const QString& key : {QStringLiteral("ZX200"), QStringLiteral("ZX200X")}) {
    EXPECT_TRUE(test::typeRows(db, key).isEmpty()) << key.toStdString();
    EXPECT_EQ(countRowsOf(db, "DriveType", "Type", key), 0);
    EXPECT_EQ(countRowsOf(db, "DriveState", "Type", key), 0);
  }
  EXPECT_EQ(test::typeRows(db, QStringLiteral("ZX300")), zx300);
  QByteArray expected = withBoth;
  expected.replace(QStringLiteral("ZX200 泵控制器=ZX200\r\n").toUtf8(), "");
  expected.replace("ZX200 pump controller=ZX200X\r\n", "");
  EXPECT_EQ(fileBytes(settingsFile), expected);
  EXPECT_EQ(settings.readSectionValues(QStringLiteral("DevType")).size(), 3);
}

// A line goes by its name: when the first line of that name is another
// type's, the removal is refused rather than taking the wrong line.
TEST_F(Installation, ARemovalNeverTakesAnotherTypesLine) {
  QString error;
  ASSERT_EQ(ImportDriveType(db, settings, otherType("ZX200"), false, &error), ImportOutcome::Imported);
  IniFile shared;
  shared.setFileName(settingsFile);
  shared.setText(
      QStringLiteral("[DevType]\r\nZX200 泵控制器=V7111\r\nZX200 泵控制器=ZX200\r\nZX200 pump controller=ZX200X\r\n"));
  ASSERT_TRUE(shared.save());
  ASSERT_TRUE(settings.load());
  const QByteArray before = fileBytes(settingsFile);
  EXPECT_FALSE(RemoveDriveType(db, settings, QStringLiteral("ZX200"), {}, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("more than once"))) << error.toStdString();
  EXPECT_EQ(fileBytes(settingsFile), before);
  EXPECT_FALSE(test::typeRows(db, QStringLiteral("ZX200")).isEmpty());
}

// A type's parameters written as CSV read back, with the type the user
// gives beside the file, as the same parameters; a CSV without that type
// is refused before it is read.
TEST_F(Installation, AParametersCsvWrittenReadsBackWithItsGivenType) {
  std::vector<BookProblem> problems;
  const DriveTypeBook b = ReadDriveTypeSheets(genericBook(), problems);
  ASSERT_TRUE(problems.empty());
  const QString file = dir.filePath(QStringLiteral("zx200.CSV"));
  QString error;
  ASSERT_TRUE(IsParametersCsv(file));
  ASSERT_TRUE(WriteDriveTypeFile(file, b, &error)) << error.toStdString();
  EXPECT_TRUE(
      fileBytes(file).startsWith("\xEF\xBB\xBF"
                                 "Code,Register,"));

  std::vector<NamedSheet> sheets;
  EXPECT_FALSE(ReadDriveTypeFile(file, {QStringLiteral("ZX900"), QStringLiteral("MV411"), {}, {}}, sheets, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("needs"))) << error.toStdString();
  EXPECT_TRUE(sheets.empty());

  const CsvDrive given{QStringLiteral("ZX900"), QStringLiteral("V7111"), QStringLiteral("ZX900 风机"),
                       QStringLiteral("ZX900 fan")};
  ASSERT_TRUE(ReadDriveTypeFile(file, given, sheets, &error)) << error.toStdString();
  const DriveTypeBook read = CheckedDriveTypeBook(sheets, settings, problems);
  for (const BookProblem& p : problems) ADD_FAILURE() << p.line(true).toStdString();
  EXPECT_EQ(read.type, QStringLiteral("ZX900"));
  EXPECT_EQ(read.nameEn, QStringLiteral("ZX900 fan"));
  EXPECT_EQ(read.family, TypeFamily::V7111);
  ASSERT_EQ(read.parameters.size(), b.parameters.size());
  for (size_t i = 0; i < b.parameters.size(); ++i) {
    const TypeParameter &want = b.parameters[i], &got = read.parameters[i];
    SCOPED_TRACE(want.code.toStdString());
    EXPECT_EQ(std::tie(got.code, got.reg, got.nameZh, got.nameEn, got.unit, got.format, got.def, got.flags, got.group),
              std::tie(want.code, want.reg, want.nameZh, want.nameEn, want.unit, want.format, want.def, want.flags,
                       want.group));
  }
}

namespace {

// The cell at (row, col) of the sheet called `name` set to `text` (none
// when empty).
void setCell(std::vector<NamedSheet>& sheets, const QString& name, int row, int col, const QString& text) {
  for (NamedSheet& s : sheets)
    if (s.name == name) s.sheet.set(row, col, text);
}

// The generic book whose Drive sheet says how its values are given (row
// 18, after the control keys) and whose first parameter (F0.00, row 2) has
// the format and limits given.
std::vector<NamedSheet> bookWithLimits(const QString& values, int format, const QString& min, const QString& max,
                                       const QString& def) {
  std::vector<NamedSheet> sheets = genericBook();
  setCell(sheets, book::kDrive, 18, 1, QStringLiteral("Values"));
  setCell(sheets, book::kDrive, 18, 2, values);
  setCell(sheets, book::kParameters, 1, 14, QStringLiteral("Format"));
  setCell(sheets, book::kParameters, 2, 14, QString::number(format));
  setCell(sheets, book::kParameters, 2, 7, min);
  setCell(sheets, book::kParameters, 2, 8, max);
  setCell(sheets, book::kParameters, 2, 9, def);
  if (values.compare(QLatin1String("register"), Qt::CaseInsensitive) == 0) {
    // F0.01 (one decimal) as the register holds its values too.
    setCell(sheets, book::kParameters, 3, 7, QStringLiteral("1"));
    setCell(sheets, book::kParameters, 3, 8, QStringLiteral("36000"));
    setCell(sheets, book::kParameters, 3, 9, QStringLiteral("100"));
  }
  return sheets;
}

}  // namespace

// A generic drive's monitor may show its own state, fault and running
// frequency, which its polling reads although no parameter names them; a
// register nothing reads (its command and set-point registers are written,
// never polled) is still refused.
TEST_F(Installation, AGenericMonitorMayShowTheDrivesOwnStateFaultAndRunningFrequency) {
  struct Case {
    const char* what;
    const char* reg;
    bool read;
  };
  const Case cases[] = {
      {"the state register", "0x3000", true},
      {"the fault register", "0x3001", true},
      {"the running-frequency register, no parameter", "0x3010", true},
      {"the command register", "0x2000", false},
      {"the set-point register", "0x2001", false},
      {"a register nothing reads", "0x3009", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NamedSheet> sheets = genericBook();
    setCell(sheets, book::kDrive, 17, 2, QStringLiteral("0x3010"));  // the running frequency
    setCell(sheets, book::kMonitor, 3, 1, QString::fromLatin1(c.reg));
    const std::vector<BookProblem> problems = problemsOf(sheets);
    if (c.read) {
      for (const BookProblem& p : problems) ADD_FAILURE() << p.line(true).toStdString();
    } else {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].sheet, book::kMonitor);
      EXPECT_EQ(problems[0].row, 3);
      EXPECT_TRUE(problems[0].text.contains(QStringLiteral("state, fault or running-frequency")))
          << problems[0].line(true).toStdString();
    }
  }

  // Imported, its panel's rows are polled with the drive's own registers.
  std::vector<NamedSheet> sheets = genericBook();
  setCell(sheets, book::kMonitor, 2, 1, QStringLiteral("0x3000"));
  setCell(sheets, book::kMonitor, 3, 1, QStringLiteral("0x3001"));
  std::vector<BookProblem> problems;
  const DriveTypeBook b = CheckedDriveTypeBook(sheets, settings, problems);
  ASSERT_TRUE(problems.empty()) << problems[0].line(true).toStdString();
  QString error;
  ASSERT_EQ(ImportDriveType(db, settings, b, false, &error), ImportOutcome::Imported) << error.toStdString();
  IniFile written(settingsFile);
  ASSERT_TRUE(written.load());
  EXPECT_EQ(written.readSectionValues(QStringLiteral("ZX200")), QStringList{QStringLiteral("01033000=000359")});
  DriveTypeBook again;
  ASSERT_TRUE(BookOfType(db, settings, QStringLiteral("ZX200"), again, &error)) << error.toStdString();
  ASSERT_EQ(again.monitor.size(), 2u);
  EXPECT_EQ(again.monitor[0].reg, 0x3000);
}

// Min, Max and Default are read one way, as the Drive sheet's Values says
// (shown, the default, or register), and each must be a number the
// parameter's register holds by its format; the limits are kept as the
// keypad shows them.
TEST(DriveTypeValues, MinMaxAndDefaultAreEachWhatTheRegisterHolds) {
  struct Case {
    const char* what;
    const char* values;
    int format;
    const char *min, *max, *def;
    const char* refusedColumn;  // empty: read
    const char* wantMin = "";
    const char* wantMax = "";
    uint16_t wantDef = 0;
  };
  const Case cases[] = {
      {"as shown", "", 2, "50.00", "400.00", "50.00", "", "50.00", "400.00", 5000},
      {"as shown, said so", "Shown", 2, "0", "400", "50", "", "0", "400", 5000},
      {"a default as the register holds it, read as shown", "shown", 2, "0.00", "400.00", "5000", "Default"},
      {"a max no register holds, read as shown", "shown", 2, "0.00", "40000", "50.00", "Max"},
      {"as the register holds them, scaled by the decimals", "register", 2, "0", "40000", "5000", "", "0.00", "400.00",
       5000},
      {"hex as the register holds it", "Register", 2, "0", "0x9C40", "0x1388", "", "0.00", "400.00", 5000},
      {"beyond a word", "register", 2, "0", "70000", "5000", "Max"},
      {"no whole number", "register", 2, "0", "400.00", "5000", "Max"},
      {"signed", "register", 91, "-3000", "3000", "-10", "", "-300.0", "300.0", 0xFFF6},
      {"a signed format's word above 32767", "register", 91, "65236", "3000", "0", "Min"},
      {"signed, shown beyond its word", "shown", 91, "-300.0", "3300.0", "0.0", "Max"},
      {"hexadecimal format", "register", 70, "0", "65535", "0x1A2B", "", "H.0000", "H.FFFF", 0x1A2B},
      {"32-bit limits", "register", 50, "0", "99999999", "100", "", "0", "99999999", 100},
      {"a 32-bit row's default is its low word", "register", 50, "0", "99999999", "70000", "Default"},
      {"a bit pattern", "register", 8, "0", "255", "15", "", "0000 0000", "1111 1111", 15},
      {"a bit pattern wider than it shows", "register", 8, "0", "256", "15", "Max"},
      {"hexadecimal limits compared as numbers", "shown", 70, "H.0F00", "H.00FF", "H.0F00", "Min"},
      {"a default of 177.79 is a value like any other", "shown", 2, "0.00", "655.35", "177.79", "", "0.00", "655.35",
       17779},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<NamedSheet> sheets =
        bookWithLimits(QString::fromLatin1(c.values), c.format, QString::fromLatin1(c.min), QString::fromLatin1(c.max),
                       QString::fromLatin1(c.def));
    std::vector<BookProblem> problems;
    const DriveTypeBook b = ReadDriveTypeSheets(sheets, problems);
    CheckDriveTypeBook(b, {}, problems);
    if (*c.refusedColumn) {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].sheet, book::kParameters);
      EXPECT_EQ(problems[0].row, 2);
      EXPECT_EQ(problems[0].column, QString::fromLatin1(c.refusedColumn)) << problems[0].line(true).toStdString();
      continue;
    }
    for (const BookProblem& p : problems) ADD_FAILURE() << p.line(true).toStdString();
    ASSERT_FALSE(b.parameters.empty());
    const TypeParameter& p = b.parameters[0];
    EXPECT_EQ(p.min, QString::fromLatin1(c.wantMin));
    EXPECT_EQ(p.max, QString::fromLatin1(c.wantMax));
    EXPECT_EQ(p.def, c.wantDef);
  }

  // A shown value beyond the register says how a register map's is given.
  std::vector<BookProblem> problems;
  ReadDriveTypeSheets(bookWithLimits({}, 2, QStringLiteral("0"), QStringLiteral("40000"), QStringLiteral("50")),
                      problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line(true),
            QStringLiteral("Parameters row 2, Max: max \"40000\" is beyond what the register holds by format 2: "
                           "0.00 to 655.35 as shown (a table of the values as the register holds them says Values = "
                           "register on its Drive sheet)"));
  problems.clear();
  ReadDriveTypeSheets(bookWithLimits(QStringLiteral("keypad"), 2, {}, {}, {}), problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].sheet, book::kDrive);
  EXPECT_EQ(problems[0].row, 18);
  EXPECT_EQ(problems[0].column, QStringLiteral("Value"));
}

// A type given as the register holds its values, imported, exported to a
// workbook and imported again into an empty installation gives the same
// rows: the export says how it gives its values, and a default the keypad
// cannot show (177.79 is the no-value marker's word; a format that shows no
// digits) comes back as it was.
TEST_F(Installation, ATypeGivenAsTheRegisterHoldsItExportsAndImportsToTheSameRows) {
  std::vector<NamedSheet> sheets = bookWithLimits(QStringLiteral("register"), 2, QStringLiteral("0"),
                                                  QStringLiteral("65535"), QStringLiteral("17779"));
  // F0.01 signed with one decimal, D0.00 of a format that shows every value as "0.0".
  setCell(sheets, book::kParameters, 3, 14, QStringLiteral("91"));
  setCell(sheets, book::kParameters, 3, 7, QStringLiteral("-30000"));
  setCell(sheets, book::kParameters, 3, 8, QStringLiteral("0x7FFF"));
  setCell(sheets, book::kParameters, 3, 9, QStringLiteral("-5"));
  setCell(sheets, book::kParameters, 4, 14, QStringLiteral("60"));
  setCell(sheets, book::kParameters, 4, 9, QStringLiteral("5"));
  std::vector<BookProblem> problems;
  const DriveTypeBook b = CheckedDriveTypeBook(sheets, settings, problems);
  for (const BookProblem& p : problems) ADD_FAILURE() << p.line(true).toStdString();
  QString error;
  ASSERT_EQ(ImportDriveType(db, settings, b, false, &error), ImportOutcome::Imported) << error.toStdString();

  DriveTypeBook stored;
  ASSERT_TRUE(BookOfType(db, settings, QStringLiteral("ZX200"), stored, &error)) << error.toStdString();
  const QString file = dir.filePath(QStringLiteral("zx200.xlsx"));
  ASSERT_TRUE(WriteDriveTypeFile(file, stored, &error)) << error.toStdString();
  std::vector<NamedSheet> exported;
  ASSERT_TRUE(ReadDriveTypeFile(file, {}, exported, &error)) << error.toStdString();
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(exported[0].sheet.text(8, 1), QStringLiteral("Values"));
  EXPECT_EQ(exported[0].sheet.text(8, 2), QStringLiteral("shown"));

  QTemporaryDir other;
  const QString otherDb = other.filePath(QStringLiteral("InverterD.jpg"));
  test::makeDatabase(otherDb, {});
  IniFile otherSettings(other.filePath(QStringLiteral("SysSet.dll")));
  const DriveTypeBook read = CheckedDriveTypeBook(exported, otherSettings, problems);
  for (const BookProblem& p : problems) ADD_FAILURE() << p.line(true).toStdString();
  ASSERT_EQ(ImportDriveType(otherDb, otherSettings, read, false, &error), ImportOutcome::Imported)
      << error.toStdString();
  for (const QString& key : {QStringLiteral("ZX200"), QStringLiteral("ZX200X")})
    EXPECT_EQ(test::typeRows(otherDb, key), test::typeRows(db, key)) << key.toStdString();
  const QStringList rows = test::typeRows(db, QStringLiteral("ZX200"));
  for (const char* want : {"V7111|F0.00|61440|最高频率|17779|655.35|0.00|2||ZX200|Hz|1",
                           "V7111|F0.01|61441|加速时间|65531|3276.7|-3000.0|91||ZX200|s|0",
                           "V7111|D0.00|12290|运行频率|5|||60||ZX200|Hz|32"})
    EXPECT_TRUE(rows.contains(QString::fromUtf8(want))) << want << "\n" << rows.join(QLatin1Char('\n')).toStdString();
}

// A register cell the workbook holds without its text (a formula without
// its result, a shared string it does not have) is named by that cause
// alone, not as an empty register; so is a key of the Drive sheet. A cell
// of a column no one reads says nothing.
TEST(DriveTypeCheck, ACellWithoutItsTextIsNamedByItsCause) {
  std::vector<NamedSheet> sheets = genericBook();
  const QString formula = QStringLiteral("cell Parameters!B2 holds a formula whose result the file does not keep");
  const QString shared = QStringLiteral("cell Drive!B9 names shared string 40, but the workbook has 12");
  sheets[1].sheet.addUnread(2, 2, formula);  // in place of the register given
  sheets[1].sheet.addUnread(2, 20, QStringLiteral("cell Parameters!T2 holds a formula"));
  sheets[0].sheet.addUnread(9, 2, shared);
  for (NamedSheet& s : sheets) s.sheet.settle();
  std::vector<BookProblem> problems;
  const DriveTypeBook b = ReadDriveTypeSheets(sheets, problems);
  CheckDriveTypeBook(b, {}, problems);
  std::vector<std::tuple<QString, int, QString, QString>> got;
  for (const BookProblem& p : problems) got.emplace_back(p.sheet, p.row, p.column, p.text);
  EXPECT_EQ(got,
            (std::vector<std::tuple<QString, int, QString, QString>>{
                {book::kDrive, 9, QStringLiteral("Value"), shared},
                {book::kParameters, 2, QStringLiteral("Register"), formula},
                {book::kDrive, 0, QStringLiteral("Fault register"), QStringLiteral("a generic drive needs this key")}}))
      << (problems.empty() ? std::string() : problems.back().line(true).toStdString());
}
