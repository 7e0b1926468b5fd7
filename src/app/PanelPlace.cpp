#include "app/PanelPlace.h"

#include <algorithm>

#include "device/DeviceClass.h"

namespace kelvara {

std::optional<QPoint> StoredPanelPlace(const TDeviceClass& device) {
  if (!(device.GetToByte(1) & kPanelPlacedBit)) return std::nullopt;
  return QPoint(device.RightToWord(kPanelLeftWord), device.RightToWord(kPanelTopWord));
}

bool StorePanelPlace(TDeviceClass& device, QPoint place) {
  const QPoint kept(std::clamp(place.x(), 0, 0xFFFF), std::clamp(place.y(), 0, 0xFFFF));
  if (StoredPanelPlace(device) == kept) return false;
  device.SetDataByte(1, device.GetToByte(1) | kPanelPlacedBit);
  device.SetDataWord(kPanelLeftWord, static_cast<uint16_t>(kept.x()));
  device.SetDataWord(kPanelTopWord, static_cast<uint16_t>(kept.y()));
  return true;
}

}  // namespace kelvara
