// Where a device panel stood, kept in its drive's settings record (bytes
// 48..51, unused otherwise) and so in the device list file: each panel comes
// back at its own place at the next start, whichever order the panels open
// in. Only a panel that never stood anywhere takes a place in the row of
// panels, the first one free.
#pragma once

#include <QPoint>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvara {

class TDeviceClass;

// The stored place, or none when the panel never stood anywhere.
std::optional<QPoint> StoredPanelPlace(const TDeviceClass& device);
// Stores the place (negative coordinates as 0). True when the record changed,
// so the device list must be saved.
bool StorePanelPlace(TDeviceClass& device, QPoint place);
// Where the drive's panel opens: its stored place; else the first of
// `row` (the places of the row of panels, in order) that none of `taken` (the places of
// the other panels, open or coming back) holds; else the last slot.
QPoint OpeningPanelPlace(const TDeviceClass& device, const std::vector<QPoint>& row, const std::vector<QPoint>& taken);

}  // namespace kelvara
