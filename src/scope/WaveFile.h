// Wave files: one recording, a 72-byte header of six 12-byte records
// ("Time" = interval x 10, "Type" = 2000, "CH1".."CH4" = definition index
// or 99 for a hidden channel) followed by the raw samples of every shown
// channel, oldest first, little-endian. Messages are English unless
// `english` is false.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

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
// Why the header cannot describe the channels; empty when it can.
QString WaveChannelsRefusal(const ScopeChannels& channels, bool english = true);
// Written to `path` as it is (the window adds the ".dll"), whole or not at
// all; false with `error` also for the channels WaveFileBytes refuses.
bool WriteWaveFile(const QString& path, const SampleRing& ring, const ScopeChannels& channels, QString* error = nullptr,
                   bool english = true);

// What reading a wave file found.
struct WaveFileInfo {
  qint64 fileSize = 0;
  qint64 blockBytes = 0;  // L: bytes per shown channel
  int samples = 0;        // w: samples per channel, at most 170000
  int64_t elapsedMs = 0;  // samples x interval, rounded: the elapsed-time label
};
// Reads a wave file into the ring (slots from 0, w = samples, s = 0,
// growing, step flag on, not wrapped, sample counter 0, no trigger) and `channels`
// (a channel without a record in the header is hidden; a hidden one keeps
// its definition index); the interval from "Time", 30 ms when outside
// 2..200. Each shown channel's block is L = (size - 72) div shown bytes,
// the samples L div 2 (at most 170000); bytes after the blocks are left
// unread. False with `error` (the file and the reason) and the ring and
// `channels` untouched for a file shorter than its header, a header that
// shows no channel, a shown channel whose definition index the list does not
// hold (`definitions`: its size), or, with more than one channel shown, an
// odd L: the blocks after the first would start inside a sample.
bool ReadWaveFile(const QString& path, int definitions, SampleRing& ring, ScopeChannels& channels, WaveFileInfo& info,
                  QString* error = nullptr, bool english = true);
bool ReadWaveBytes(const QByteArray& bytes, int definitions, SampleRing& ring, ScopeChannels& channels,
                   WaveFileInfo& info, QString* error = nullptr, bool english = true);

// "Size=%d Len= %d" for the status bar.
QString WaveSizeText(const WaveFileInfo& info);

}  // namespace kelvara
