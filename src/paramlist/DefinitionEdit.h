// What the parameter-definition editor does to a drive's value list, apart
// from its widgets.
#pragma once

namespace kelvara {

// What the editor did, for its opener to write to the parameter table:
// Changed → SaveUpdateParam, Added → SaveAddParam, Deleted → deleteParam.
enum class DefinitionEdit { None = 0, Changed = 1, Added = 12, Deleted = 7 };

}  // namespace kelvara
