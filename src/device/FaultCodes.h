// Which fault codes a drive family can report, from its built-in fault
// table: what a bus scan checks an unknown station's answers against.
#pragma once

#include "device/DriveTraits.h"

namespace kelvara {

// Whether a drive of the family can report `code` in its fault register:
// 0 (no fault) and the codes of the family's built-in fault table.
bool KnownFaultCode(const DriveTraits& traits, int code);

}  // namespace kelvara
