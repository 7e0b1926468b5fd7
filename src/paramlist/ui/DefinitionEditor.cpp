#include "paramlist/ui/DefinitionEditor.h"

#include "desktop/ui/DesktopHost.h"

namespace kelvara {

TTabelF::TTabelF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {}

DefinitionEdit TTabelF::edit(TDeviceClass&, uint16_t&, QString*) {
  return DefinitionEdit::None;
}

}  // namespace kelvara
