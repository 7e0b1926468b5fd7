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

QPoint OpeningPanelPlace(const TDeviceClass& device, const std::vector<QPoint>& row, const std::vector<QPoint>& taken) {
  if (const auto stored = StoredPanelPlace(device)) return *stored;
  for (const QPoint& slot : row)
    if (std::find(taken.begin(), taken.end(), slot) == taken.end()) return slot;
  return row.empty() ? QPoint() : row.back();
}

}  // namespace kelvara
