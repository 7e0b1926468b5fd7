// What a capture's wave file cannot hold: where its trigger is, how the
// trigger was set and when each sample came in. It is kept in a small JSON
// file beside the wave (the wave's name with ".trg" for its ".dll"), one
// line, UTF-8. The wave's reader never looks at it, so a capture's wave
// opens as any other, and a wave without it is a plain recording. Messages
// are English unless `english` is false.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "scope/Trigger.h"

namespace kelvara {

struct ScopeCapture;
class SampleRing;

// Largest trigger file read: the times of a whole ring with room to spare.
constexpr qint64 kMaxTriggerFileBytes = 8 * 1024 * 1024;

struct WaveTrigger {
  int index = 0;          // the sample (from 0, oldest first) at or after the trigger instant
  int samples = 0;        // samples per channel of the wave it belongs to
  double intervalMs = 0;  // mean time between two samples, as measured
  TriggerSettings settings;
  std::vector<int64_t> timesUs;  // each sample's receive time from the trigger instant; empty: not known
};

// The trigger of a capture, for the file beside its wave.
WaveTrigger TriggerOfCapture(const ScopeCapture& capture);

// "…/wave_250814_093015_trig.trg" beside "…/wave_250814_093015_trig.dll";
// a name without ".dll" gets ".trg" appended.
QString TriggerFilePath(const QString& wavePath);

QByteArray TriggerFileBytes(const WaveTrigger& trigger);
// Reads what TriggerFileBytes wrote. False with `error` for a text that is
// no such file (no JSON, a field missing or out of range, an index outside
// the samples, times that are not one per sample or go backwards).
bool ParseTriggerFile(const QByteArray& bytes, WaveTrigger& trigger, QString* error = nullptr, bool english = true);
// The trigger file beside `wavePath`, which must belong to a wave of
// `samples` samples per channel. False with `error` when it is there but
// cannot be read or belongs to another wave; false with `error` empty when
// there is none.
bool ReadTriggerFile(const QString& wavePath, int samples, WaveTrigger& trigger, QString* error = nullptr,
                     bool english = true);

// A capture as a wave file at `wavePath` (as it is: the caller names it
// ".dll") with its trigger file beside it, each written whole or not at all.
// `scratch` is a ring the capture is laid out in for the wave's writer. False
// with `error` when either could not be written; a wave without its trigger
// file still opens as a plain recording.
bool WriteCaptureFiles(const QString& wavePath, const ScopeCapture& capture, SampleRing& scratch,
                       QString* error = nullptr, bool english = true);

}  // namespace kelvara
