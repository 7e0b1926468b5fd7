// Runs the window test classes in one application on the offscreen
// platform: all of them, or the one named first on the command line
// ("main", "panels", "monitor", "paramlist", "paramedit", "batch", "scope", "faults", "manage", "desktop", "clock",
// "journal", "scan", "lines", "plant", "types", "trend", "imported", "telemetry", "stops"), with QtTest's own options
// after it. The exit status counts the failed tests.
#include <QApplication>
#include <cstring>
#include <vector>

#include "app/ui/ChartWindows.h"

int runMainWindowTests(int argc, char** argv);
int runPanelTests(int argc, char** argv);
int runSerialMonitorTests(int argc, char** argv);
int runParamListWindowsTests(int argc, char** argv);
int runParamEditWindowsTests(int argc, char** argv);
int runBatchWindowTests(int argc, char** argv);
int runScopeWindowTests(int argc, char** argv);
int runManageWindowsTests(int argc, char** argv);
int runMaintenanceWindowsTests(int argc, char** argv);
int runDesktopWindowsTests(int argc, char** argv);
int runUiClockTests(int argc, char** argv);
int runJournalWindowsTests(int argc, char** argv);
int runScanWindowTests(int argc, char** argv);
int runLinesWindowTests(int argc, char** argv);
int runSeveralLinesTests(int argc, char** argv);
int runDeviceTypesWindowTests(int argc, char** argv);
int runTrendWindowTests(int argc, char** argv);
int runImportedTypeWindowsTests(int argc, char** argv);
int runTelemetryStatusTests(int argc, char** argv);
int runStopWindowTests(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The chart windows are linked here, not loaded from their module.
  kelvara::UseLinkedChartWindows(kelvara_chart_windows(kelvara::kChartWindowsVersion));
  struct Suite {
    const char* name;
    int (*run)(int, char**);
  };
  const Suite suites[] = {{"main", runMainWindowTests},
                          {"panels", runPanelTests},
                          {"monitor", runSerialMonitorTests},
                          {"paramlist", runParamListWindowsTests},
                          {"paramedit", runParamEditWindowsTests},
                          {"batch", runBatchWindowTests},
                          {"scope", runScopeWindowTests},
                          {"faults", runMaintenanceWindowsTests},
                          {"manage", runManageWindowsTests},
                          {"desktop", runDesktopWindowsTests},
                          {"clock", runUiClockTests},
                          {"journal", runJournalWindowsTests},
                          {"scan", runScanWindowTests},
                          {"lines", runLinesWindowTests},
                          {"plant", runSeveralLinesTests},
                          {"types", runDeviceTypesWindowTests},
                          {"trend", runTrendWindowTests},
                          {"imported", runImportedTypeWindowsTests},
                          {"telemetry", runTelemetryStatusTests},
                          {"stops", runStopWindowTests}};
  std::vector<char*> args(argv, argv + argc);
  const char* only = nullptr;
  if (args.size() > 1 && args[1][0] != '-') {
    only = args[1];
    args.erase(args.begin() + 1);
  }
  int failed = 0;
  for (const Suite& s : suites)
    if (!only || std::strcmp(only, s.name) == 0) failed += s.run(static_cast<int>(args.size()), args.data());
  return failed;
}
