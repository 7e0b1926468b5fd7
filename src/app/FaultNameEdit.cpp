#include "app/FaultNameEdit.h"

#include "device/DeviceClass.h"
#include "link/ValueFormat.h"

namespace kelvara {

QString FaultTableType(const TDeviceClass& device, bool english) {
  // The key the panel looks a drive's fault names up by: a name saved under
  // another one would never be shown. The English names under the keys with "X".
  const DriveTraits& t = device.traits();
  const bool typed = !device.sType().isEmpty();
  if (typed && t.pumpStates) return english ? QStringLiteral("MV411X") : QStringLiteral("MV411");
  if (typed && t.compressor) return english ? QStringLiteral("RW911X") : QStringLiteral("RW911");
  return english ? QStringLiteral("V7111X") : QStringLiteral("V7111");
}

bool FaultNameInputLegal(const QString& type, const QString& codeText, const QString& name) {
  if (type.isEmpty() || name.trimmed().isEmpty() || !IsDigitsText(codeText)) return false;
  bool ok = false;
  const uint code = codeText.toUInt(&ok);
  // A drive reports its fault as one byte.
  return ok && code <= 255;
}

}  // namespace kelvara
