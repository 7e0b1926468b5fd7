// TSerialF: the parameter list of one drive with read-all and export marks.
#pragma once

#include <QDialog>

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TSerialF : public QDialog {
  Q_OBJECT
 public:
  TSerialF(DesktopHost& host, QWidget* parent);

  // Lists the device's parameters, modally.
  void showFor(TDeviceClass& device);

 private:
  DesktopHost& FHost;
};

}  // namespace kelvara
