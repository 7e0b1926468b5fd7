// Where a device panel was dragged to, kept in its drive's settings record
// (bytes 48..51, unused otherwise) and so in the device list file: the panel
// comes back there at the next start instead of in its row of panels.
#pragma once

#include <QPoint>
#include <cstdint>
#include <optional>

namespace kelvara {

class TDeviceClass;

// The stored place, or none when the panel was never dragged.
std::optional<QPoint> StoredPanelPlace(const TDeviceClass& device);
// Stores the place (negative coordinates as 0). True when the record changed,
// so the device list must be saved.
bool StorePanelPlace(TDeviceClass& device, QPoint place);

}  // namespace kelvara
