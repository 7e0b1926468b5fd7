// What the user is told when something needs them while Kelvara is not in
// front (minimised, or behind other windows): a drive trips, or a line is
// lost. The window flashes its taskbar entry and, where the desktop has a
// tray, shows the notice; clicking it brings the window up on the drive.
#pragma once

#include <QString>
#include <cstdint>

namespace kelvara {

class TDeviceClass;

// The drives report 0, or 1024, when nothing is wrong.
inline bool IsNoFault(uint16_t code) {
  return code == 0 || code == 1024;
}
// A fault the drive did not report before: it has just tripped.
inline bool IsTrip(uint16_t faultBefore, uint16_t faultNow) {
  return !IsNoFault(faultNow) && faultNow != faultBefore;
}

struct AttentionNotice {
  QString title;
  QString body;
  // The drive to bring up when the notice is clicked; 0: none (a line).
  int line = 0;
  int station = 0;
};

// "变频器故障" / "Drive tripped": the drive by name, station and line, and
// its fault by name and code.
AttentionNotice TripNotice(const TDeviceClass& device, bool english);
// "通讯线路中断" / "Line lost": the line by number and port, and why.
AttentionNotice LineLostNotice(int line, const QString& port, const QString& reason, bool english);

}  // namespace kelvara
