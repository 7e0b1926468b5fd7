#include "paramlist/ui/ParameterListWindow.h"

#include "desktop/ui/DesktopHost.h"

namespace kelvara {

TSerialF::TSerialF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {}

void TSerialF::showFor(TDeviceClass&) {}

}  // namespace kelvara
