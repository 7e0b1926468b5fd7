// The device list file (Lst/dJSON.dll): one JSON object whose array "Devs"
// holds each drive's "Name" and "Data" (its 60-byte settings record as 120
// upper-case hex digits), stored as UTF-8 with a byte-order mark on one line.
#pragma once

#include <QJsonArray>
#include <QString>
#include <vector>

namespace kelvara {

// The array "Devs" of a file shaped as the device list (one JSON object,
// UTF-8, a byte-order mark allowed); the oscilloscope's channel definitions
// share the shape. False with `error` naming the file and the reason.
bool ReadDevsArray(const QString& fileName, QJsonArray& devs, QString* error = nullptr);

struct DeviceListEntry {
  QString name;
  QString data;  // hex text of the settings record
};

// Reads the entries in file order. On a failure (missing file, bad JSON, a
// missing key) reading stops: `entries` keeps what came before, the result
// is false and `error` (when given) says what went wrong.
bool ReadDeviceList(const QString& fileName, std::vector<DeviceListEntry>& entries, QString* error = nullptr);

// Writes the file whole or not at all (temporary file, then rename).
// False with `error` (when given) set when the file could not be written.
bool WriteDeviceList(const QString& fileName, const std::vector<DeviceListEntry>& entries, QString* error = nullptr);

}  // namespace kelvara
