// Drive-type files as the command line and the window both take them: a
// workbook, or a parameters-only CSV with the type's key, family and names
// given beside it; read, checked against the installation, and a type
// written back the same way.
#pragma once

#include <QString>
#include <vector>

#include "drivetype/DriveTypeBook.h"
#include "paramlist/Workbook.h"

namespace kelvara {

class IniFile;

// A parameters CSV as large as the workbook reader's cap.
inline constexpr qint64 kMostCsvBytes = 32 * 1024 * 1024;

// Whether a file is taken as a parameters CSV (by its name) rather than a
// workbook.
bool IsParametersCsv(const QString& file);

// What a CSV lacks of the Drive sheet: the type's key, its family and the
// two names of the type list.
struct CsvDrive {
  QString type, family, nameZh, nameEn;
  bool complete() const { return !type.isEmpty() && !family.isEmpty() && !nameZh.isEmpty() && !nameEn.isEmpty(); }
};

// The sheets of a drive-type file: a workbook's, or a parameters CSV's as
// the Parameters sheet with a Drive sheet made of `drive` (which must then
// be complete). False with `error` naming the file and what is wrong.
bool ReadDriveTypeFile(const QString& file, const CsvDrive& drive, std::vector<NamedSheet>& sheets,
                       QString* error = nullptr, bool english = true);

// The book the sheets describe, checked against the family's polling in
// `settings`; every problem is appended to `problems`.
DriveTypeBook CheckedDriveTypeBook(const std::vector<NamedSheet>& sheets, const IniFile& settings,
                                   std::vector<BookProblem>& problems, bool english = true);

// A type into a file, whole or not at all: a workbook of its sheets, or
// for a .csv name its Parameters sheet (UTF-8 with a byte-order mark, CRLF,
// quoted as RFC 4180).
bool WriteDriveTypeFile(const QString& file, const DriveTypeBook& book, QString* error = nullptr, bool english = true);

// "类型 ZX200 和 ZX200X 已导入：…" / "types ZX200 and ZX200X imported: …".
QString ImportedText(const DriveTypeBook& book, bool english);
// "类型 ZX200 已导出到 …" / "type ZX200 exported to …".
QString ExportedText(const DriveTypeBook& book, const QString& file, bool english);
// "类型 ZX200 和 ZX200X 已删除" / "types ZX200 and ZX200X removed", for
// the type whose Chinese key is `chineseKey`.
QString RemovedText(const QString& chineseKey, bool english);
// "3 处问题；什么都没有改变" / "3 problems; nothing was changed".
QString ProblemsText(size_t problems, bool english);

}  // namespace kelvara
