#include "paramlist/DefinitionEdit.h"

#include "app/ParamDatabase.h"

namespace kelvara {

bool SaveDefinitionEdit(DefinitionEdit edit, ParamDatabase& db, TDeviceClass& device, uint16_t reg, QString* error) {
  switch (edit) {
    case DefinitionEdit::Changed: return db.SaveUpdateParam(device, reg, error);
    case DefinitionEdit::Added: return db.SaveAddParam(device, reg, error);
    case DefinitionEdit::Deleted: return db.deleteParam(device, reg, error);
    case DefinitionEdit::None: break;
  }
  return true;
}

}  // namespace kelvara
