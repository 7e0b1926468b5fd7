/*
 * Forwards each workbook read and write to a function table taken from a module in the
 * executable's folder. The module is loaded on first use and kept for the rest of the run. Every
 * entry point checks the table first; when the module did not load, it sets `error` from the load
 * result and returns false.
 */
#include "paramlist/Workbook.h"

#include "link/Modules.h"
#include "paramlist/WorkbookModule.h"

namespace kelvara {

namespace {

// Loaded once, on the first workbook read or written, from whichever thread.
const LoadedModule<WorkbookModule>& codec() {
  // A function-local static is initialised once even under concurrent first calls. A failed load
  // is kept too, so it is not retried.
  static const LoadedModule<WorkbookModule> loaded = LoadModuleTable<WorkbookModule>(
      ExecutableFolder(), QStringLiteral(KELVARA_WORKBOOK_MODULE_FILE), kWorkbookModuleEntry, kWorkbookModuleVersion);
  return loaded;
}

bool codecMissing(QString* error, bool english) {
  if (error) *error = ModuleProblem(codec().load, "工作簿", "workbook", english);
  // This always returns false, so `table || codecMissing(…)` yields false with the reason set.
  return false;
}

}  // namespace

bool WorkbooksAvailable(QString* error, bool english) {
  return codec().table || codecMissing(error, english);
}

bool WriteWorkbook(const QString& templatePath, const QString& outPath, const std::vector<SheetCell>& cells,
                   QString* error, bool english) {
  if (!codec().table) return codecMissing(error, english);
  return codec().table->writeWorkbook(templatePath, outPath, cells, error, english);
}

bool ReadFirstSheet(const QString& path, Sheet& sheet, QString* error, bool english) {
  if (!codec().table) return codecMissing(error, english);
  return codec().table->readFirstSheet(path, sheet, error, english);
}

bool ReadSheets(const QString& path, std::vector<NamedSheet>& sheets, QString* error, bool english) {
  // The vector is cleared before the check, so `sheets` is empty after any failure, including a
  // missing module.
  sheets.clear();
  if (!codec().table) return codecMissing(error, english);
  return codec().table->readSheets(path, sheets, error, english);
}

bool WriteSheets(const QString& outPath, const std::vector<SheetToWrite>& sheets, QString* error, bool english) {
  if (!codec().table) return codecMissing(error, english);
  return codec().table->writeSheets(outPath, sheets, error, english);
}

}  // namespace kelvara
