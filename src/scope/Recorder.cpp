#include "scope/Recorder.h"

#include <algorithm>
#include <chrono>

#include "app/DeviceManagement.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"

namespace kelvara {

namespace {

int64_t steadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ScopeRecorder::ScopeRecorder(Clock clock)
    : FClock(clock ? std::move(clock) : Clock(steadyMicroseconds)),
      FTimes(kRingSamples, 0),
      FMissing(kRingSamples, 0) {}

bool ScopeRecorder::hasDefinition(int channel) const {
  const int i = definitionIndex(channel);
  return i >= 0 && i < static_cast<int>(FDefs.size());
}

const TOsc_Rec& ScopeRecorder::definitionOf(int channel) const {
  static const TOsc_Rec none;
  return hasDefinition(channel) ? FDefs[static_cast<size_t>(definitionIndex(channel))] : none;
}

void ScopeRecorder::setWide(int channel, bool wide) {
  FWide[static_cast<size_t>(channel)] = wide;
  if (wide && FHigh.empty()) FHigh.assign(static_cast<size_t>(kScopeChannels) * kRingSamples, 0);
}

uint16_t ScopeRecorder::highAt(int channel, int slot) const {
  return FHigh.empty() ? 0 : FHigh[static_cast<size_t>(channel) * kRingSamples + static_cast<size_t>(slot)];
}

void ScopeRecorder::start(CommLayer* comm) {
  FStartUs = now();
  FRing.startRecording(FStartUs / 1000);
  FTaken = 0;
  FLastSlot = -1;
  FRecording = true;
  if (comm && FDevice && comm->cyclicQueue.size() > 2) {
    // Only the drive's main block is read, as fast as the line allows: the
    // pump and compressor families poll it from register 1.
    const uint16_t reg = FDevice->traits().pollingSection != QLatin1String("V7111") ? 0x0001 : 0x7000;
    comm->KeepOnlyCyclic(FDevice->DevID(), 0x03, reg);
    FKept = comm->cyclicQueue.size();
    FNarrowed = true;
  }
}

void ScopeRecorder::restorePolling(CommLayer& comm, TDevList& devices, const IniFile& settings) {
  if (!FNarrowed) return;
  FNarrowed = false;
  // More than the narrowing left: someone queued polling since, which stays.
  if (comm.cyclicQueue.size() > std::max<size_t>(FKept, 1)) return;
  // Every drive start-up polled lost its polling to the recording: all of
  // them get it back, not only the recorded one.
  comm.RemoveCyclic(1, 0x03, kRemoveAllCyclic);
  for (int i = 0; i < devices.DeviceCount(); ++i) StartPolling(settings, comm, *devices.Device(i));
}

void ScopeRecorder::takeAnswer(const TDeviceClass* device, uint16_t) {
  if (!FRecording || !FDevice || device != FDevice) return;
  ScopeSample sample;
  for (int c = 0; c < kScopeChannels; ++c) {
    if (!shown(c)) continue;
    const auto i = static_cast<size_t>(c);
    if (!hasDefinition(c)) {
      sample.low[i] = kNoSample;
      sample.missing |= static_cast<uint8_t>(1u << c);
      continue;
    }
    const uint16_t addr = definitionOf(c).Addr;
    sample.low[i] = FDevice->getvLVal(addr);
    if (FWide[i]) sample.high[i] = FDevice->getvLVal(static_cast<uint16_t>(addr + 1));
    if (sample.low[i] == kNoSample || (FWide[i] && sample.high[i] == kNoSample))
      sample.missing |= static_cast<uint8_t>(1u << c);
  }
  take(sample);
}

void ScopeRecorder::take(const ScopeSample& sample) {
  if (!FRecording) return;
  // The slot the ring writes (a file read may leave w past the end).
  const int slot = FRing.w >= 0 && FRing.w < kRingSamples ? FRing.w : 0;
  FRing.record(FChannels.shown, sample.low);
  FTimes[static_cast<size_t>(slot)] = now();
  FMissing[static_cast<size_t>(slot)] = sample.missing;
  if (!FHigh.empty())
    for (int c = 0; c < kScopeChannels; ++c)
      if (FWide[static_cast<size_t>(c)] && shown(c))
        FHigh[static_cast<size_t>(c) * kRingSamples + static_cast<size_t>(slot)] = sample.high[static_cast<size_t>(c)];
  FLastSlot = slot;
  ++FTaken;
}

}  // namespace kelvara
