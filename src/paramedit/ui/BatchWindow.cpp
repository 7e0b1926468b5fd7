#include "paramedit/ui/BatchWindow.h"

#include "desktop/ui/DesktopHost.h"

namespace kelvara {

TDebugF::TDebugF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {}

void TDebugF::showFor(TDeviceClass&) {}

}  // namespace kelvara
