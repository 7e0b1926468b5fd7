// The recording of the oscilloscope: four channels of 170000 raw 16-bit
// samples in one ring, allocated once, with the write index, the ring
// state, the display window (N points from ring index s) and the measured
// interval between samples. Sampling is one store per shown channel and no
// allocation; the refresh tick decides whether the curves grow or scroll.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/ValueFormat.h"

namespace kelvara {

constexpr int kScopeChannels = 4;
constexpr int kRingSamples = 170000;
// Sample recorded for a register missing from the value list.
constexpr uint16_t kNoSample = kNoValue;

enum class RingState : uint8_t {
  Growing = 0,  // the curves are still being filled
  Full = 1,     // the curves hold the whole display window
  Wrapped = 2,  // the write index has wrapped since the recording started
};

// What a refresh tick does with the curves.
enum class RefreshMode : uint8_t {
  Append,   // add the points from the curve's count up to min(w, N) - 1
  Rewrite,  // overwrite the N points with the samples from s on
};

class SampleRing {
 public:
  SampleRing();  // the one allocation: 4 x 170000 samples

  uint16_t at(int channel, int slot) const { return FData[static_cast<std::size_t>(channel) * kRingSamples + slot]; }
  void set(int channel, int slot, uint16_t v) { FData[static_cast<std::size_t>(channel) * kRingSamples + slot] = v; }

  // A new recording: w = s = 0, growing, step flag on, the interval
  // measurement restarted at `nowMs`.
  void startRecording(int64_t nowMs);

  // One dispatched response: the value of every shown channel into slot w,
  // then w advances (wrapping from 169999 to 0, the state then Wrapped)
  // and the sample counter counts it. Hidden channels keep their slots.
  void record(const std::array<bool, kScopeChannels>& shown, const std::array<uint16_t, kScopeChannels>& values);

  // Step 1 of a refresh tick: Append or Rewrite, updating the state and s.
  // (FillCurve in WaveView.h gives the values for either.)
  RefreshMode planRefresh();

  // The ring slot of display point p (0 .. N-1) when rewriting from s:
  // s + p, wrapping after 169999.
  int slotOfPoint(int p) const { return (s + p) % kRingSamples; }

  // Step 5 of a refresh tick: the interval from the samples since the
  // measurement started (above 100 samples); below 6 ms (or not a number)
  // the measurement restarts with 30 ms. Returns the elapsed whole
  // milliseconds before any restart, for the elapsed-time label.
  int64_t updateInterval(int64_t nowMs);

  // The samples of `channel` oldest first: slots 0 .. w-1 before the ring
  // has wrapped, all 170000 from slot w on after. Asks wrappedOnce, not the
  // state, which a zoom-out may have set back to Growing.
  std::vector<uint16_t> oldestFirst(int channel) const;
  // Number of samples oldestFirst gives.
  int recordedCount() const { return wrappedOnce ? kRingSamples : w; }

  // Distance of display point 0 (ring index s) from the oldest sample in
  // the ring: the base of the cursor times. s before the ring has wrapped;
  // from the trigger sample (negative before it) when there is one.
  int cursorBase() const;

  int w = 0;  // slot the next sample goes to (a read file may leave 170000)
  RingState state = RingState::Growing;
  bool wrappedOnce = false;  // w has wrapped since the start (kept while zooming resets the state)
  int64_t counter = 0;       // samples since the interval measurement started
  int64_t startMs = 0;       // start of the interval measurement
  float interval = 32.0f;    // milliseconds per sample
  int N = 100;               // points shown (10 .. 170000, see XPointsFor)
  int s = 0;                 // ring index of the first shown point
  bool stepFlag = false;     // a recording was started or a file read: moving works
  int trigger = -1;          // slot of a capture's trigger sample (a capture or its file); -1: none

 private:
  std::vector<uint16_t> FData;
};

}  // namespace kelvara
