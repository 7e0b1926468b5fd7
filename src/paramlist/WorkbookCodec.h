// The zip and XML work behind Workbook.h, built into the module
// kelvara-workbook (never into the programs, which reach it through
// Workbook.h): the same calls, done here.
#pragma once

#include "paramlist/Workbook.h"

namespace kelvara::codec {

bool WriteWorkbook(const QString& templatePath, const QString& outPath, const std::vector<SheetCell>& cells,
                   QString* error, bool english);
bool ReadFirstSheet(const QString& path, Sheet& sheet, QString* error, bool english);
bool ReadSheets(const QString& path, std::vector<NamedSheet>& sheets, QString* error, bool english);
bool WriteSheets(const QString& outPath, const std::vector<SheetToWrite>& sheets, QString* error, bool english);

}  // namespace kelvara::codec
