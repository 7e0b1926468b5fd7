// The exports of the parameter list without the window: which rows go out
// and as which records and cells, and what stops the text export before
// anything is written.
#include "paramlist/Export.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "paramlist/ParameterList.h"

using namespace kelvara;

namespace {

// A parameter grid as the window holds it, built row by row.
class ExportGrid : public ::testing::Test {
 protected:
  ExportGrid() : grid(1, ParamCol::Count) {}
  int add(const QString& mark, const QString& name, const QString& value, uint16_t reg, uint16_t dot,
          const QString& def = QStringLiteral("0")) {
    const int r = grid.rowCount();
    grid.rows.push_back(QStringList(ParamCol::Count, QString()));
    grid.setCell(r, ParamCol::No, QString::number(r));
    grid.setCell(r, ParamCol::Code, QStringLiteral("P%1").arg(r));
    grid.setCell(r, ParamCol::Name, name);
    grid.setCell(r, ParamCol::Value, value);
    grid.setCell(r, ParamCol::Default, def);
    grid.setCell(r, ParamCol::Unit, QStringLiteral("Hz"));
    grid.setCell(r, ParamCol::Export, mark);
    grid.setCell(r, ParamCol::Address, QString::number(reg));
    grid.setCell(r, ParamCol::Dot, QString::number(dot));
    return r;
  }
  GridTable grid;
};

const QString kYes = QStringLiteral("√");
const QString kNo = QStringLiteral("×");

}  // namespace

TEST_F(ExportGrid, MarkedRowsGoOutInGridOrderAsTheirRecords) {
  struct Case {
    QString mark;
    const char* name;
    const char* value;
    uint16_t reg;
    uint16_t dot;
    const char* record;  // nullptr: not exported
  };
  const Case cases[] = {
      {kYes, "加速时间1", "15.0", 0xF011, 1, "06F0110096"},
      {kNo, "减速时间1", "12.0", 0xF012, 1, nullptr},
      {kYes, "计数到达值", "70000", 0xF710, 50, "10F71011170"},    // 32-bit: both registers
      {kYes, "转矩数字给定", "-15.5", 0xF30D, 91, "06F30DFF65"},   // signed: two's complement
      {kYes, "运行显示选择", "H.1A2B", 0xF60A, 70, "06F60A1A2B"},  // hexadecimal
      {kYes, "AO1增益", "-10.00", 0xF506, 92, "06F506FC18"},
      {QString(), "未读", "-.-", 0xF507, 0, nullptr},                         // undecided
      {kYes, "停机显示选择", "0 0000 0011 0011 ", 0xF602, 13, "06F6020033"},  // bits, not FFFFFFFF
  };
  std::vector<int> rows;
  for (const Case& c : cases)
    rows.push_back(add(c.mark, QString::fromUtf8(c.name), QString::fromUtf8(c.value), c.reg, c.dot));

  const std::vector<MarkedRow> marked = MarkedTextRows(grid);
  size_t next = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].record) continue;
    ASSERT_LT(next, marked.size());
    const MarkedRow& m = marked[next++];
    EXPECT_EQ(m.row, rows[i]);
    EXPECT_EQ(m.data.name, QString::fromUtf8(cases[i].name));
    EXPECT_EQ(RecordText(m.data).toStdString(), cases[i].record) << cases[i].value;
    EXPECT_TRUE(RecordKeepsValue(m.data)) << cases[i].value;
  }
  EXPECT_EQ(next, marked.size());
  EXPECT_TRUE(UnconvertibleRows(marked).empty());
}

// What the drive would get is not what the list shows: refused, by row.
TEST_F(ExportGrid, ValuesTheRecordCannotHoldAreFound) {
  struct Case {
    const char* value;
    uint16_t dot;
    bool kept;
  };
  const Case cases[] = {
      {"-.-", 2, false},           // never read
      {"-.-", 50, false},          //
      {"15", 1, false},            // typed without its decimal: would be 1.5
      {"15.0", 1, true},           //
      {"16.50", 1, false},         // one decimal too many: would be 165.0
      {"70000", 0, false},         // beyond one register
      {"65535", 0, true},          //
      {"-5", 0, false},            // an unsigned register
      {"-1.0", 91, true},          //
      {"-3276.8", 91, true},       // the lowest signed value
      {"H.1A2B", 70, true},        //
      {"12", 70, false},           // typed into a hex row
      {"700.00", 52, true},        //
      {"700.0", 52, false},        // 32-bit with too few decimals
      {"1.5", 50, false},          // not a whole number for a 32-bit code
      {"abc", 50, false},          //
      {"99999999999", 50, false},  // beyond 32 bits
      {"-2147483648", 50, true},   //
      {"0 0011 ", 5, true},        // bits
      {"0 0021 ", 5, false},       // no bit pattern
      {"0 011 ", 5, false},        // a digit short
  };
  std::set<int> refused;
  for (const Case& c : cases) {
    const int r = add(kYes, QStringLiteral("n%1").arg(grid.rowCount()), QString::fromLatin1(c.value), 0x0100, c.dot);
    if (!c.kept) refused.insert(r);
  }
  add(kNo, QStringLiteral("unmarked"), QStringLiteral("-.-"), 0x0101, 2);  // not exported: not asked

  std::set<int> found;
  for (const MarkedRow& m : UnconvertibleRows(MarkedTextRows(grid))) found.insert(m.row);
  EXPECT_EQ(found, refused);
}

TEST_F(ExportGrid, FirstBadNameAmongMarkedRows) {
  add(kYes, QStringLiteral("good name"), QStringLiteral("1"), 1, 0);
  add(kNo, QStringLiteral(" unmarked"), QStringLiteral("1"), 2, 0);  // not exported: not checked
  EXPECT_EQ(FirstBadNameRow(MarkedTextRows(grid)), 0);
  for (const QString& bad :
       {QString(), QStringLiteral(" a"), QStringLiteral("a "), QStringLiteral("a\r\nb"), QStringLiteral("a\nb")}) {
    GridTable keep = grid;
    const int r = add(kYes, bad, QStringLiteral("1"), 3, 0);
    add(kYes, QStringLiteral(" later"), QStringLiteral("1"), 4, 0);
    EXPECT_EQ(FirstBadNameRow(MarkedTextRows(grid)), r) << bad.toStdString();
    grid = keep;
  }
}

// Names a reader would split elsewhere or take for a comment.
TEST_F(ExportGrid, FirstNameTheFileWouldNotGiveBack) {
  add(kYes, QStringLiteral("a;b#c"), QStringLiteral("1"), 1, 0);
  add(kNo, QStringLiteral("x=y"), QStringLiteral("1"), 2, 0);  // not exported: not checked
  EXPECT_EQ(FirstUnreadableNameRow(MarkedTextRows(grid)), 0);
  for (const QString& bad : {QStringLiteral("a=b"), QStringLiteral("="), QStringLiteral(";a"), QStringLiteral("#a")}) {
    GridTable keep = grid;
    const int r = add(kYes, bad, QStringLiteral("1"), 3, 0);
    add(kYes, QStringLiteral("later=1"), QStringLiteral("1"), 4, 0);
    EXPECT_EQ(FirstUnreadableNameRow(MarkedTextRows(grid)), r) << bad.toStdString();
    grid = keep;
  }
}

TEST_F(ExportGrid, CollidingNamesOfMarkedRows) {
  add(kYes, QStringLiteral("Ramp"), QStringLiteral("1"), 1, 0);
  add(kYes, QStringLiteral("RAMP"), QStringLiteral("2"), 2, 0);
  add(kNo, QStringLiteral("ramp"), QStringLiteral("3"), 3, 0);
  add(kYes, QStringLiteral("加速"), QStringLiteral("4"), 4, 0);
  add(kNo, QStringLiteral("加速"), QStringLiteral("5"), 5, 0);  // unmarked: no collision
  add(kYes, QStringLiteral("Stop"), QStringLiteral("6"), 6, 0);
  const std::vector<ExportRow> rows = ExportRowsOf(MarkedTextRows(grid));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(CollidingNames(rows), QStringList{QStringLiteral("RAMP")});
}

TEST(TemplateLayout, ColumnsAndStartRowFromTheTag) {
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    int tag;
    std::vector<int> columns;
    int startRow;
  };
  const Case cases[] = {
      {3582, {1, 2, 3, 4, 5, 6, 7, 8, 10, 11}, 4},  // the default: code .. register from A, row 4
      {0, all, 4},
      {1, all, 4},  // mask 1 is every column too, the row number first
      {0x00050006, {1, 2}, 5},
      {0x0001E003, {0, 1}, 1},  // bits beyond the grid's 13 columns name nothing
      {0x00FF0001, all, 255},
      {0x01000DFE, {1, 2, 3, 4, 5, 6, 7, 8, 10, 11}, 4},  // bits above 23 are not the start row
  };
  for (const Case& c : cases) {
    const TemplateLayout layout = TemplateLayoutOf(c.tag);
    EXPECT_EQ(layout.columns, c.columns) << std::hex << c.tag;
    EXPECT_EQ(layout.startRow, c.startRow) << std::hex << c.tag;
  }
}

TEST_F(ExportGrid, TemplateCellsAreTheMarkedRowsExactlyAsShown) {
  // 25 rows, every fifth not marked: 20 rows go out.
  for (int i = 1; i <= 25; ++i)
    add(i % 5 == 0 ? kNo : kYes, QStringLiteral("名称%1").arg(i), QStringLiteral("%1.00").arg(i * 10), 0xF000 + i, 2,
        QStringLiteral("50.00"));
  const TemplateSheet sheet = TemplateCells(grid, TemplateLayoutOf(3582));
  EXPECT_EQ(sheet.rows, 20);
  EXPECT_EQ(sheet.progress, (std::vector<int>{50, 100}));
  std::map<std::pair<int, int>, QString> cells;
  for (const SheetCell& c : sheet.cells) cells[{c.row, c.col}] = c.text;
  const auto at = [&](int row, int col) { return cells[std::make_pair(row, col)]; };
  EXPECT_EQ(cells.size(), 20u * 10u);
  // Sheet row 4 is grid row 1, row 8 grid row 6 (grid row 5 is skipped),
  // the last is row 23, grid row 24.
  const std::pair<int, int> rowPairs[] = {{4, 1}, {8, 6}, {23, 24}};
  for (auto [sheetRow, gridRow] : rowPairs) {
    const int cols[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(at(sheetRow, i + 1), grid.cell(gridRow, cols[i])) << sheetRow << "," << i + 1;
  }
  EXPECT_EQ(at(4, 3), QStringLiteral("10.00"));
  EXPECT_EQ(at(4, 4), QStringLiteral("50.00"));  // trailing zeros stay
  EXPECT_EQ(at(4, 9), kYes);

  const TemplateSheet every = TemplateCells(grid, TemplateLayoutOf(1));
  EXPECT_EQ(every.cells.size(), 20u * 13u);
  EXPECT_EQ(every.cells[0].col, 1);
  EXPECT_EQ(every.cells[0].text, QStringLiteral("1"));  // the row number column first
  EXPECT_EQ(every.cells[1].text, QStringLiteral("P1"));
  EXPECT_EQ(every.cells[12].text, QStringLiteral("2"));  // the format code last

  for (int r = 1; r < grid.rowCount(); ++r) grid.setCell(r, ParamCol::Export, kNo);
  const TemplateSheet none = TemplateCells(grid, TemplateLayoutOf(3582));
  EXPECT_EQ(none.rows, 0);
  EXPECT_TRUE(none.cells.empty());
  EXPECT_TRUE(none.progress.empty());
}

// The workbook names the drive type in its title rows, where no data row
// can be: not when the layout starts the data there.
TEST_F(ExportGrid, TemplateCellsNameTheDriveType) {
  add(kYes, QStringLiteral("预置频率"), QStringLiteral("40.00"), 0xF008, 2, QStringLiteral("50.00"));
  const auto cellsAt = [](const TemplateSheet& sheet, int row) {
    std::map<int, QString> out;
    for (const SheetCell& c : sheet.cells)
      if (c.row == row) out[c.col] = c.text;
    return out;
  };
  const TemplateSheet typed = TemplateCells(grid, TemplateLayoutOf(3582), QStringLiteral("V7111 通用变频器"));
  EXPECT_EQ(typed.rows, 1);
  EXPECT_EQ(cellsAt(typed, 2),
            (std::map<int, QString>{{4, QStringLiteral("类型 Type")}, {5, QStringLiteral("V7111 通用变频器")}}));
  EXPECT_EQ(cellsAt(typed, 4).at(2), QStringLiteral("预置频率"));
  EXPECT_TRUE(cellsAt(TemplateCells(grid, TemplateLayoutOf(3582)), 2).empty());  // no type list: none
  const int startRow1 = (1 << 16) | 0x0DFE;
  EXPECT_TRUE(cellsAt(TemplateCells(grid, TemplateLayoutOf(startRow1), QStringLiteral("V7111")), 2).empty());
}

TEST(ExportNames, ProposedWithTheDriveAndTheTime) {
  const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
  EXPECT_EQ(ProposedExportName(QStringLiteral("paramet"), QStringLiteral("1号泵"), 5, when, false),
            QStringLiteral("paramet_1号泵_站号5_260307_090504"));
  EXPECT_EQ(ProposedExportName(QStringLiteral("parameters"), QStringLiteral(" Pump 1/2: \"A\" "), 12, when, true),
            QStringLiteral("parameters_Pump_1_2___A__station12_260307_090504"));
  EXPECT_EQ(ProposedExportName(QStringLiteral("paramet"), QString(), 3, when, true),
            QStringLiteral("paramet_station3_260307_090504"));
}

// A workbook name typed with a workbook's extension keeps it.
TEST(ExportNames, WorkbookNamesAsTyped) {
  const struct {
    const char* chosen;
    const char* extension;
    const char* path;
  } cases[] = {
      {"/d/pump9.xlsx", ".bin", "/d/pump9.xlsx"},
      {"/d/pump9.xls", ".bin", "/d/pump9.xls"},
      {"/d/PUMP9.BIN", ".xls", "/d/PUMP9.BIN"},
      {"/d/pump9", ".bin", "/d/pump9.bin"},
      {"/d/pump9", ".xls", "/d/pump9.xls"},
      {"/d/pump9.txt", ".bin", "/d/pump9.txt.bin"},
      {"/d/pump.xlsx.old", ".bin", "/d/pump.xlsx.old.bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WorkbookExportPath(QString::fromLatin1(c.chosen), QString::fromLatin1(c.extension)),
              QString::fromLatin1(c.path))
        << c.chosen;
}

TEST(ExportNames, ProposedWithTheTime) {
  EXPECT_EQ(ProposedExportName(QStringLiteral("paramet"), QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4))),
            QStringLiteral("paramet_260307_090504"));
  EXPECT_EQ(ProposedExportName(QStringLiteral("parameters"), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))),
            QStringLiteral("parameters_261231_235959"));
}
