// TFactoryResetF: the factory reset of one drive, modal. Restores the
// drive's parameters or clears its records; drives that need it take the
// drive's password (PP.00) first. What is written is Maintenance's.
#pragma once

#include <QDialog>

#include "device/Maintenance.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TFactoryResetF : public QDialog {
  Q_OBJECT
 public:
  TFactoryResetF(DesktopHost& host, QWidget* parent);

  // Shows the window for the device, modally; true when the writes were queued.
  bool showFor(TDeviceClass& device);
  // A reset button: checks, queues the writes and closes, or says why not.
  void Reset(ResetKind kind);

  TDeviceClass* device() const { return FDevice; }

  QLabel* LabDevice;
  QLabel* LabPassword;
  QLineEdit* EdPassword;
  QPushButton* BtnRestore;       // "恢复出厂值,不包括电机参数"
  QPushButton* BtnClearRecords;  // "清除记录信息"
  QPushButton* BtnCancel;        // "返  回"

 private:
  void tell(const QString& text);

  DesktopHost& FHost;
  TDeviceClass* FDevice = nullptr;
};

}  // namespace kelvara
