/*
 * Turns the parameter grid into what the two exports write. For the text file, the rows marked
 * with ExportYes() become MarkedRow values that keep their grid row, so the checks
 * FirstBadNameRow, FirstUnreadableNameRow and UnconvertibleRows can point back at the grid.
 * ExportRowsOf then strips them to the ExportRow list that the writer takes. For the workbook,
 * TemplateLayoutOf decodes a button tag into columns and a start row, and TemplateCells lays the
 * marked rows out from there.
 */
#include "paramlist/Export.h"

#include "link/ValueFormat.h"
#include "paramlist/ParamFile.h"
#include "paramlist/ParameterList.h"

namespace kelvara {

std::vector<MarkedRow> MarkedTextRows(const GridTable& grid) {
  std::vector<MarkedRow> out;
  // Grid row 0 is never taken, so every MarkedRow has a row of at least 1.
  for (int r = 1; r < grid.rowCount(); ++r) {
    if (grid.cell(r, ParamCol::Export) != ExportYes()) continue;
    MarkedRow m;
    m.row = r;
    m.data.name = grid.cell(r, ParamCol::Name);
    m.data.value = grid.cell(r, ParamCol::Value);
    // toUInt gives 0 for a cell that is no number, and the cast keeps only the low 16 bits.
    m.data.reg = static_cast<uint16_t>(grid.cell(r, ParamCol::Address).toUInt());
    m.data.dot = static_cast<uint16_t>(grid.cell(r, ParamCol::Dot).toUInt());
    out.push_back(m);
  }
  return out;
}

std::vector<ExportRow> ExportRowsOf(const std::vector<MarkedRow>& rows) {
  std::vector<ExportRow> out;
  out.reserve(rows.size());
  for (const MarkedRow& m : rows) out.push_back(m.data);
  return out;
}

int FirstBadNameRow(const std::vector<MarkedRow>& rows) {
  for (const MarkedRow& m : rows)
    if (IsBadFieldText(m.data.name)) return m.row;
  // 0 can stand for "none" because MarkedTextRows never yields grid row 0.
  return 0;
}

int FirstUnreadableNameRow(const std::vector<MarkedRow>& rows) {
  for (const MarkedRow& m : rows) {
    const QString& n = m.data.name;
    if (n.contains(QLatin1Char('=')) || n.startsWith(QLatin1Char(';')) || n.startsWith(QLatin1Char('#'))) return m.row;
  }
  return 0;
}

bool RecordKeepsValue(const ExportRow& row) {
  const QString record = RecordText(row);
  bool ok = false;
  // From character 6 on, the record holds the value's hex digits after the command and register:
  // "06F00AFFF6" gives 0xFFF6.
  const qulonglong v = record.mid(6).toULongLong(&ok, 16);
  // A one-register record beyond four digits is the "no number" FFFFFFFF.
  if (!ok || (record.startsWith(QLatin1String("06")) && v > 0xFFFF)) return false;
  // The bit pattern is taken as a signed 32-bit value before formatting, and the comparison
  // ignores letter case.
  const QString shown = FormatValue(static_cast<int32_t>(static_cast<uint32_t>(v)), row.dot);
  return shown.compare(row.value, Qt::CaseInsensitive) == 0;
}

std::vector<MarkedRow> UnconvertibleRows(const std::vector<MarkedRow>& rows) {
  std::vector<MarkedRow> out;
  for (const MarkedRow& m : rows)
    if (!RecordKeepsValue(m.data)) out.push_back(m);
  return out;
}

TemplateLayout TemplateLayoutOf(int tag) {
  TemplateLayout layout;
  // Tag 0x0005000F: mask 0xF sends grid columns 0-3 to sheet columns 1-4, and data starts at row
  // 5. Tag 0 takes every column from row 4.
  const int mask = tag & 0xFFFF;
  const int start = (tag >> 16) & 0xFF;
  for (int c = 0; c < ParamCol::Count; ++c)
    if (mask <= 1 || (mask >> c & 1)) layout.columns.push_back(c);
  layout.startRow = start == 0 ? 4 : start;
  return layout;
}

TemplateSheet TemplateCells(const GridTable& grid, const TemplateLayout& layout, const QString& type) {
  TemplateSheet sheet;
  // The type cells sit in row 2, so they are left out when the data would start at or above the
  // first data row.
  if (!type.isEmpty() && layout.startRow >= kFirstSheetRow) sheet.cells = WorkbookTypeCells(type);
  int marked = 0;
  // The marked rows are counted first so that each percentage has the whole as its base: with 25
  // marked rows, rows 10 and 20 give 40 and 80.
  for (int r = 1; r < grid.rowCount(); ++r)
    if (grid.cell(r, ParamCol::Export) == ExportYes()) ++marked;
  for (int r = 1; r < grid.rowCount(); ++r) {
    if (grid.cell(r, ParamCol::Export) != ExportYes()) continue;
    // Sheet rows stay consecutive however many unmarked grid rows lie between them.
    const int sheetRow = layout.startRow + sheet.rows;
    for (size_t i = 0; i < layout.columns.size(); ++i)
      sheet.cells.push_back({sheetRow, static_cast<int>(i) + 1, grid.cell(r, layout.columns[i])});
    ++sheet.rows;
    if (sheet.rows % 10 == 0) sheet.progress.push_back(static_cast<int>(RoundHalfEven(100.0 * sheet.rows / marked)));
  }
  return sheet;
}

QString ProposedExportName(const QString& base, const QDateTime& when) {
  return base + when.toString(QStringLiteral("_yyMMdd_HHmmss"));
}

QString ProposedExportName(const QString& base, const QString& driveName, int station, const QDateTime& when,
                           bool english) {
  QString name = driveName.trimmed();
  for (QChar& c : name)
    if (c.isSpace() || QStringLiteral("\\/:*?\"<>|").contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
  QString out = base;
  if (!name.isEmpty()) out += QLatin1Char('_') + name;
  out += (english ? QStringLiteral("_station%1") : QStringLiteral("_站号%1")).arg(station);
  return ProposedExportName(out, when);
}

QString WorkbookExportPath(const QString& chosen, const QString& extension) {
  // The test ignores letter case, so "a.XLSX" is kept as typed, while "a" becomes "a" plus
  // `extension`.
  for (const char* kept : {".xlsx", ".xls", ".bin"})
    if (chosen.endsWith(QLatin1String(kept), Qt::CaseInsensitive)) return chosen;
  return chosen + extension;
}

}  // namespace kelvara
