// Workbooks (.xlsx, whatever the file is called): the parameter export
// copies a template workbook and fills its first worksheet; the batch
// reader takes the first worksheet's cells back as the texts a spreadsheet
// program shows. Plain zip and XML: no spreadsheet program is needed. The
// zip and XML work is done by the module kelvara-workbook, loaded on the
// first workbook read or written (WorkbookModule.h), so that a start that
// touches no workbook loads neither library; a module that cannot be
// loaded is said as the reason the workbook could not be read or written.
#pragma once

#include <QString>
#include <map>
#include <utility>
#include <vector>

namespace kelvara {

// One cell to write, row and column counted from 1 (A = 1).
struct SheetCell {
  int row = 0;
  int col = 0;
  QString text;
};

// Copies the workbook `templatePath` to `outPath` with `cells` written into
// its first worksheet as text, so that each reads back exactly as given
// ("50.00" stays "50.00"); everything else of the template is kept. The
// file is written whole or not at all. False with `error` set when the
// template cannot be read or the file cannot be written. Messages are
// English unless `english` is false.
bool WriteWorkbook(const QString& templatePath, const QString& outPath, const std::vector<SheetCell>& cells,
                   QString* error = nullptr, bool english = true);

// The first worksheet of a workbook as a spreadsheet program shows it.
struct Sheet {
  std::map<std::pair<int, int>, QString> cells;  // (row, column) -> text
  int usedRows = 0;                              // the last row holding a cell
  QString text(int row, int col) const;
};

// Reads the first worksheet: shared and inline strings, formula results,
// booleans, and numbers through their display format ("0.00" shows 50 as
// "50.00"). Only the parts the sheet's texts come from are inflated, at most
// 32 MB in all, from a file of at most 32 MB; the sheet may hold at most
// 70,000 rows and 32,767 characters in a cell. False with `error` set when
// the file is no readable workbook or is past those limits.
bool ReadFirstSheet(const QString& path, Sheet& sheet, QString* error = nullptr, bool english = true);

// Every sheet of a workbook, by name, in the workbook's order.
struct NamedSheet {
  QString name;
  Sheet sheet;
};

// Reads every sheet as ReadFirstSheet reads the first. Within the same
// limits of file and inflated size (all sheets together), at most 64
// sheets, 70,000 rows in a sheet and 32,767 characters in a cell; a file
// past one is refused with a message naming the file, the limit and the
// sheet (and cell). Two sheets of one name (ignoring case), a sheet whose
// part is missing or whose XML is broken are refused too. `sheets` is empty
// after a failure.
bool ReadSheets(const QString& path, std::vector<NamedSheet>& sheets, QString* error = nullptr, bool english = true);

// A sheet to write: its name and its cells (the first row may be a header).
struct SheetToWrite {
  QString name;
  std::vector<SheetCell> cells;
};

// Writes a new workbook of `sheets`, in that order, every cell as text so
// that it reads back exactly as given; empty texts leave the cell empty and
// of two cells at one place the later wins. Refused with a message, nothing
// written: no sheet or more than 64; a sheet name empty, longer than 31
// characters, holding any of []:*?/\ or a control character, beginning or
// ending with an apostrophe, or the same as another's ignoring case; a cell
// outside 70,000 rows by 16,384 columns, of more than 32,767 characters or
// holding a control character other than tab, line feed and carriage
// return. The file is written whole or not at all.
bool WriteSheets(const QString& outPath, const std::vector<SheetToWrite>& sheets, QString* error = nullptr,
                 bool english = true);

// Whether workbooks can be read and written here (their module loads);
// false with `error` saying why, so that a command can refuse before it
// does work whose result it could not save.
bool WorkbooksAvailable(QString* error = nullptr, bool english = true);

// "A" -> 1, "J" -> 10, "AA" -> 27; 0 for anything else.
inline int ColumnNumber(const QString& letters) {
  if (letters.isEmpty() || letters.size() > 3) return 0;
  int n = 0;
  for (QChar c : letters) {
    const QChar u = c.toUpper();
    if (u < QLatin1Char('A') || u > QLatin1Char('Z')) return 0;
    n = n * 26 + (u.unicode() - 'A' + 1);
  }
  return n;
}

inline QString ColumnLetters(int column) {
  QString out;
  while (column > 0) {
    const int r = (column - 1) % 26;
    out.prepend(QChar('A' + r));
    column = (column - 1) / 26;
  }
  return out;
}

inline QString Sheet::text(int row, int col) const {
  const auto it = cells.find({row, col});
  return it == cells.end() ? QString() : it->second;
}

}  // namespace kelvara
