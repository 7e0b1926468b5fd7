#include "app/PanelPlace.h"

#include <algorithm>

#include "device/DeviceClass.h"

namespace kelvara {

std::optional<QPoint> StoredPanelPlace(const TDeviceClass& device) {
  if (!device.panelPlaced()) return std::nullopt;
  return QPoint(device.panelLeft(), device.panelTop());
}

bool StorePanelPlace(TDeviceClass& device, QPoint place) {
  const QPoint kept(std::clamp(place.x(), 0, 0xFFFF), std::clamp(place.y(), 0, 0xFFFF));
  if (StoredPanelPlace(device) == kept) return false;
  device.setPanelPlace(static_cast<uint16_t>(kept.x()), static_cast<uint16_t>(kept.y()));
  return true;
}

}  // namespace kelvara
