// The two exports of the parameter list, apart from their window: which
// rows go out and as what, for the parameter text file (records) and for
// the template workbook (cells); what stops an export before anything is
// written.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/GridLayout.h"
#include "paramlist/ParamTextFile.h"
#include "paramlist/Workbook.h"

namespace kelvara {

// A grid row marked "√", as the text file takes it.
struct MarkedRow {
  int row = 0;  // grid row
  ExportRow data;
};

// The rows marked "√", in grid order: name, value text, register and format
// code.
std::vector<MarkedRow> MarkedTextRows(const GridTable& grid);
std::vector<ExportRow> ExportRowsOf(const std::vector<MarkedRow>& rows);

// The first of the rows whose name the file cannot keep as a key (empty, a
// blank at either end, a line break inside); 0 when every name is good.
int FirstBadNameRow(const std::vector<MarkedRow>& rows);
// The first of the rows whose name would not come back from the file: one
// holding an "=" (a reader splits the line at the first) or starting with
// ";" or "#" (a comment line); 0 when none.
int FirstUnreadableNameRow(const std::vector<MarkedRow>& rows);

// Whether the record of `row` holds the value the row shows: the record's
// value, shown by the row's format code, gives the row's text again. Not
// so for "-.-", a text that is no number, a value beyond its register, or
// other decimals than the format has ("15" in a 0.0 row would be 1.5).
bool RecordKeepsValue(const ExportRow& row);
// The rows whose record would not keep their value, in order.
std::vector<MarkedRow> UnconvertibleRows(const std::vector<MarkedRow>& rows);

// Where the template export puts the grid: the grid columns that go to
// sheet columns 1, 2, 3 … and the first sheet row.
struct TemplateLayout {
  std::vector<int> columns;
  int startRow = 4;
};
// From the export button's tag: columns by bits 0..15 (0 or 1: all 13 grid
// columns), the start row by bits 16..23 (0: row 4).
TemplateLayout TemplateLayoutOf(int tag);

// The cells of a template export.
struct TemplateSheet {
  std::vector<SheetCell> cells;  // the grid's texts exactly as shown
  int rows = 0;                  // grid rows written
  std::vector<int> progress;     // percent done after every tenth row
};
// One sheet row per row marked "√", consecutive from the start row; with a
// `type`, the cells that name the drive type in the title rows too (not
// when the data would start among them).
TemplateSheet TemplateCells(const GridTable& grid, const TemplateLayout& layout, const QString& type = QString());

// The file names the save dialog proposes: `base` + "_yymmdd_hhmmss".
QString ProposedExportName(const QString& base, const QDateTime& when);
// With the drive it holds: `base`, the drive's name (characters a file
// name cannot hold made "_"), its station and the time:
// "paramet_1号泵_站号5_260307_090504" / "paramet_Pump_1_station5_260307_090504".
QString ProposedExportName(const QString& base, const QString& driveName, int station, const QDateTime& when,
                           bool english);
// The file a workbook export writes for the name chosen: a name that ends
// in ".xlsx", ".xls" or ".bin" (any letter case) is kept as typed; any
// other gets `extension`.
QString WorkbookExportPath(const QString& chosen, const QString& extension);

}  // namespace kelvara
