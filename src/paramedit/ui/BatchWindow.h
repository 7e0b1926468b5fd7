// TDebugF: batch parameter modification from an exported file, modal.
#pragma once

#include <QDialog>

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TDebugF : public QDialog {
  Q_OBJECT
 public:
  TDebugF(DesktopHost& host, QWidget* parent);

  // Shows the window for the device, modally.
  void showFor(TDeviceClass& device);

 private:
  DesktopHost& FHost;
};

}  // namespace kelvara
