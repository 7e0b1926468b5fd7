#include "paramedit/ui/ParameterEditor.h"

#include "desktop/ui/DesktopHost.h"

namespace kelvara {

TUpdateParamF::TUpdateParamF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {}

void TUpdateParamF::showFor(TDeviceClass&) {}

bool TUpdateParamF::editModal(TDeviceClass&, const QString&, QString&) {
  return false;
}

}  // namespace kelvara
