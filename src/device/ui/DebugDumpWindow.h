// TDebugDataF: the debug dump of one drive, modal. Prints the drive's value
// list, its main variables and the cyclic queue as text lines for a service
// technician, and runs the value list's duplicate clean-up by hand. The
// lines are DebugDump's.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TDebugDataF : public QDialog {
  Q_OBJECT
 public:
  TDebugDataF(DesktopHost& host, QWidget* parent);

  // Shows the window for the device, modally.
  void showFor(TDeviceClass& device);

  // The buttons.
  void ValueListClick();     // "ValueList"
  void MainVariableClick();  // "main variable"
  void IdleSendClick();      // "Serial Idel Send"
  void DeleteDuplClick();    // "deleteDupl"
  void ClearClick();         // "Clear"

  TDeviceClass* device() const { return FDevice; }

  QPlainTextEdit* Memo1;
  QPushButton* BtnValueList;
  QPushButton* BtnMainVariable;
  QPushButton* BtnIdleSend;
  QPushButton* BtnDeleteDupl;
  QPushButton* BtnClear;

 private:
  void append(const QStringList& lines);

  DesktopHost& FHost;
  TDeviceClass* FDevice = nullptr;
};

}  // namespace kelvara
