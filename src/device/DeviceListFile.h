// The device list file (Lst/dJSON.dll): one JSON object whose array "Devs"
// holds each drive's "Name" and "Data" (its 60-byte settings record as 120
// upper-case hex digits), stored as UTF-8 with a byte-order mark on one line.
// Messages are English unless `english` is false (the program's setting).
#pragma once

#include <QJsonArray>
#include <QString>
#include <vector>

namespace kelvara {

// The most a file of this shape may hold. An installation's device list,
// labels or channel definitions take a few kilobytes; a file far beyond
// that is refused before it is read.
inline constexpr qint64 kMaxDevsFileBytes = 4 << 20;

// The array "Devs" of a file shaped as the device list (one JSON object,
// UTF-8, a byte-order mark allowed); the labels and the oscilloscope's
// channel definitions share the shape. False with `error` naming the file
// and the reason.
bool ReadDevsArray(const QString& fileName, QJsonArray& devs, QString* error = nullptr, bool english = true);

struct DeviceListEntry {
  QString name;
  QString data;  // hex text of the settings record
};

// Reads the entries in file order. On a failure (missing file, bad JSON, a
// missing key, a file beyond kMaxDevsFileBytes) reading stops: `entries`
// keeps what came before, the result is false and `error` (when given) says
// what went wrong.
bool ReadDeviceList(const QString& fileName, std::vector<DeviceListEntry>& entries, QString* error = nullptr,
                    bool english = true);

// Writes the file whole or not at all (WholeFileWriter). False with `error`
// (when given) set when the file could not be written.
bool WriteDeviceList(const QString& fileName, const std::vector<DeviceListEntry>& entries, QString* error = nullptr,
                     bool english = true);

}  // namespace kelvara
