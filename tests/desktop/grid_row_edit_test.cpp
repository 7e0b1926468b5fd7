// The monitor-grid row editor without its window: the item under a grid
// cell, the checks of the typed register and format, and the write to
// table inf_Grid by type and item number.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/ParamDatabase.h"
#include "desktop/GridRowEdit.h"
#include "link/CommLayer.h"
#include "support/test_database.h"

using namespace kelvara;

// Columns 0–1 are the left half and give item 2·row+1; columns 2–3 are the right half and give
// 2·row+2. For example, (1,2) gives 4 and (5,3) gives 12.
TEST(GridItemAt, LeftAndRightHalvesOfEachRow) {
  const std::tuple<int, int, int> cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 2},  {0, 3, 2},
                                             {1, 2, 4}, {1, 1, 3}, {5, 0, 11}, {5, 3, 12}};
  for (auto [row, column, item] : cases) EXPECT_EQ(GridItemAt(row, column), item) << row << "," << column;
}

// Four V7111 rows plus a V7111X row that shares ID 4, so a save must match both the type and the
// item.
class GridRowSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.filePath(QStringLiteral("InverterD.jpg"));
    test::makeDatabase(
        path,
        QStringLiteral("INSERT INTO inf_Grid (Name,Ind,dot,sType,ID) VALUES ('运行频率',28672,2,'V7111',1);\n"
                       "INSERT INTO inf_Grid (Name,Ind,dot,sType,ID) VALUES ('设定频率',28673,2,'V7111',2);\n"
                       "INSERT INTO inf_Grid (Name,Ind,dot,sType,ID) VALUES ('电流',28676,2,'V7111',3);\n"
                       "INSERT INTO inf_Grid (Name,Ind,dot,sType,ID) VALUES ('电压',28675,0,'V7111',4);\n"
                       "INSERT INTO inf_Grid (Name,Ind,dot,sType,ID) VALUES ('Frequency',28672,2,'V7111X',4);\n"));
    // The database is opened only after makeDatabase has written the file.
    db = std::make_unique<ParamDatabase>(path, comm.messages);
  }
  // rows() reads a type's rows back through GridRows to check what a save stored.
  std::vector<GridRow> rows(const char* type) { return db->GridRows(QString::fromLatin1(type)); }

  QTemporaryDir dir;
  QString path;
  CommLayer comm;
  std::unique_ptr<ParamDatabase> db;
};

// Item 4's name, register and format are replaced as typed. The other three V7111 rows keep their
// registers.
TEST_F(GridRowSaving, WritesTheRowOfThatTypeAndItemAsTyped) {
  QString error;
  // The right half of grid row 2 is item 4.
  ASSERT_EQ(SaveGridRow(*db, QStringLiteral("V7111"), GridItemAt(1, 3), {QStringLiteral("  母线电压 "), "28674", "1"},
                        &error),
            GridRowSave::Saved)
      << error.toStdString();
  const auto v = rows("V7111");
  ASSERT_EQ(v.size(), 4u);
  // The saved name keeps its surrounding blanks exactly as typed.
  EXPECT_EQ(v[3].Name, QStringLiteral("  母线电压 "));  // blanks kept; the grid trims them
  EXPECT_EQ(v[3].Ind, 28674);
  EXPECT_EQ(v[3].dot, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NE(v[static_cast<size_t>(i)].Ind, 28674) << i;
  EXPECT_EQ(rows("V7111X")[0].Ind, 28672);  // another type's row with that ID is not touched
}

TEST_F(GridRowSaving, RefusesWhatCannotBeSaved) {
  struct Case {
    const char* what;
    const char* type;
    int item;
    const char* reg;
    const char* format;
    GridRowSave result;
  };
  // The register must be plain digits within 16 bits, so 65536 and "0x7000" are refused, and the
  // format must lie in 0–255. An unknown item or type gives NoSuchRow, as does a type containing
  // quotes, which matches no row.
  const Case cases[] = {
      {"register not digits", "V7111", 1, "0x7000", "2", GridRowSave::Refused},
      {"register empty", "V7111", 1, "", "2", GridRowSave::Refused},
      {"register beyond 16 bits", "V7111", 1, "65536", "2", GridRowSave::Refused},
      {"format beyond a byte", "V7111", 1, "28672", "256", GridRowSave::Refused},
      {"format negative", "V7111", 1, "28672", "-1", GridRowSave::Refused},
      {"no such item", "V7111", 5, "1", "0", GridRowSave::NoSuchRow},
      {"a type without rows", "K5111", 1, "1", "0", GridRowSave::NoSuchRow},
      {"a type that would end the statement", "V7111' OR '1'='1", 1, "1", "0", GridRowSave::NoSuchRow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaveGridRow(*db, QString::fromLatin1(c.type), c.item,
                          {QStringLiteral("x"), QString::fromLatin1(c.reg), QString::fromLatin1(c.format)}),
              c.result)
        << c.what;
  }
  // After all the refusals, no row carries the name "x" and item 1 still has 28672.
  const auto v = rows("V7111");
  for (const GridRow& r : v) EXPECT_NE(r.Name, QStringLiteral("x"));
  EXPECT_EQ(v[0].Ind, 28672);
  // The edge values 65535 and 255 pass the field check, even with an empty name.
  EXPECT_TRUE(GridRowFieldsValid({QString(), QStringLiteral("65535"), QStringLiteral("255")}));
}

// A file of 4096 'x' bytes is not a usable database, so the save returns Failed and fills the
// error text.
TEST(GridRowSavingFails, AnUnusableDatabaseIsSaid) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("InverterD.jpg"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  CommLayer comm;
  ParamDatabase db(path, comm.messages);
  QString error;
  EXPECT_EQ(SaveGridRow(db, QStringLiteral("V7111"), 1, {QStringLiteral("t"), "1", "0"}, &error), GridRowSave::Failed);
  EXPECT_FALSE(error.isEmpty());
}
