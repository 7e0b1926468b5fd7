/*
 * Reads and writes drive-type files in two forms, chosen by the file name: a workbook that goes
 * through the sheet reader and writer, or a CSV that holds only the Parameters sheet. When a CSV
 * is read, a Drive sheet built from the caller's CsvDrive is added, so the result looks like a
 * workbook's sheets. CheckedDriveTypeBook turns those sheets into a book and checks it against the
 * family's polling in the settings. The remaining functions build the bilingual status texts for
 * import, export, removal and refused changes.
 */
#include "drivetype/DriveTypeFiles.h"

#include <QDir>
#include <algorithm>
#include <map>
#include <utility>

#include "app/IniFile.h"
#include "drivetype/DriveTypeStore.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

// Lays out the book's Parameters sheet as CSV text, or returns an empty array when the book yields
// no sheet of that name. Cells are gathered into a map keyed by (row, column), so they may arrive
// in any order. The grid then spans rows and columns from 1 up to the largest index seen, with
// empty fields where no cell exists. Example: cell a at (1,1) and cell b at (2,3) give two lines
// of three fields each, a,, and ,,b, with quoting done by CsvField.
QByteArray parametersCsv(const DriveTypeBook& b) {
  for (const SheetToWrite& s : DriveTypeSheets(b)) {
    if (s.name != book::kParameters) continue;
    std::map<std::pair<int, int>, QString> cells;
    int rows = 0, cols = 0;
    for (const SheetCell& c : s.cells) {
      cells[{c.row, c.col}] = c.text;
      rows = std::max(rows, c.row);
      cols = std::max(cols, c.col);
    }
    // The output starts with the UTF-8 byte-order mark, and every line ends with CRLF, the last
    // line included.
    QByteArray out = "\xEF\xBB\xBF";
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        if (c > 1) out += ',';
        const auto it = cells.find({r, c});
        if (it != cells.end()) out += CsvField(it->second).toUtf8();
      }
      out += "\r\n";
    }
    return out;
  }
  return {};
}

}  // namespace

// Only the extension decides, in any letter case: Params.CSV counts as a parameters CSV, while CSV
// text under another extension does not.
bool IsParametersCsv(const QString& file) {
  return file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

bool ReadDriveTypeFile(const QString& file, const CsvDrive& drive, std::vector<NamedSheet>& sheets, QString* error,
                       bool english) {
  sheets.clear();
  // A workbook carries its own Drive sheet, so drive is not consulted for it.
  if (!IsParametersCsv(file)) return ReadSheets(file, sheets, error, english);
  // A CSV has no Drive sheet, so all four fields must be given before any file is read.
  if (!drive.complete()) {
    if (error)
      *error = ZhEn(english, "参数 CSV 需要类型、系列、中文名称和英文名称",
                    "a parameters CSV needs the type, the family, the Chinese and the English name");
    return false;
  }
  QByteArray bytes;
  if (!ReadFileWhole(file, kMostCsvBytes, bytes, error, english)) return false;
  NamedSheet params;
  QString why;
  if (!ReadParametersCsv(bytes, params, &why, english)) {
    // The parser's reason is prefixed with the file's native path, so the message names the file.
    if (error) *error = QDir::toNativeSeparators(file) + QStringLiteral(": ") + why;
    return false;
  }
  // Builds the Drive sheet as a two-column key/value table: headers in row 1, then Type, Name zh,
  // Name en and Family in rows 2 to 5.
  NamedSheet sheet{book::kDrive, {}};
  const QStringList rows[] = {{QStringLiteral("Key"), QStringLiteral("Value")},
                              {QStringLiteral("Type"), drive.type},
                              {QStringLiteral("Name zh"), drive.nameZh},
                              {QStringLiteral("Name en"), drive.nameEn},
                              {QStringLiteral("Family"), drive.family}};
  int row = 0;
  for (const QStringList& cells : rows) {
    ++row;
    sheet.sheet.set(row, 1, cells[0]);
    sheet.sheet.set(row, 2, cells[1]);
  }
  // Drive comes first, then Parameters. On every failure of the CSV path, sheets stays empty
  // because it was cleared at the start.
  sheets.push_back(std::move(sheet));
  sheets.push_back(std::move(params));
  return true;
}

DriveTypeBook CheckedDriveTypeBook(const std::vector<NamedSheet>& sheets, const IniFile& settings,
                                   std::vector<BookProblem>& problems, bool english) {
  // Problems from reading and from checking go to the same list. The book is returned even when
  // problems were found, so the caller decides by the list.
  DriveTypeBook b = ReadDriveTypeSheets(sheets, problems, english);
  CheckDriveTypeBook(b, ContextOf(settings, b.family), problems, english);
  return b;
}

bool WriteDriveTypeFile(const QString& file, const DriveTypeBook& book, QString* error, bool english) {
  // A CSV receives only the Parameters sheet; the book's other sheets are not written to it.
  return IsParametersCsv(file) ? WriteFileWhole(file, parametersCsv(book), error, english)
                               : WriteSheets(file, DriveTypeSheets(book), error, english);
}

QString ImportedText(const DriveTypeBook& book, bool english) {
  return ZhEn(english, "类型 %1 和 %2 已导入：%3 个参数，%4 个监视值，%5 个故障",
              "types %1 and %2 imported: %3 parameters, %4 monitor values, %5 faults")
      .arg(book.type, book.englishKey())
      .arg(book.parameters.size())
      .arg(book.monitor.size())
      .arg(book.faults.size());
}

QString ExportedText(const DriveTypeBook& book, const QString& file, bool english) {
  return ZhEn(english, "类型 %1 已导出到 %2：%3 个参数", "type %1 exported to %2: %3 parameters")
      .arg(book.type, QDir::toNativeSeparators(file))
      .arg(book.parameters.size());
}

QString RemovedText(const QString& chineseKey, bool english) {
  return ZhEn(english, "类型 %1 和 %2 已删除", "types %1 and %2 removed")
      .arg(chineseKey, DriveTypeBook::EnglishKeyOf(chineseKey));
}

QString ProblemsText(size_t problems, bool english) {
  return ZhEn(english, "%1 处问题；什么都没有改变", "%1 problems; nothing was changed").arg(problems);
}

}  // namespace kelvara
