// The fault-name editor apart from its window: the fault table key of a
// drive and the check of what was typed before it is saved (the save itself
// is ParamDatabase::SaveFaultName, values bound).
#pragma once

#include <QString>

namespace kelvara {

class TDeviceClass;

// The key the drive's fault names are kept under, the one the panel reads
// them by: "MV411" for the pump drives, "RW911" for the compressors,
// "V7111" for the others in Chinese; "MV411X", "RW911X", "V7111X" in English.
QString FaultTableType(const TDeviceClass& device, bool english);

// The code is digits only and fits a fault code (0..255), the name is not
// empty and the type is set; otherwise the editor says "input data illegal".
bool FaultNameInputLegal(const QString& type, const QString& codeText, const QString& name);

}  // namespace kelvara
