// The workbook module's entry (kelvara-workbook): zip and XML, loaded on the
// first workbook read or written.
#include <QtGlobal>

#include "paramlist/WorkbookCodec.h"
#include "paramlist/WorkbookModule.h"

extern "C" Q_DECL_EXPORT const kelvara::WorkbookModule* kelvara_workbook_module(int callerVersion) {
  static const kelvara::WorkbookModule module{kelvara::kWorkbookModuleVersion, kelvara::codec::WriteWorkbook,
                                              kelvara::codec::ReadFirstSheet, kelvara::codec::ReadSheets,
                                              kelvara::codec::WriteSheets};
  return callerVersion == kelvara::kWorkbookModuleVersion ? &module : nullptr;
}
