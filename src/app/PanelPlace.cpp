/*
 * Keeps a panel's place in its device record and picks where a panel opens. StorePanelPlace
 * compares with StoredPanelPlace so that only a real change returns true. OpeningPanelPlace takes
 * the stored place, else searches the row against a sorted copy of the taken places.
 */
#include "app/PanelPlace.h"

#include <algorithm>

#include "device/DeviceClass.h"

namespace kelvara {

std::optional<QPoint> StoredPanelPlace(const TDeviceClass& device) {
  if (!device.panelPlaced()) return std::nullopt;
  return QPoint(device.panelLeft(), device.panelTop());
}

bool StorePanelPlace(TDeviceClass& device, QPoint place) {
  // Clamped so the uint16_t casts below cannot wrap: (-5, 70000) is kept as (0, 65535).
  const QPoint kept(std::clamp(place.x(), 0, 0xFFFF), std::clamp(place.y(), 0, 0xFFFF));
  if (StoredPanelPlace(device) == kept) return false;
  device.setPanelPlace(static_cast<uint16_t>(kept.x()), static_cast<uint16_t>(kept.y()));
  return true;
}

QPoint OpeningPanelPlace(const TDeviceClass& device, const std::vector<QPoint>& row, const std::vector<QPoint>& taken) {
  if (const auto stored = StoredPanelPlace(device)) return *stored;
  // Sorted, so that a start opening hundreds of panels does not compare
  // every slot with every place taken.
  const auto before = [](const QPoint& a, const QPoint& b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); };
  std::vector<QPoint> sorted(taken);
  std::sort(sorted.begin(), sorted.end(), before);
  for (const QPoint& slot : row)
    if (!std::binary_search(sorted.begin(), sorted.end(), slot, before)) return slot;
  return row.empty() ? QPoint() : row.back();
}

}  // namespace kelvara
