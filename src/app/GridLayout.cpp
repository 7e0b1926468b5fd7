/*
 * Helpers shared by the tool windows' grids: saving and restoring column widths as hex text, and
 * editing and searching a GridTable whose row 0 is a header. Row operations start at row 1, so the
 * header is never cleared, moved or searched.
 */
#include "app/GridLayout.h"

#include <array>

#include "link/HexText.h"
#include "link/ValueFormat.h"

namespace kelvara {

QString ColWidthsToText(const std::vector<int>& widths) {
  std::vector<uint8_t> bytes;
  bytes.reserve(widths.size() * 2);
  for (int w : widths) {
    // 300 gives bytes 0x01 and 0x2C; the & 0xFF keeps the high part to one byte.
    bytes.push_back(static_cast<uint8_t>((w / 256) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w % 256));
  }
  return BytesToHex(bytes.data(), bytes.size());
}

std::vector<int> TextToColWidths(const QString& text, int columns) {
  // 99 bytes hold 49 full pairs, so columns past the 49th keep 80; an odd trailing byte is
  // ignored.
  std::array<uint8_t, 99> bytes{};
  size_t n = 0;
  if (!HexToBytes(text, bytes.data(), bytes.size(), &n)) return {};
  std::vector<int> widths(static_cast<size_t>(std::max(columns, 0)), 80);
  for (size_t i = 0; i < widths.size() && 2 * i + 1 < n; ++i) {
    const int w = bytes[2 * i] * 256 + bytes[2 * i + 1];
    widths[i] = (w >= 2 && w <= 899) ? w : 80;
  }
  return widths;
}

GridTable::GridTable(int rowCount, int columnCount) {
  rows.assign(static_cast<size_t>(rowCount), QStringList(columnCount, QString()));
}

QString GridTable::cell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= rows[static_cast<size_t>(row)].size()) return {};
  return rows[static_cast<size_t>(row)][column];
}

void GridTable::setCell(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= rows[static_cast<size_t>(row)].size()) return;
  rows[static_cast<size_t>(row)][column] = text;
}

void ClearGridRows(GridTable& grid) {
  for (int r = 1; r < grid.rowCount(); ++r)
    for (QString& c : grid.rows[static_cast<size_t>(r)]) c.clear();
  grid.selectedRow = 1;
}

void DeleteGridRow(GridTable& grid, int row) {
  if (row <= 0 || row >= grid.rowCount()) return;
  const auto firstThreeEmpty = [&](int r) {
    for (int c = 0; c < 3 && c < grid.columnCount(); ++c)
      if (!grid.cell(r, c).isEmpty()) return false;
    return true;
  };
  // Each step copies the row below up; once the row just filled has its first three cells empty,
  // the rows below are taken as empty and the shift stops.
  for (int r = row; r < grid.rowCount(); ++r) {
    if (r + 1 < grid.rowCount())
      grid.rows[static_cast<size_t>(r)] = grid.rows[static_cast<size_t>(r) + 1];
    else
      for (QString& c : grid.rows[static_cast<size_t>(r)]) c.clear();
    if (firstThreeEmpty(r)) break;
  }
  // Keeps at least the header and one data row.
  if (grid.rowCount() > 2) grid.rows.pop_back();
}

int FindGridRow(const GridTable& grid, int value, int column, bool hex) {
  int low = 1, high = grid.rowCount() - 1;
  while (low <= high) {
    const int mid = MidpointHalfEven(low, high);
    const QString text = grid.cell(mid, column);
    int v = 0;
    if (hex) {
      v = HexTextToInt(text);
    } else {
      bool ok = false;
      v = text.trimmed().toInt(&ok);
      // A decimal cell that does not parse ends the search instead of guessing a direction.
      if (!ok) return kNotFound;
    }
    if (v == value) return mid;
    if (v < value)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return kNotFound;
}

int CodeTextToNumber(const QString& text, bool* ok) {
  if (ok) *ok = true;
  // Text that IsNumberText rejects gives -1 with ok still true; ok turns false only when the
  // digits do not parse.
  if (!IsNumberText(text)) return -1;
  QString digits = text;
  digits.remove(QLatin1Char('.'));
  bool good = false;
  const int v = digits.toInt(&good);
  if (!good) {
    if (ok) *ok = false;
    return -1;
  }
  // Masked to 16 bits: "70000" gives 70000 & 0xFFFF = 4464.
  return v & 0xFFFF;
}

bool HasLetterAfterH(const QString& text) {
  // Compares by character code, so every lower-case letter counts too; digits and '.' sort below
  // 'H'.
  for (QChar c : text)
    if (c > QLatin1Char('H')) return true;
  return false;
}

}  // namespace kelvara
