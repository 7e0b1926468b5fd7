// The workbook module's face: the module kelvara-workbook (built from this
// folder) exports one C function, kWorkbookModuleEntry, that answers the
// table below when the caller's version is its own.
#pragma once

#include "paramlist/Workbook.h"

namespace kelvara {

// Raised whenever the table changes: a module of another version is not used.
constexpr int kWorkbookModuleVersion = 3;

struct WorkbookModule {
  int version = kWorkbookModuleVersion;
  bool (*writeWorkbook)(const QString& templatePath, const QString& outPath, const std::vector<SheetCell>& cells,
                        QString* error, bool english) = nullptr;
  bool (*readFirstSheet)(const QString& path, Sheet& sheet, QString* error, bool english) = nullptr;
  bool (*readSheets)(const QString& path, std::vector<NamedSheet>& sheets, QString* error, bool english) = nullptr;
  bool (*writeSheets)(const QString& outPath, const std::vector<SheetToWrite>& sheets, QString* error,
                      bool english) = nullptr;
};

// The module's one exported symbol: const WorkbookModule* (int callerVersion),
// null when the versions differ.
constexpr const char* kWorkbookModuleEntry = "kelvara_workbook_module";
using WorkbookModuleEntry = const WorkbookModule* (*)(int callerVersion);

}  // namespace kelvara
