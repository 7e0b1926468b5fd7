// The CSV export of a recording (RFC 4180, UTF-8 with a BOM so that
// spreadsheets read the Chinese names, CRLF): a header
// "time_ms,<name> (<unit>),..." for the shown channels, then one line per
// sample, oldest first: the time in milliseconds from the interval with one
// decimal (a capture: from its trigger as measured, three decimals) and each
// value in drive units as the format code shows it.
//
// A full ring is 170000 lines. The window takes a copy of the shown
// channels on its own thread (a plain copy, well within a frame) and writes
// it on another, with progress, while the recording may go on; numbers are
// formatted straight into bytes and written in chunks.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "scope/ChannelDefs.h"
#include "scope/SampleRing.h"
#include "scope/WaveFile.h"

namespace kelvara {

class WholeFileWriter;

// The shown channels of a recording, oldest sample first, with what the
// export needs of their definitions.
struct ScopeCsvSnapshot {
  struct Column {
    QString name;
    QString unit;
    uint8_t dot = 0;
    std::vector<uint16_t> samples;
  };
  float interval = 30.0f;  // milliseconds per sample
  // A capture's measured receive times from its trigger, one per sample:
  // the time column reads them (three decimals) instead of i x interval.
  std::vector<int64_t> timesUs;
  std::vector<Column> columns;
  int samples() const { return columns.empty() ? 0 : static_cast<int>(columns.front().samples.size()); }
};

// Copies the shown channels of the ring. False with `error` when no channel
// is shown or a shown channel's definition index is not in `defs`.
bool TakeScopeCsvSnapshot(const SampleRing& ring, const ScopeChannels& channels, const std::vector<TOsc_Rec>& defs,
                          ScopeCsvSnapshot& snapshot, QString* error = nullptr, bool english = true);

// What a write on another thread reports and heeds: `progress` (called on
// the writing thread) gets the percent written whenever it grows; a set
// `cancel` stops the write at the next chunk, the old file untouched.
struct CsvProgress {
  std::function<void(int percent)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

// Writes the snapshot into `out` (opened) and commits it: whole or not at
// all. False with `error` when a write, the commit or the cancel stopped it.
bool WriteScopeCsv(WholeFileWriter& out, const ScopeCsvSnapshot& snapshot, const CsvProgress& progress = {},
                   QString* error = nullptr);

// Snapshot and write in one call, for callers that may wait.
bool WriteScopeCsv(const QString& path, const SampleRing& ring, const ScopeChannels& channels,
                   const std::vector<TOsc_Rec>& defs, QString* error = nullptr, bool english = true);

}  // namespace kelvara
