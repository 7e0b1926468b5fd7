#include "paramedit/ui/KeyboardBrowser.h"

#include "desktop/ui/DesktopHost.h"

namespace kelvara {

TKeyboardF::TKeyboardF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {}

void TKeyboardF::showFor(TDeviceClass&) {}

void TKeyboardF::takeReceiveEvent() {}

}  // namespace kelvara
