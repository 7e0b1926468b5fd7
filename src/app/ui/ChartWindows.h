// The windows that draw with QCustomPlot, the oscilloscope and the history
// trend, are the module kelvara-charts: loaded when one of them is first
// opened, so that the program's start maps neither QCustomPlot nor Qt
// PrintSupport. The module takes the rest of the program from the
// executable, which exports it. A program that links the windows itself
// (the tests, the benches, a build without modules) hands their table over
// with UseLinkedChartWindows().
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace kelvara {

class DesktopHost;
class HistoryReader;
class TDeviceClass;

// What the main window asks of the oscilloscope.
class ScopeWindowFace {
 public:
  virtual ~ScopeWindowFace() = default;
  virtual QWidget* widget() = 0;
  // Shows the window for the device, non-modally, stopped.
  virtual void showFor(TDeviceClass& device) = 0;
  // A drive that goes away: no channel samples it any more.
  virtual void forgetDevice(const TDeviceClass* device) = 0;
  // What the settings keep of the window (CHART), before they are written.
  virtual void storeSettings() = 0;
  // Writes the definition list to Lst/OscillRec.dll.
  virtual bool saveDefinitions(QString* error) = 0;
  // The program ends: nothing is sampled or drawn any more.
  virtual void programClosing() = 0;
};

constexpr int kChartWindowsVersion = 1;
constexpr const char* kChartWindowsEntry = "kelvara_chart_windows";

using HistoryReaderFactory = std::function<std::unique_ptr<HistoryReader>(QString* error)>;

struct ChartWindows {
  int version = kChartWindowsVersion;
  ScopeWindowFace* (*makeOscilloscope)(DesktopHost& host, QWidget* parent) = nullptr;
  // `factory` makes the history reader; exports are proposed in `exportFolder`.
  QWidget* (*makeTrend)(HistoryReaderFactory factory, const QString& exportFolder, bool english,
                        QWidget* parent) = nullptr;
};

// The windows' table: the one handed over, else the module's, loaded once;
// null with `error` set, in the chosen language, when the module is
// missing, cannot be loaded or is of another version.
const ChartWindows* LoadChartWindows(QString* error, bool english);
void UseLinkedChartWindows(const ChartWindows* table);

}  // namespace kelvara

// The module's entry; also linked by programs that hand the table over.
extern "C" const kelvara::ChartWindows* kelvara_chart_windows(int callerVersion);
