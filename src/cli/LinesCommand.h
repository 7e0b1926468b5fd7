// kelvara-cli lines: the installation's lines as the program polls them.
#pragma once

#include <QString>
#include <QTextStream>

#include "cli/CliArgs.h"

namespace kelvara::cli {

// One line a record, tab-separated: number, name, port, baud rate (empty
// for a network port), parity (none, odd, even), stop bits, send period ms,
// read-interval timeout ms, fast send (1/0) and the number of the device
// list's drives on it. A section ignored as no line and a drive on a line
// the installation does not have are said on `err`; they do not fail the
// command. Exit 1 when the settings file (or the device list, when there
// is one) cannot be read: told on `err` in the installation's language.
int ListLines(const QString& lstFolder, QTextStream& out, QTextStream& err);

// A user's text (or the link's words) as one field of a tab-separated
// record: a tab or line break would split the record.
QString RecordField(QString text);

}  // namespace kelvara::cli

namespace kelvara {
class CommLayer;
class IniFile;
struct DeviceListEntry;
struct DeviceTypeList;
struct LineSettings;
}  // namespace kelvara

namespace kelvara::cli {

// The line's port and settings into the request: port, and baud rate,
// parity, stop bits and send period where no option gave them; the line's
// read interval.
void TakeLinePort(CliRequest& request, const LineSettings& line);

// The type of a device-list entry as the program gives it
// (DeviceTypeList::typeName at the drive's type index).
QString TypeOfEntry(const DeviceTypeList& types, CommLayer& comm, const DeviceListEntry& entry);

// For a command given --line N: the port from line N of the installation in
// `lstFolder` and, where the command takes TYPE, the type of the drive the
// line's device list holds at request.station. False, with one line in
// `why`, when there is no line N or no such drive on it (`usage` true: bad
// usage) or the installation cannot be read.
bool TakeLineDrive(CliRequest& request, const QString& lstFolder, QString* why, bool* usage);

}  // namespace kelvara::cli
