/*
 * Checks the text form of grid column widths, four hex digits per column, and how missing or
 * out-of-range widths turn into 80. It also checks the GridTable helpers that clear data rows,
 * delete a row, look up a row in a sorted column, and read parameter code texts.
 */
#include <gtest/gtest.h>

#include "app/GridLayout.h"
#include "link/ValueFormat.h"

using namespace kelvara;

TEST(ColumnWidths, TextRoundTrip) {
  // 64 is 0x0040 and 300 is 0x012C, written one after the other.
  EXPECT_EQ(ColWidthsToText({64, 300}), QStringLiteral("0040012C"));
  EXPECT_EQ(TextToColWidths(QStringLiteral("0040012C"), 2), (std::vector<int>{64, 300}));
  const std::vector<int> w{134, 98, 160, 93};
  EXPECT_EQ(TextToColWidths(ColWidthsToText(w), 4), w);
}

TEST(ColumnWidths, OutOfRangeAndMissingColumnsBecome80) {
  // The tenth width, 0001, is out of range and becomes 80, while 330 is kept.
  EXPECT_EQ(TextToColWidths(QStringLiteral("004B014A002B00460044004B0036008E00740001"), 10),
            (std::vector<int>{75, 330, 43, 70, 68, 75, 54, 142, 116, 80}));
  // 2 and 899 are kept, while 1 and 900 become 80.
  EXPECT_EQ(TextToColWidths(ColWidthsToText({1, 2, 899, 900}), 4), (std::vector<int>{80, 2, 899, 80}));
  // Columns the text does not cover are filled with 80.
  EXPECT_EQ(TextToColWidths(QStringLiteral("0040"), 3), (std::vector<int>{64, 80, 80}));
  EXPECT_TRUE(TextToColWidths(QString(), 3).empty());  // the grid keeps its widths
  // At most 49 columns are read from a text.
  const std::vector<int> sixty(60, 100);
  const std::vector<int> back = TextToColWidths(ColWidthsToText(sixty), 60);
  EXPECT_EQ(back[48], 100);
  EXPECT_EQ(back[49], 80);
}

namespace {

GridTable table(std::vector<QStringList> rows) {
  GridTable g;
  g.rows = std::move(rows);
  return g;
}

}  // namespace

// Clearing empties every data cell but keeps the header and the row count, and moves the selection
// back to row 1.
TEST(GridHelpers, ClearKeepsRowsAndHeader) {
  GridTable g = table({{"Code", "Name", "Value"}, {"P0.01", "a", "1"}, {"P0.02", "b", "2"}});
  g.selectedRow = 2;
  ClearGridRows(g);
  EXPECT_EQ(g.rowCount(), 3);
  EXPECT_EQ(g.cell(0, 1), QStringLiteral("Name"));
  EXPECT_TRUE(g.cell(2, 0).isEmpty());
  EXPECT_EQ(g.selectedRow, 1);
}

TEST(GridHelpers, DeleteRowShiftsUpToTheFirstEmptyRow) {
  GridTable g = table({{"h", "h", "h"}, {"1", "a", "x"}, {"2", "b", "y"}, {"", "", ""}, {"4", "d", "z"}});
  // Deleting row 2 pulls the empty row up into its place. The grid ends one row shorter and its
  // last row is empty, so "4 d z" does not remain.
  DeleteGridRow(g, 2);
  // Row 2 took the empty row 3 and the shifting stopped there.
  EXPECT_EQ(g.rowCount(), 4);
  EXPECT_EQ(g.rows[1], (QStringList{"1", "a", "x"}));
  EXPECT_EQ(g.rows[2], (QStringList{"", "", ""}));
  EXPECT_EQ(g.rows[3], (QStringList{"", "", ""}));

  GridTable full = table({{"h", "h", "h"}, {"1", "a", "x"}, {"2", "b", "y"}, {"3", "c", "z"}});
  // With no empty row, every later row moves up by one.
  DeleteGridRow(full, 1);
  EXPECT_EQ(full.rowCount(), 3);
  EXPECT_EQ(full.rows[1], (QStringList{"2", "b", "y"}));
  EXPECT_EQ(full.rows[2], (QStringList{"3", "c", "z"}));

  GridTable two = table({{"h", "h", "h"}, {"1", "a", "x"}});
  // A grid with a header and one row keeps both rows, and the deleted row is only blanked.
  DeleteGridRow(two, 1);
  EXPECT_EQ(two.rowCount(), 2);  // never fewer than a header and one row
  EXPECT_TRUE(two.cell(1, 0).isEmpty());
  DeleteGridRow(two, 0);  // the header is not a data row
  DeleteGridRow(two, 5);
  EXPECT_EQ(two.rowCount(), 2);
}

TEST(GridHelpers, FindRowInASortedColumn) {
  // The column is read as decimal numbers, and 11 lies between 10 and 12, so it is not found.
  GridTable dec = table({{"h", "reg"}, {"", "3"}, {"", "10"}, {"", "12"}, {"", "400"}});
  EXPECT_EQ(FindGridRow(dec, 12, 1, false), 3);
  EXPECT_EQ(FindGridRow(dec, 3, 1, false), 1);
  EXPECT_EQ(FindGridRow(dec, 400, 1, false), 4);
  EXPECT_EQ(FindGridRow(dec, 11, 1, false), kNotFound);
  GridTable hex = table({{"h", "reg"}, {"", "F000"}, {"", "F002"}, {"", "F00C"}});
  // With the hex flag set, cells are read as hex, so F00C matches 0xF00C.
  EXPECT_EQ(FindGridRow(hex, 0xF00C, 1, true), 3);
  GridTable broken = table({{"h", "reg"}, {"", "1"}, {"", "x"}, {"", "9"}});
  EXPECT_EQ(FindGridRow(broken, 9, 1, false), kNotFound);  // an unreadable cell ends the search
  EXPECT_EQ(FindGridRow(table({{"h", "reg"}}), 1, 1, false), kNotFound);
}

TEST(GridHelpers, CodeTextsAndLetters) {
  // The dot is dropped, so "1.05" gives 105. A leading letter gives -1.
  EXPECT_EQ(CodeTextToNumber(QStringLiteral("1.05")), 105);
  EXPECT_EQ(CodeTextToNumber(QStringLiteral("P1.05")), -1);
  // Values above 16 bits keep only their low 16 bits, so 70000 gives 4464.
  EXPECT_EQ(CodeTextToNumber(QStringLiteral("70000")), 70000 & 0xFFFF);
  bool ok = true;
  EXPECT_EQ(CodeTextToNumber(QStringLiteral("1-2"), &ok), -1);
  EXPECT_FALSE(ok);  // passes the character test but is no number
  // From these cases, a letter later than H such as P counts, while F, A and H itself do not.
  EXPECT_TRUE(HasLetterAfterH(QStringLiteral("PP.00")));
  EXPECT_FALSE(HasLetterAfterH(QStringLiteral("FA.01")));
  EXPECT_FALSE(HasLetterAfterH(QStringLiteral("H.00")));
}
