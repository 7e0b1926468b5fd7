// Grid geometry and the small grid helpers the tool windows share, on a
// plain table so they work the same for every grid widget.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace kelvara {

// Column widths as text: per column the width as four upper-case hex digits
// (high byte first), no separators. Widths 64 and 300 give "0040012C".
QString ColWidthsToText(const std::vector<int>& widths);
// Widths for `columns` columns from such a text. Values outside 2..899, and
// columns the text does not reach, become 80. An empty text gives nothing
// (the grid keeps its widths). At most 49 columns are read.
std::vector<int> TextToColWidths(const QString& text, int columns);

// A string grid: row 0 is the header row.
struct GridTable {
  std::vector<QStringList> rows;  // every row has the same number of cells
  int selectedRow = 1;

  GridTable() = default;
  GridTable(int rowCount, int columnCount);
  int rowCount() const { return static_cast<int>(rows.size()); }
  int columnCount() const { return rows.empty() ? 0 : static_cast<int>(rows.front().size()); }
  QString cell(int row, int column) const;
  void setCell(int row, int column, const QString& text);
};

// Empties every cell below the header; the row count stays.
void ClearGridRows(GridTable& grid);
// Removes a data row by moving the rows below it up, stopping at the first
// row whose first three cells are empty; the row count drops by one while it
// is above 2.
void DeleteGridRow(GridTable& grid, int row);
// Binary search of a column sorted ascending (hex or decimal cells); the row
// or kNotFound.
int FindGridRow(const GridTable& grid, int value, int column, bool hex);
// "1.05" -> 105: the text of a parameter code or value without its points;
// -1 for text with other characters. `ok` is false when the rest is no number.
int CodeTextToNumber(const QString& text, bool* ok = nullptr);
// True when a character sorts after "H" (a code with letters such as "PP.00").
bool HasLetterAfterH(const QString& text);

}  // namespace kelvara
