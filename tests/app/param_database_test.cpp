/*
 * Checks ParamDatabase against a temporary database filled from kRows. It covers loading parameter
 * definitions into a drive's value list, writes made with bound values, fault names in both
 * languages, groups, grid rows, searches, locating a loaded row, and monitored values. Each test
 * gets a fresh fixture: the database file is written first, and only then is ParamDatabase opened
 * on it. Database errors go to the CommLayer's message list. Drives made through drive() stay
 * owned by the fixture for the whole test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/MonitorValues.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"
#include "support/test_database.h"

using namespace kelvara;

namespace {

// Rows of every type share the V7111 table and are told apart by the type column, so a V7111 drive
// sees four rows. Registers are decimal: 61442 is 0xF002 and 28672 is 0x7000. Group P9 has its
// last column 0, which VisibleGroups leaves out. The padded fault name checks trimming.
const char* kRows = R"SQL(
INSERT INTO V7111 VALUES ('P0.02',61442,'命令源',2,'2','0',0,'0 面板 1 端子 2 通讯','V7111','',1);
INSERT INTO V7111 VALUES ('P0.12',61452,'最大频率',5000,'320.00','50.00',2,'','V7111','Hz',9);
INSERT INTO V7111 VALUES ('P2.01',61953,'额定功率',55,'1000.0','0.1',1,'','V7111','kW',9);
INSERT INTO V7111 VALUES ('D0.00',28672,'运行频率',0,'320.00','0.00',2,'','V7111','Hz',32);
INSERT INTO V7111 VALUES ('P0.02',61442,'Command source',2,'2','0',0,'','V7111X','',1);
INSERT INTO V7111 VALUES ('P102',102,'Command source',2,'2','0',0,'','MV411X','',1);
INSERT INTO InvGroup VALUES ('P0','基本参数','V7111',1);
INSERT INTO InvGroup VALUES ('P2','电机参数','V7111',1);
INSERT INTO InvGroup VALUES ('P9','隐藏','V7111',0);
INSERT INTO Invfault VALUES ('欠压','V7111',9);
INSERT INTO Invfault VALUES ('Undervoltage','V7111X',9);
INSERT INTO Invfault VALUES ('  缺水  ','MV411',24);
INSERT INTO Invfault VALUES ('K5111X 缺水','K5111X',24);
INSERT INTO Invfault VALUES ('水压低','MV411',25);
INSERT INTO Invfault VALUES ('Low pressure','MV411X',25);
INSERT INTO inf_Grid VALUES ('设定频率',28673,2,'V7111',2);
INSERT INTO inf_Grid VALUES ('运行频率',28672,2,'V7111',1);
)SQL";

class ParamDb : public ::testing::Test {
 protected:
  // The order matters: the file must hold its tables before ParamDatabase opens it. Members are
  // destroyed in reverse order, so the drives go first, then db, then comm.
  ParamDb() {
    path = dir.filePath(QStringLiteral("InverterD.jpg"));
    test::makeDatabase(path, QString::fromUtf8(kRows));
    db = std::make_unique<ParamDatabase>(path, comm.messages);
  }
  // The station is formatted as two upper-case hex digits, so 10 becomes "0A". Each drive is held
  // by unique_ptr, so the returned reference stays valid when later calls grow the vector.
  TDeviceClass& drive(const char* type, uint8_t station = 1) {
    drives.push_back(std::make_unique<TDeviceClass>(comm, QStringLiteral("D"), QString::asprintf("%02X", station)));
    drives.back()->setsType(QString::fromLatin1(type));
    return *drives.back();
  }
  QTemporaryDir dir;
  QString path;
  CommLayer comm;
  std::unique_ptr<ParamDatabase> db;
  std::vector<std::unique_ptr<TDeviceClass>> drives;
};

}  // namespace

// Opening a missing file must not create an empty database. It leaves exactly one message and
// makes every load return false.
TEST_F(ParamDb, MissingFileIsReportedAndNotCreated) {
  ParamDatabase missing(dir.filePath(QStringLiteral("nothing.jpg")), comm.messages);
  EXPECT_FALSE(missing.ISConnect());
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nothing.jpg"))));
  ASSERT_EQ(comm.messages.Count(), 1);
  EXPECT_TRUE(comm.messages.GetMessage(0)->sInfo.startsWith(QStringLiteral("Database ")));
  EXPECT_EQ(comm.messages.GetMessage(0)->bType, 100);
  TDeviceClass& d = drive("V7111");
  EXPECT_FALSE(missing.LoadParamList(d));
}

// The two polled entries stand for values read before the definitions arrived. Loading must merge
// into them rather than replace the list.
TEST_F(ParamDb, LoadMergesDefinitionsAndKeepsValues) {
  TDeviceClass& d = drive("V7111");
  d.updateVL(0x7000, 1234, 9);  // already polled
  d.updateVL(0x3000, 3, 9);     // polled, not a parameter
  ASSERT_TRUE(db->LoadParamList(d));
  // There are five entries: the two polled registers, one of which gains a definition, plus three
  // new definitions. The list ends up sorted by register.
  ASSERT_EQ(d.vL.size(), 5u);
  std::vector<uint16_t> order;
  for (const auto& e : d.vL) order.push_back(e.a);
  EXPECT_EQ(order, (std::vector<uint16_t>{0x3000, 0x7000, 0xF002, 0xF00C, 0xF201}));
  const TValRec& run = d.vL[1];
  EXPECT_EQ(run.FNo, QStringLiteral("D0.00"));
  EXPECT_EQ(run.nam, QStringLiteral("运行频率"));
  EXPECT_EQ(run.v, 1234);  // the value read stays
  EXPECT_EQ(run.s, 9);
  EXPECT_EQ(run.Pro, 32);
  const TValRec& max = d.vL[3];
  EXPECT_EQ(max.v, kNoValue);  // not read yet: shows "-.-"
  EXPECT_EQ(max.def, 5000);
  EXPECT_EQ(max.max, QStringLiteral("320.00"));
  EXPECT_EQ(max.dot, 2);
  EXPECT_EQ(max.uni, QStringLiteral("Hz"));
  EXPECT_EQ(max.Pro, 9);
  EXPECT_EQ(d.getValStr(3, QStringLiteral("?"), true), QStringLiteral("50.00"));
  EXPECT_EQ(d.vL[2].Des, QStringLiteral("0 面板 1 端子 2 通讯"));
  // loadedRows holds the four rows of the V7111 type only. The V7111X and MV411X rows in the same
  // table are not counted.
  EXPECT_TRUE(db->loadStatusText().startsWith(QStringLiteral("0 deleteDuplicate ")));
  EXPECT_EQ(db->loadedRows().size(), 4u);
}

// Each rule is checked on its own drive, so one drive's state cannot decide another drive's
// result.
TEST_F(ParamDb, LoadRules) {
  TDeviceClass& a = drive("V7111", 1);
  EXPECT_TRUE(db->LoadParamList(a));
  EXPECT_FALSE(db->LoadParamList(a));  // nothing new for the same drive

  // A second drive of the same type gets the definitions too.
  TDeviceClass& b = drive("V7111", 2);
  EXPECT_TRUE(db->LoadParamList(b));
  EXPECT_EQ(b.vL.size(), 4u);

  // A type without rows leaves the list as it is.
  TDeviceClass& none = drive("ZZ100", 3);
  none.updateVL(5, 5, 0);
  EXPECT_FALSE(db->LoadParamList(none));
  EXPECT_EQ(none.vL.size(), 1u);

  // A drive with 100 entries or more is not loaded again...
  TDeviceClass& big = drive("MV411X", 4);
  for (uint16_t r = 0; r < 100; ++r) big.updateVL(r, r, 0);
  EXPECT_FALSE(db->LoadParamList(big));
  // ...unless the table was written since.
  big.vL[0].FNo = QStringLiteral("P000");
  ASSERT_TRUE(db->SaveAddParam(big, 0));
  EXPECT_TRUE(db->ParamTableChanged());
  EXPECT_TRUE(db->LoadParamList(big));
  EXPECT_FALSE(db->ParamTableChanged());
}

// The name holds a quote and SQL text. If it reached the database as query text, the second load
// of V7111 could not return it unchanged.
TEST_F(ParamDb, WritesAreBoundSoAnyTextIsStoredAsTyped) {
  TDeviceClass& d = drive("V7111");
  ASSERT_TRUE(db->LoadParamList(d));
  const int i = d.getAddrInd(0xF201);
  TValRec& e = d.vL[static_cast<size_t>(i)];
  e.nam = QStringLiteral("Motor's power'); DROP TABLE V7111; --");
  e.max = QStringLiteral("999.9");
  e.def = 75;
  QString error;
  ASSERT_TRUE(db->SaveUpdateParam(d, 0xF201, &error)) << error.toStdString();
  EXPECT_TRUE(db->ParamTableChanged());

  TDeviceClass& again = drive("V7111", 2);
  ASSERT_TRUE(db->LoadParamList(again));
  const TValRec& back = again.vL[static_cast<size_t>(again.getAddrInd(0xF201))];
  EXPECT_EQ(back.nam, QStringLiteral("Motor's power'); DROP TABLE V7111; --"));
  EXPECT_EQ(back.max, QStringLiteral("999.9"));
  EXPECT_EQ(back.def, 75);

  // Add and delete with a type key holding a quote.
  TDeviceClass& odd = drive("O'Type", 3);
  odd.updateVL(0xF005, 1, 0);
  TValRec& n = odd.vL[0];
  n.FNo = QStringLiteral("P0.05");
  n.nam = QStringLiteral("It's new");
  ASSERT_TRUE(db->SaveAddParam(odd, 0xF005, &error)) << error.toStdString();
  EXPECT_EQ(db->SearchParams(QStringLiteral("O'Type")).size(), 1u);
  EXPECT_EQ(db->SearchParams(QStringLiteral("O'Type")).front().Name, QStringLiteral("It's new"));
  EXPECT_FALSE(db->SaveAddParam(odd, 0xF005, &error));  // the same register twice is refused
  EXPECT_FALSE(error.isEmpty());
  ASSERT_TRUE(db->deleteParam(odd, 0xF005));
  EXPECT_TRUE(db->SearchParams(QStringLiteral("O'Type")).empty());
  EXPECT_FALSE(db->SaveUpdateParam(odd, 0x1234));  // not in the value list: nothing to write
}

// These cases use GetFaultStr directly, with no database names installed on comm. Its fallbacks
// ("not Find 23", and an empty name for code 0) show what the drive-level lookup in the next test
// avoids.
TEST_F(ParamDb, FaultNamesPreferTheExactType) {
  struct Case {
    const char* type;
    bool english;
    int code;
    const char* name;
  };
  const Case cases[] = {
      {"V7111", false, 9, "欠压"},
      {"V7111", true, 9, "欠压"},  // V7111X or V7111: the exact type wins
      {"V7112", true, 9, "Undervoltage"},
      {"K5111X", false, 24, "K5111X 缺水"},  // MV411 or K5111X: the exact type wins
      {"K5111X", false, 25, "水压低"},
      {"MV411X", false, 25, "Low pressure"},
      {"MV411", false, 24, "缺水"},  // trimmed
      {"", false, 9, "欠压"},
      {"V7111", false, 23, "not Find 23"},
      {"V7111", false, 0, ""},
  };
  for (const Case& c : cases) {
    TDeviceClass& d = drive(c.type);
    d.setFault(static_cast<uint16_t>(c.code));
    EXPECT_EQ(db->GetFaultStr(d, c.english), QString::fromUtf8(c.name)) << c.type << " " << c.code;
  }
}

// What every window shows: the name in the installation's language, even
// for a drive whose type is the other language's table (a pump of type
// MV411X in a Chinese installation), and no "not Find" for a code the table
// lacks: the drive names it from its built-in table or as unknown.
TEST_F(ParamDb, FaultNamesInTheChosenLanguageEverywhere) {
  struct Case {
    const char* type;
    bool english;
    int code;
    const char* name;
  };
  const Case cases[] = {
      {"V7111", false, 9, "欠压"},
      {"V7111", true, 9, "Undervoltage"},  // not the Chinese table of the exact type
      {"V7111X", false, 9, "欠压"},
      {"MV411X", false, 25, "水压低"},
      {"MV411X", true, 25, "Low pressure"},
      {"MV411", true, 25, "Low pressure"},
      {"K5111X", false, 24, "K5111X 缺水"},  // a type with names of its own
      {"MV411", false, 24, "缺水"},
      {"V7111", false, 14, "模块过热"},  // not in the table: the built-in name
      {"V7111", false, 127, "未知故障 127"},
      {"V7111", true, 127, "unknown fault 127"},
  };
  // This installs db as the source that drives consult through comm for fault names.
  UseDatabaseFaultNames(comm, *db);
  for (const Case& c : cases) {
    TDeviceClass& d = drive(c.type);
    EXPECT_EQ(d.FaultName(c.code, c.english), QString::fromUtf8(c.name)) << c.type << " " << c.code;
    EXPECT_FALSE(d.FaultName(c.code, c.english).contains(QStringLiteral("not Find")));
  }
  // comm outlives db in the fixture, so the pointer is cleared before db is destroyed.
  comm.faultNames = nullptr;
}

// SaveFaultName tells three outcomes apart: same text as stored, changed text, and a new code for
// the type. FaultName returns nullopt only for a code with no row.
TEST_F(ParamDb, FaultNameEditorSave) {
  using S = ParamDatabase::FaultNameSave;
  EXPECT_EQ(db->SaveFaultName(QStringLiteral("V7111"), 9, QStringLiteral("欠压")), S::Unchanged);
  EXPECT_EQ(db->SaveFaultName(QStringLiteral("V7111"), 9, QStringLiteral("母线欠压")), S::Updated);
  EXPECT_EQ(db->FaultName(QStringLiteral("V7111"), 9), std::optional<QString>(QStringLiteral("母线欠压")));
  EXPECT_EQ(db->SaveFaultName(QStringLiteral("V7111"), 60, QStringLiteral("O'Brien's fault")), S::Inserted);
  EXPECT_EQ(db->FaultName(QStringLiteral("V7111"), 60), std::optional<QString>(QStringLiteral("O'Brien's fault")));
  EXPECT_EQ(db->FaultName(QStringLiteral("V7111"), 61), std::nullopt);
}

TEST_F(ParamDb, GroupsGridAndSearch) {
  const auto groups = db->VisibleGroups(QStringLiteral("V7111"));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].FunctNo, QStringLiteral("P0"));
  EXPECT_EQ(groups[1].FunctGroup, QStringLiteral("电机参数"));

  // Grid rows come back ordered by their ID column, not by insertion order.
  auto rows = db->GridRows(QStringLiteral("V7111"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Name, QStringLiteral("运行频率"));  // by ID
  // The register is passed as decimal text: 28676 is stored as 0x7004.
  ASSERT_TRUE(db->UpdateGridRow(QStringLiteral("V7111"), 2, QStringLiteral("输出电流"), QStringLiteral("28676"),
                                QStringLiteral("2")));
  rows = db->GridRows(QStringLiteral("V7111"));
  EXPECT_EQ(rows[1].Name, QStringLiteral("输出电流"));
  EXPECT_EQ(rows[1].Ind, 0x7004);

  EXPECT_EQ(db->SearchParams(QStringLiteral("V7111"), ParamFilter::NameLike, QStringLiteral("频率")).size(), 2u);
  EXPECT_EQ(db->SearchParams(QStringLiteral("V7111"), ParamFilter::UnitLike, QStringLiteral("k")).size(), 1u);
  EXPECT_EQ(db->SearchParams(QStringLiteral("V7111"), ParamFilter::DetailLike, QStringLiteral("通讯")).size(), 1u);
  EXPECT_EQ(db->SearchParams(QStringLiteral("V7111"), ParamFilter::ReadOnly).size(), 1u);
  EXPECT_EQ(db->SearchParams(QStringLiteral("V7111"), ParamFilter::ModelDependent).size(), 2u);
  // The filter text is bound as a value, so this quote trick matches no name and returns nothing.
  EXPECT_TRUE(db->SearchParams(QStringLiteral("V7111"), ParamFilter::NameLike, QStringLiteral("x' OR '1'='1")).empty());
  const auto all = db->SearchParams(QStringLiteral("V7111"));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.front().ID, 0x7000);
  EXPECT_EQ(all.back().DevType, QStringLiteral("V7111"));
}

// The row index counts within the loaded V7111 rows in register order (0x7000, 0xF002, 0xF00C,
// 0xF201), so 0xF00C is at index 2.
TEST_F(ParamDb, LocateLoadedRow) {
  TDeviceClass& d = drive("V7111");
  ASSERT_TRUE(db->LoadParamList(d));
  EXPECT_EQ(db->LocateParamRecord(0xF00C), 2);
  EXPECT_EQ(db->currentRow(), 2);
  EXPECT_EQ(db->LocateParamRecord(0x7000), 0);
  EXPECT_EQ(db->LocateParamRecord(0x1234), -1);
  EXPECT_GE(db->currentRow(), 0);  // left on the last row examined
}

// The monitored values of a type pair its Chinese and English rows by place
// and register, split each title's unit off, and scale the word as the
// format says; either language's key gives the same list.
TEST_F(ParamDb, MonitorValuesPairBothLanguagesAndScaleByFormat) {
  // This replaces the grid rows with pairs for ZX1 and ZX1X. The rows at place 3 have different
  // registers, so they do not pair. OnlyX has no Chinese partner.
  test::runSql(path, QString::fromUtf8(R"SQL(
DELETE FROM inf_Grid;
INSERT INTO inf_Grid VALUES ('运行频率(Hz)',28672,2,'ZX1',1);
INSERT INTO inf_Grid VALUES ('转矩(%)',28675,91,'ZX1',2);
INSERT INTO inf_Grid VALUES ('状态',28676,0,'ZX1',3);
INSERT INTO inf_Grid VALUES ('Running frequency (Hz)',28672,2,'ZX1X',1);
INSERT INTO inf_Grid VALUES ('Torque(%)',28675,91,'ZX1X',2);
INSERT INTO inf_Grid VALUES ('Other',28699,0,'ZX1X',3);
INSERT INTO inf_Grid VALUES ('Speed(rpm)',28680,0,'OnlyX',1);
)SQL"));
  for (const char* key : {"ZX1", "ZX1X"}) {
    SCOPED_TRACE(key);
    QString error;
    const auto values = MonitorValuesOf(*db, QString::fromLatin1(key), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].reg, 28672);
    EXPECT_EQ(values[0].nameZh, QStringLiteral("运行频率"));
    EXPECT_EQ(values[0].nameEn, QStringLiteral("Running frequency"));
    EXPECT_EQ(values[0].unit, QStringLiteral("Hz"));
    // Format 2 means two decimals, so the word 5000 reads as 50.00.
    EXPECT_DOUBLE_EQ(values[0].number(5000), 50.0);
    EXPECT_EQ(values[1].decimals, 1);
    // 0xFFF6 taken as signed is -10. With format 91's one decimal that gives -1.0.
    EXPECT_DOUBLE_EQ(values[1].number(0xFFF6), -1.0);  // signed with one decimal
    // A row whose places no longer pair keeps its own name in both.
    const bool english = QString::fromLatin1(key).endsWith(QLatin1Char('X'));
    EXPECT_EQ(values[2].reg, english ? 28699 : 28676);
    EXPECT_EQ(values[2].nameZh, values[2].nameEn);
    EXPECT_TRUE(values[2].unit.isEmpty());
  }
  // "Only" finds the OnlyX rows. With no Chinese row, the English title fills nameZh as well.
  const auto onlyEnglish = MonitorValuesOf(*db, QStringLiteral("Only"));
  ASSERT_EQ(onlyEnglish.size(), 1u);
  EXPECT_EQ(onlyEnglish[0].nameZh, QStringLiteral("Speed"));
  EXPECT_EQ(onlyEnglish[0].unit, QStringLiteral("rpm"));
  EXPECT_TRUE(MonitorValuesOf(*db, QStringLiteral("None")).empty());
}
