// Wave files: one recording, a 72-byte header of six 12-byte records
// ("Time" = interval x 10, "Type" = 2000, "CH1".."CH4" = definition index
// or 99 for a hidden channel) followed by the raw samples of every shown
// channel, oldest first, little-endian. Also the CSV export of a recording.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <vector>

#include "scope/ChannelDefs.h"
#include "scope/SampleRing.h"

namespace kelvara {

constexpr int kWaveHeaderSize = 72;

// Channels of a recording: shown or not, and the definition each uses.
struct ScopeChannels {
  std::array<bool, kScopeChannels> shown{true, true, true, true};
  std::array<int, kScopeChannels> defIndex{0, 0, 0, 0};
};

// The whole file of the ring's recording (oldest sample first).
QByteArray WaveFileBytes(const SampleRing& ring, const ScopeChannels& channels);
// Written whole or not at all.
bool WriteWaveFile(const QString& path, const SampleRing& ring, const ScopeChannels& channels,
                   QString* error = nullptr);

// What reading a wave file found.
struct WaveFileInfo {
  qint64 fileSize = 0;
  int blockBytes = 0;  // L: bytes per shown channel
  int samples = 0;     // w: samples per channel, at most 170000
};
// Reads a wave file into the ring (slots from 0, w = samples, s = 0,
// growing, step flag on) and `channels`; the interval from "Time", 30 ms
// when outside 2..200. False with `error` and the ring untouched for a
// file shorter than its header, a header that shows no channel, or a
// definition index the list does not hold (`definitions`).
bool ReadWaveFile(const QString& path, int definitions, SampleRing& ring, ScopeChannels& channels,
                  WaveFileInfo& info, QString* error = nullptr);
bool ReadWaveBytes(const QByteArray& bytes, int definitions, SampleRing& ring, ScopeChannels& channels,
                   WaveFileInfo& info, QString* error = nullptr);

// "Size=%d Len= %d" for the status bar.
QString WaveSizeText(const WaveFileInfo& info);

// A recording as CSV: a header "time_ms,<name> (<unit>),..." for the shown
// channels, then one line per sample: the time in milliseconds from the
// interval and each value in drive units as the format code shows it.
bool WriteScopeCsv(const QString& path, const SampleRing& ring, const ScopeChannels& channels,
                   const std::vector<TOsc_Rec>& defs, QString* error = nullptr);

}  // namespace kelvara
