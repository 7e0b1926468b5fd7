// What the window and kelvara-cli share around a report: its frame (the
// installation and the line) and the drives chosen.
#pragma once

#include <QString>
#include <vector>

#include "link/SerialPort.h"
#include "report/Report.h"
#include "report/ReportReader.h"

namespace kelvara {

class TDevList;
struct DeviceTypeList;

// A report made now for the installation: every drive of `devices` (named
// by `types`), the line as `serial` and `periodMs` say.
Report NewReport(const QString& title, const SerialSettings& serial, int periodMs, TDevList& devices,
                 const DeviceTypeList& types);
// The drives of the installation with these stations, in the order given;
// `missing` gets the stations the installation does not have.
std::vector<ReportTarget> ReportTargets(const Report& report, const std::vector<uint8_t>& stations,
                                        std::vector<uint8_t>* missing = nullptr);

}  // namespace kelvara
