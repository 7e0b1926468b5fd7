// The installation's settings (Lst/SysSet.dll): every key with its default,
// read at start or when the window that owns it is first shown, and written
// back at close only for the groups whose change flag was set.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "app/LineSettings.h"

namespace kelvara {

class IniFile;

// Change flags: a window that changes something persistent sets its bit.
namespace SettingsGroup {
enum : uint16_t {
  DispGrid = 0x0001,   // monitor grid widths of the device panels, analog records
  Keyboard = 0x0002,   // keyboard browser size, group, search field, grid
  Serial = 0x0004,     // serial port and scheduler timing
  Labels = 0x0008,     // desktop labels file
  Layout = 0x0010,     // tree, splitter, monitor panel position, main window size, code prefix
  Options = 0x0020,    // layout window options
  Fault = 0x0040,      // fault window size and grid
  Batch = 0x0080,      // batch window size, interval, grid
  Scope = 0x0100,      // oscilloscope window
  ScopeFile = 0x0200,  // oscilloscope channel file
  ParamList = 0x0400,  // parameter list window options, grid, export choice
  Report = 0x0800,     // the commissioning report's customer, site, technician and note
};
}

// The [Device] keys (line 1) are the base's.
struct SysSettings : LinePortSettings {
  // SYS
  bool English = false;
  QString Company = QStringLiteral("远程监控");
  QString CompanyE = QStringLiteral("Remote monitoring");
  bool ShowTree = false;
  int TreeWidth = 150;
  int PanelLeft = 1;
  int PanelTop = 200;
  int FormHeight = 800;
  int FormWidth = 1100;
  QString FunPrefix = QStringLiteral("P");
  QString Background;
  bool Stretch = true;
  int colorBG = 16777215;
  bool FormMax = false;
  bool inParam = true;
  bool keyBoard = true;
  bool oscill = true;
  bool fault = true;
  int MaxLen = 12;
  QString FontTTF;
  // Four analog scaling records of 5 bytes as 40 hex digits: gain x 4096
  // (big-endian), signed offset (big-endian), one byte.
  QString Analog = QString(40, QLatin1Char('0'));
  bool SerialShow = true;
  bool SerialPower = true;
  bool SerialFactory = true;
  bool SerialStudy = true;
  int lastName = 0;

  // LayOut
  QString DispGrid;
  int DlgHeight = 580;
  int DlgWidth = 950;
  int DlgInd = 0;
  int DlgFind = 0;
  QString DlgGrid;
  int DebugHei = 668;
  int DebugWid = 1078;
  QString DebugTime = QStringLiteral("200");
  QString DebugGrid = QStringLiteral("004B014A002B00460044004B0036008E00740001");
  int faultHei = 360;
  int faultWid = 950;
  QString faultGrid;
  int SerialHeight = 580;
  int SerialWidth = 950;
  QString SerialGrid;
  int SerialPrint = 3582;
  QString SerialBut;  // empty: the window's first export entry

  // CHART
  int Osci_Val1 = 0, Osci_Val2 = 0, Osci_Val3 = 0, Osci_Val4 = 0;
  int OsciHeight = 450;
  int OsciWidth = 950;
  QString OsciGrid;
  bool OsciCB_CH1 = true, OsciCB_CH2 = true, OsciCB_CH3 = true, OsciCB_CH4 = true;
  int OsciPanL = 390;
  int OsciPanT = 0;
  int OsciTimer = 500;
  int X1Pos = 950 / 3;
  int X2Pos = 2 * (950 / 3);
  int Y1Pos = 450 / 3;
  int MaxY = 999;
  int MinY = 100;
  int MaxX = 100;

  // Report: who and where the commissioning report is for, as last typed
  QString ReportCustomer;
  QString ReportSite;
  QString ReportTechnician;
  QString ReportNote;

  double analogGain(int record) const;
  int16_t analogOffset(int record) const;
};

// Reads the keys the program reads at start (all of SYS but the window
// options, LayOut/DispGrid, all of Device).
void ReadStartupSettings(const IniFile& ini, SysSettings& s);

// Reads the keys of one tool window when it is first shown: "Keyboard",
// "Osci", "Debug", "fault", "Serial" or "Report". False for an unknown key.
bool RestoreWindowSettings(const IniFile& ini, const QString& windowKey, SysSettings& s);

// Writes the groups whose bits are set, in the order the program always
// used: Layout, DispGrid, Fault, Batch, Keyboard, ParamList, Labels, Serial,
// Options, Scope, ScopeFile, then Report. The two groups that are files of their own are
// written by the hooks (either may be empty).
struct SettingsFileHooks {
  std::function<void()> saveLabels;     // Labels
  std::function<void()> saveScopeFile;  // ScopeFile
};
void WriteSettingsGroups(IniFile& ini, const SysSettings& s, uint16_t changed, const SettingsFileHooks& hooks = {});

}  // namespace kelvara
