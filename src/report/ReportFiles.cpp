/*
 * Fills a new report from the live line settings and the device list, and picks the installation
 * drives for the stations asked for, in the order asked.
 */
#include "report/ReportFiles.h"

#include "app/DeviceTypes.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"

namespace kelvara {

Report NewReport(const QString& title, const SerialSettings& serial, int periodMs, TDevList& devices,
                 const DeviceTypeList& types) {
  Report r;
  r.made = Journal::clock();
  r.title = title;
  r.port = serial.portName;
  r.baud = serial.baudRate;
  // Any parity other than none or odd is written "even"; any stop bits other than one or one and a
  // half are written "2".
  r.parity = serial.parity == Parity::None  ? QStringLiteral("none")
             : serial.parity == Parity::Odd ? QStringLiteral("odd")
                                            : QStringLiteral("even");
  r.stopBits = serial.stopBits == StopBits::One          ? QStringLiteral("1")
               : serial.stopBits == StopBits::OneAndHalf ? QStringLiteral("1.5")
                                                         : QStringLiteral("2");
  r.periodMs = periodMs;
  // Every device is listed, enabled or not, in the list's order.
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    const TDeviceClass* d = devices.Device(i);
    r.installation.push_back({d->DevID(), d->DevName(), types.typeName(d->typeIndex(), d->sType()), d->enabled()});
  }
  return r;
}

// Only a station's first match is used. A station asked for twice gives two targets, and one with
// no match goes to missing when missing is given.
std::vector<ReportTarget> ReportTargets(const Report& report, const std::vector<uint8_t>& stations,
                                        std::vector<uint8_t>* missing) {
  std::vector<ReportTarget> out;
  for (const uint8_t s : stations) {
    bool found = false;
    for (const ReportInstallationDrive& d : report.installation)
      if (d.station == s) {
        out.push_back({d.station, d.name, d.type});
        found = true;
        break;
      }
    if (!found && missing) missing->push_back(s);
  }
  return out;
}

}  // namespace kelvara
