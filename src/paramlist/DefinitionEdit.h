// What the parameter-definition editor does to a drive's value list, apart
// from its widgets.
#pragma once

#include <QString>
#include <cstdint>

namespace kelvara {

class ParamDatabase;
class TDeviceClass;

// What the editor did, for its opener to write to the parameter table:
// Changed → SaveUpdateParam, Added → SaveAddParam, Deleted → deleteParam.
enum class DefinitionEdit { None = 0, Changed = 1, Added = 12, Deleted = 7 };

// The opener's part after the editor closed: writes what the editor did to
// the value list of `device` at `reg` into the parameter table. True when
// there was nothing to write or it was written; false with `error` set when
// the database refused it.
bool SaveDefinitionEdit(DefinitionEdit edit, ParamDatabase& db, TDeviceClass& device, uint16_t reg,
                        QString* error = nullptr);

}  // namespace kelvara
