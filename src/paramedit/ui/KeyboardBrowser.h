// TKeyboardF: the keyboard parameter browser, non-modal.
#pragma once

#include <QDialog>

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TKeyboardF : public QDialog {
  Q_OBJECT
 public:
  TKeyboardF(DesktopHost& host, QWidget* parent);

  // Shows the browser for the device, non-modally.
  void showFor(TDeviceClass& device);
  // Takes the receive event (when shown) after a window that borrowed it closed.
  void takeReceiveEvent();

 private:
  DesktopHost& FHost;
};

}  // namespace kelvara
