#include "app/ui/ChartWindows.h"

#include "link/Modules.h"

namespace kelvara {

namespace {
const ChartWindows* linkedTable = nullptr;
}  // namespace

void UseLinkedChartWindows(const ChartWindows* table) {
  linkedTable = table;
}

const ChartWindows* LoadChartWindows(QString* error, bool english) {
  // A table handed over by UseLinkedChartWindows wins, and the module is never loaded.
  if (linkedTable) return linkedTable;
  // A function-local static, so the load is tried once and its outcome is kept; later calls report
  // the same problem without loading again.
  static const LoadedModule<ChartWindows> charts = LoadModuleTable<ChartWindows>(
      ExecutableFolder(), QStringLiteral(KELVARA_CHARTS_MODULE_FILE), kChartWindowsEntry, kChartWindowsVersion);
  if (!charts.table && error) *error = ModuleProblem(charts.load, "图表窗口", "chart windows", english);
  return charts.table;
}

}  // namespace kelvara
