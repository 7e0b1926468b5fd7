// Wave files: one recording, a 72-byte header of six 12-byte records
// ("Time" = interval x 10, "Type" = 2000, "CH1".."CH4" = definition index
// or 99 for a hidden channel) followed by the raw samples of every shown
// channel, oldest first, little-endian. Also the CSV export of a recording.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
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

// The whole file of the ring's recording (oldest sample first; all 170000
// from slot w once the ring has wrapped). Empty when the header cannot
// describe the channels: no channel shown, or a shown channel's definition
// index outside 0 .. 89 (a reader takes 90 and above as hidden).
QByteArray WaveFileBytes(const SampleRing& ring, const ScopeChannels& channels);
// Written to `path` as it is (the window adds the ".dll"), whole or not at
// all; false with `error` also for the channels WaveFileBytes refuses.
bool WriteWaveFile(const QString& path, const SampleRing& ring, const ScopeChannels& channels,
                   QString* error = nullptr);

// What reading a wave file found.
struct WaveFileInfo {
  qint64 fileSize = 0;
  qint64 blockBytes = 0;  // L: bytes per shown channel
  int samples = 0;        // w: samples per channel, at most 170000
  int64_t elapsedMs = 0;  // samples x interval, rounded: the elapsed-time label
};
// Reads a wave file into the ring (slots from 0, w = samples, s = 0,
// growing, step flag on, not wrapped, sample counter 0) and `channels`
// (a channel without a record in the header is hidden; a hidden one keeps
// its definition index); the interval from "Time", 30 ms when outside
// 2..200. False with `error` (the file and the reason) and the ring and
// `channels` untouched for a file shorter than its header, a header that
// shows no channel, a shown channel whose definition index the list does not
// hold (`definitions`: its size), or samples that do not split into whole
// 16-bit samples per shown channel (a cut or foreign file, whose blocks
// would be read shifted).
bool ReadWaveFile(const QString& path, int definitions, SampleRing& ring, ScopeChannels& channels, WaveFileInfo& info,
                  QString* error = nullptr);
bool ReadWaveBytes(const QByteArray& bytes, int definitions, SampleRing& ring, ScopeChannels& channels,
                   WaveFileInfo& info, QString* error = nullptr);

// "Size=%d Len= %d" for the status bar.
QString WaveSizeText(const WaveFileInfo& info);

// A recording as CSV (RFC 4180, UTF-8 with a BOM so that spreadsheets read
// the Chinese names, CRLF): a header "time_ms,<name> (<unit>),..." for the
// shown channels, then one line per sample, oldest first: the time in
// milliseconds from the interval with one decimal and each value in drive
// units as the format code shows it. Whole or not at all; false with
// `error` when no channel is shown or a shown channel's definition index
// is not in `defs`.
bool WriteScopeCsv(const QString& path, const SampleRing& ring, const ScopeChannels& channels,
                   const std::vector<TOsc_Rec>& defs, QString* error = nullptr);

}  // namespace kelvara
