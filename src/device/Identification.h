// The parameters of a drive type that identify a drive: its software
// versions and its rating, read-only values the shipped definitions name
// so. The report reads them from each drive; the bus scan asks for them to
// tell a drive of the type from any other device.
#pragma once

#include <vector>

#include "device/DeviceClass.h"

namespace kelvara {

// Those among a type's definitions (a drive's value list, or the rows of
// its type); none for a type without them.
std::vector<TValRec> IdentificationParams(const std::vector<TValRec>& definitions);

}  // namespace kelvara
