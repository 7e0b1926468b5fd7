// The chart windows' module entry (kelvara-charts): makes the oscilloscope
// and the history trend window.
#include <QtGlobal>

#include "app/ui/ChartWindows.h"
#include "history/ui/TrendWindow.h"
#include "scope/ui/OscilloscopeWindow.h"

namespace {

// Each maker hands back a new window, with `parent` as its Qt parent.
kelvara::ScopeWindowFace* makeOscilloscope(kelvara::DesktopHost& host, QWidget* parent) {
  return new kelvara::TOscillF(host, parent);
}

QWidget* makeTrend(kelvara::HistoryReaderFactory factory, const QString& exportFolder, bool english, QWidget* parent) {
  return new kelvara::TTrendF(std::move(factory), exportFolder, english, parent);
}

}  // namespace

// Only a caller built against the same table version gets the table; any other gets null.
extern "C" Q_DECL_EXPORT const kelvara::ChartWindows* kelvara_chart_windows(int callerVersion) {
  // Static, so the pointer handed out stays valid for as long as the module is loaded.
  static const kelvara::ChartWindows table{kelvara::kChartWindowsVersion, makeOscilloscope, makeTrend};
  return callerVersion == kelvara::kChartWindowsVersion ? &table : nullptr;
}
