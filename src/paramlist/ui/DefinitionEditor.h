// TTabelF: the parameter-definition editor ("修改数据库记录"), modal.
#pragma once

#include <QDialog>

#include "paramlist/DefinitionEdit.h"

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TTabelF : public QDialog {
  Q_OBJECT
 public:
  TTabelF(DesktopHost& host, QWidget* parent);

  // Shows the definition at `reg` of the device modally; what it did (see
  // DesktopHost::editDefinition).
  DefinitionEdit edit(TDeviceClass& device, uint16_t& reg, QString* code);

 private:
  DesktopHost& FHost;
};

}  // namespace kelvara
