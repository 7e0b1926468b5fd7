// What the desktop's windows need from the main window.
#pragma once

#include <QString>
#include <cstdint>

#include "link/Texts.h"
#include "paramlist/DefinitionEdit.h"

class QWidget;

namespace kelvara {

class AppSession;
class GridRowCache;
class TDeviceClass;
class TDisplayFr;

// What a window says instead of sending while the polling is paused for a
// manual test in the serial monitor.
inline QString PollingPausedRefusal(bool english) {
  return ZhEn(english, "串口监视正在手动测试，轮询已暂停：命令未发送",
              "Polling is paused for a manual test in the serial monitor: command not sent");
}

class DesktopHost {
 public:
  virtual ~DesktopHost() = default;
  virtual AppSession& session() = 0;
  virtual bool english() const = 0;
  // Text of a status bar panel (6: notices, 7: the last action).
  virtual void setStatusText(int panel, const QString& text) = 0;
  // A message for the user that does not stop the program (the link and
  // the other panels go on while it is shown).
  virtual void showNotice(const QString& text) = 0;
  // The parameter database cannot be used: said once, whichever window
  // finds out first.
  virtual void reportDatabaseProblem(const QString& text) = 0;
  // The user resized a column of one panel's grid: every panel takes the
  // widths, and they are what is kept at exit.
  virtual void gridWidthsChanged(TDisplayFr* from) = 0;
  // The scheduler is stopped for a manual test in the serial monitor:
  // drive commands are refused rather than queued for later.
  virtual bool pollingPaused() const = 0;
  // The drive's line stands: its port is open and not being brought back after a
  // failure (what was queued meanwhile would be dropped).
  virtual bool lineStands(const TDeviceClass& device) const = 0;

  // --- the tool windows: one of each, created on first use and kept ---
  // The parameter-definition editor, modal, on the device's definition at
  // `reg`. For Added and Deleted `reg` becomes the register it worked on;
  // `code` (when given) receives the function code it shows. Writing the
  // parameter table is the opener's part.
  virtual DefinitionEdit editDefinition(TDeviceClass& device, uint16_t& reg, QString* code = nullptr) = 0;
  // The parameter list of the device, modal.
  virtual void showParameterList(TDeviceClass& device) = 0;
  // The single parameter editor, modal, on `code` showing `value`; true when
  // a write closed it, `value` then holding the text written.
  virtual bool editParameterValue(TDeviceClass& device, const QString& code, QString& value) = 0;
  // A non-modal tool window is open (the tree opens no other meanwhile).
  virtual void setToolWindowOpen(bool open) = 0;
  // The fault-name editor, modal, on the fault table `type`; true when a
  // name was saved.
  virtual bool editFaultName(const QString& type) = 0;
  // The factory-reset, self-learning and debug dump windows, modal, on the
  // device.
  virtual void showFactoryReset(TDeviceClass& device) = 0;
  virtual void showSelfLearning(TDeviceClass& device) = 0;
  virtual void showDebugDump(TDeviceClass& device) = 0;

  // --- the desktop's labels, animations and grid rows ---
  // Layout mode: labels and animation images follow the mouse. Off at each
  // start; the labels dialog, the layout window and the device dialog switch it.
  virtual bool layoutMode() const = 0;
  virtual void setLayoutMode(bool on) = 0;
  // The layout window's "Set monitor grid": a double click on a panel's grid
  // edits the row.
  virtual bool monitorGridEdit() const = 0;
  // The device dialog, modal, on `device` (a double click on its animation).
  virtual void openDeviceManagement(TDeviceClass& device) = 0;
  // The drive's animation moves or stands still as it runs or stops.
  virtual void UpdateAnimation(const TDeviceClass& device) = 0;
  // The main window: the parent of the tool windows.
  virtual QWidget* hostWindow() = 0;
  // The monitor-grid rows of each drive type, read once for all panels.
  virtual GridRowCache& gridRows() = 0;
};

}  // namespace kelvara
