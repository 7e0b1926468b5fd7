/*
 * Keeps one flat array of four channel blocks, with a channel's slot at channel*170000+slot.
 * startRecording resets the indices, and record stores each sample at w and then advances w. Each
 * refresh tick calls planRefresh and then updateInterval. oldestFirst and cursorBase read the ring
 * back in time order.
 */
#include "scope/SampleRing.h"

#include <algorithm>

namespace kelvara {

SampleRing::SampleRing() : FData(static_cast<std::size_t>(kScopeChannels) * kRingSamples, 0) {}

void SampleRing::startRecording(int64_t nowMs) {
  startMs = nowMs;
  counter = 0;
  s = 0;
  w = 0;
  stepFlag = true;
  state = RingState::Growing;
  wrappedOnce = false;
  trigger = -1;
}

void SampleRing::record(const std::array<bool, kScopeChannels>& shown,
                        const std::array<uint16_t, kScopeChannels>& values) {
  // A file read may leave w at 170000; a sample never goes past the ring.
  if (w < 0 || w >= kRingSamples) w = 0;
  for (int ch = 0; ch < kScopeChannels; ++ch)
    if (shown[ch]) set(ch, w, values[ch]);
  if (w == kRingSamples - 1) {
    w = 0;
    state = RingState::Wrapped;
    wrappedOnce = true;
  } else {
    ++w;
  }
  ++counter;
}

RefreshMode SampleRing::planRefresh() {
  if (w < N) {
    if (state == RingState::Growing) return RefreshMode::Append;
    state = RingState::Wrapped;
    // The window reaches back across the ring's end: w = 30 and N = 100 give s = 169930, so the
    // points run from 169930 to 169999 and then from 0 to 29.
    s = w + kRingSamples - N;
    return RefreshMode::Rewrite;
  }
  if (state == RingState::Growing) {
    state = RingState::Full;
    return RefreshMode::Append;
  }
  s = w - N;
  return RefreshMode::Rewrite;
}

int64_t SampleRing::updateInterval(int64_t nowMs) {
  const int64_t elapsed = nowMs - startMs;
  if (counter > 100) {
    // The test below is written as !(interval >= 6), so a NaN also restarts the measurement; 3000
    // ms over 150 samples gives 20 ms.
    interval = static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(counter));
    // Responses faster than 6 ms apart are not a real polling rate (the
    // clock jumped or the count is off): measure again.
    if (!(interval >= 6.0f)) {
      startMs = nowMs;
      counter = 0;
      interval = 30.0f;
    }
  }
  return elapsed;
}

std::vector<uint16_t> SampleRing::oldestFirst(int channel) const {
  const uint16_t* d = FData.data() + static_cast<std::size_t>(channel) * kRingSamples;
  std::vector<uint16_t> out;
  if (wrappedOnce) {
    out.reserve(kRingSamples);
    out.insert(out.end(), d + w, d + kRingSamples);
    out.insert(out.end(), d, d + w);
  } else {
    out.assign(d, d + std::clamp(w, 0, kRingSamples));
  }
  return out;
}

int SampleRing::cursorBase() const {
  if (trigger >= 0) return s - trigger;
  if (!wrappedOnce) return s;
  // Once wrapped, the oldest sample sits at w: s = 5 and w = 10 give 169995.
  return s >= w ? s - w : kRingSamples + s - w;
}

}  // namespace kelvara
