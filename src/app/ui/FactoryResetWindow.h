// TFactoryResetF: the factory reset of one drive, modal. Restores the
// drive's parameters or clears its records; drives that need it take the
// drive's password (PP.00) first. What is written is Maintenance's. The
// window stays open until the drive has answered every write and says in
// words what came of it (accepted, refused and why, no answer); the event
// loop runs meanwhile, nothing waits.
#pragma once

#include <QDialog>
#include <memory>

#include "app/FactoryReset.h"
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

  // Shows the window for the device, modally; true when a reset was sent.
  bool showFor(TDeviceClass& device);
  // A reset button: checks and queues the writes, or says why not. What the
  // drive answers shows in LabState; the window stays open for it.
  void Reset(ResetKind kind);

  TDeviceClass* device() const { return FDevice; }
  // A reset was sent and not every write has ended yet.
  bool waiting() const { return FSent && !FSent->finished(); }

  QLabel* LabDevice;
  QLabel* LabPassword;
  QLineEdit* EdPassword;
  QPushButton* BtnRestore;       // "恢复出厂值,不包括电机参数"
  QPushButton* BtnClearRecords;  // "清除记录信息"
  QPushButton* BtnCancel;        // "返  回"
  QLabel* LabState;              // what the drive made of the last reset

 private:
  // One reset sent: the ends of its writes as the link reports them.
  struct Sent {
    ResetKind kind;
    bool withPassword;
    size_t writes;
    std::vector<WriteEnd> ends;
    bool finished() const { return ends.size() >= writes; }
  };
  void writeEnded(const std::shared_ptr<Sent>& sent, uint16_t reg, CommandEnd end, uint8_t exception);
  void showState(const QString& text, const QColor& colour);
  void tell(const QString& text);

  DesktopHost& FHost;
  TDeviceClass* FDevice = nullptr;
  std::shared_ptr<Sent> FSent;  // the last reset sent from this window
  bool FAnySent = false;
};

}  // namespace kelvara
