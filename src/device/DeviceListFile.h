// The device list file (Lst/dJSON.dll): one JSON object whose array "Devs"
// holds each drive's "Name" and "Data" (its 60-byte settings record as 120
// upper-case hex digits) and, for a drive on another line than the first,
// "Line" (absent: line 1), stored as UTF-8 with a byte-order mark on one
// line.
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
  int line = 1;  // the installation's line the drive is on; kept as read even when it has no such line
};

// The order of "Name" and "Data" in a written entry. Files written by the
// original program have the name first; those Kelvara wrote before it knew
// of lines have the data first. A file is written back in its own order,
// so that an unchanged list saves byte for byte as it was read.
enum class DeviceKeyOrder { NameFirst, DataFirst };

// Reads the entries in file order. On a failure (missing file, bad JSON, a
// missing key, a "Line" that is not an integer, a file beyond
// kMaxDevsFileBytes) reading stops: `entries` keeps what came before, the
// result is false and `error` (when given) says what went wrong. `order`
// (when given) gets the file's key order (NameFirst when it has no entry
// with both keys).
bool ReadDeviceList(const QString& fileName, std::vector<DeviceListEntry>& entries, QString* error = nullptr,
                    bool english = true, DeviceKeyOrder* order = nullptr);

// Writes the file whole or not at all (WholeFileWriter): "Name" and "Data"
// in `order`, then "Line" for an entry whose line is not 1, so that a
// one-line installation's file reads as it always did. False with `error`
// (when given) set when the file could not be written.
bool WriteDeviceList(const QString& fileName, const std::vector<DeviceListEntry>& entries, QString* error = nullptr,
                     bool english = true, DeviceKeyOrder order = DeviceKeyOrder::NameFirst);

}  // namespace kelvara
