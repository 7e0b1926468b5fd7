// The device list (Lst/dJSON.dll): one JSON object whose array "Devs"
// holds each drive's "Name" and "Data" (its 60-byte settings record as 120
// upper-case hex digits) and, for a drive on another line than the first,
// "Line" (absent: line 1), stored as UTF-8 with a byte-order mark on one
// line.
// Line 1's drives are in that file; each further line's drives are in a
// file of their own beside it ("dJSON-Line2.dll"). A reader that knows only
// the first file (an older Kelvara) takes every entry there for a station
// of line 1 and writes it back without its "Line" key: a further line's
// drive kept there would move to line 1 for good. In a file of its own it
// is left alone by such a reader. Lists written before (every line in the
// first file, "Line" keys telling them apart) are still read, and are
// split on their next write.
// Messages are English unless `english` is false (the program's setting).
#pragma once

#include <QJsonArray>
#include <QString>
#include <utility>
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

// The file of a further line's drives beside `firstFile`: its name with
// "-Line<N>" before the suffix ("Lst/dJSON.dll", 2 → "Lst/dJSON-Line2.dll").
QString DeviceListLineFile(const QString& firstFile, int line);
// The further lines' files there are beside `firstFile`, by ascending line.
// A name that is not exactly what DeviceListLineFile gives for its number
// ("-Line02", "-Line1", "-Linex") is no such file.
std::vector<std::pair<int, QString>> DeviceListLineFiles(const QString& firstFile);

// Reads the device list line by line, each line's drives in file order:
// line 1's from `fileName`, then each further line in ascending number, the
// entries of its own file (DeviceListLineFiles) first. An entry of the
// first file that names a further line (the one-file layout) follows the
// entries of that line's own file; one that repeats an entry there (name,
// data and line) is read once. So what WriteDeviceList wrote reads back in
// the order it was given when that order went line by line. In a further line's file an entry without "Line" is that
// line's; one naming another line is a fault.
// A missing first file is an empty one when further lines' files are
// there, and a fault otherwise (an installation without a list yet).
// On a failure (missing file, bad JSON, a missing key, a "Line" that is not
// an integer, a file beyond kMaxDevsFileBytes) reading stops: `entries`
// keeps what came before, the result is false and `error` (when given) says
// what went wrong, naming the file. `order` (when given) gets the key order
// of the first entry with both keys, the first file's before the others'
// (NameFirst when there is none). `linesInFirstFile` (when given) is set
// when the first file holds drives of further lines: the next write moves
// them to their lines' files.
bool ReadDeviceList(const QString& fileName, std::vector<DeviceListEntry>& entries, QString* error = nullptr,
                    bool english = true, DeviceKeyOrder* order = nullptr, bool* linesInFirstFile = nullptr);

// Writes the device list, each file whole or not at all (WholeFileWriter):
// each further line's drives into its own file first, then line 1's into
// `fileName`, then removes the file of a further line that has no drive
// left. So a failure leaves the first file as it was: a list in the
// one-file layout is still read whole, its further lines' drives at most
// once more in their own files. "Name" and "Data" in `order`, then "Line"
// for an entry whose line is not 1, so that a one-line installation's file
// reads as it always did. The first file is written even with no drive of
// line 1. False with `error` (when given) naming the file that could not be
// written or removed; the files after it are not touched.
bool WriteDeviceList(const QString& fileName, const std::vector<DeviceListEntry>& entries, QString* error = nullptr,
                     bool english = true, DeviceKeyOrder order = DeviceKeyOrder::NameFirst);

}  // namespace kelvara
