// ScopeRecorder: the oscilloscope's recording, apart from any window. It
// knows which channels are recorded (their definitions and shown flags),
// starts and stops, narrows the polling to the recorded drive's main block
// and gives it back, takes each sample with its measured receive time into
// the ring, and counts. The window draws from it; kelvara-cli's record
// writes from it. Everything runs on the thread of the link; a clock (a
// function, so that tests step it) gives the times.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "scope/ChannelDefs.h"
#include "scope/SampleRing.h"
#include "scope/WaveFile.h"

namespace kelvara {

class CommLayer;
class IniFile;
class TDevList;
class TDeviceClass;

// One sample as it is taken: the raw words of each channel and which had
// no value this time (a lost read).
struct ScopeSample {
  std::array<uint16_t, kScopeChannels> low{};
  std::array<uint16_t, kScopeChannels> high{};  // the second register of a wide channel
  uint8_t missing = 0;                          // bit c: channel c has no value
};

class ScopeRecorder {
 public:
  // Microseconds, monotonic.
  using Clock = std::function<int64_t()>;

  // Without a clock the recorder measures with the system's steady clock.
  explicit ScopeRecorder(Clock clock = {});
  ScopeRecorder(const ScopeRecorder&) = delete;
  ScopeRecorder& operator=(const ScopeRecorder&) = delete;

  // --- channels ---
  // The definitions the channels choose from (the definition file's list).
  std::vector<TOsc_Rec>& definitions() { return FDefs; }
  const std::vector<TOsc_Rec>& definitions() const { return FDefs; }
  const ScopeChannels& channels() const { return FChannels; }
  void setChannels(const ScopeChannels& channels) { FChannels = channels; }
  bool shown(int channel) const { return FChannels.shown[static_cast<size_t>(channel)]; }
  void setShown(int channel, bool shown) { FChannels.shown[static_cast<size_t>(channel)] = shown; }
  int definitionIndex(int channel) const { return FChannels.defIndex[static_cast<size_t>(channel)]; }
  void setDefinitionIndex(int channel, int index) { FChannels.defIndex[static_cast<size_t>(channel)] = index; }
  bool hasDefinition(int channel) const;
  // The channel's definition; an empty one when it has none.
  const TOsc_Rec& definitionOf(int channel) const;
  // A wide channel reads two registers, low word first (kelvara-cli's
  // 32-bit parameters); the window's channels are one register each. The
  // second words get a ring of their own, made when first needed.
  void setWide(int channel, bool wide);
  bool wide(int channel) const { return FWide[static_cast<size_t>(channel)]; }

  // --- recording ---
  // The drive whose answers are sampled.
  void setDevice(TDeviceClass* device) { FDevice = device; }
  TDeviceClass* device() const { return FDevice; }
  // A new recording: the ring from slot 0, the counters from 0, the clock's
  // time as its start. With `comm` holding more than two cyclic reads, the
  // polling is narrowed to the device's main block (register 1 for the
  // pump and compressor families, 0x7000 for the others), so that its
  // samples come as fast as the line allows.
  void start(CommLayer* comm = nullptr);
  // Sampling ends; a narrowed polling stays narrowed until restorePolling.
  void stop() { FRecording = false; }
  bool recording() const { return FRecording; }
  bool narrowed() const { return FNarrowed; }
  // Gives every enabled drive its polling back as start-up queued it, when a
  // recording narrowed the polling and the cyclic queue still holds no more
  // than the narrowing left (nobody queued polling since).
  void restorePolling(CommLayer& comm, TDevList& devices, const IniFile& settings);

  // --- intake ---
  // An answer the link dispatched: a sample of the shown channels from the
  // device's value list, which the answer has just updated, when it is the
  // recorded drive's. Another drive's answer leaves this drive's values as
  // they were: taking them again would count a sample that was never read.
  void takeAnswer(const TDeviceClass* device, uint16_t reg);
  // A sample of the shown channels, taken now.
  void take(const ScopeSample& sample);

  // --- the recording ---
  SampleRing& ring() { return FRing; }
  const SampleRing& ring() const { return FRing; }
  // Samples taken since the start.
  int64_t taken() const { return FTaken; }
  // The clock, and its time at the start of the recording (microseconds).
  int64_t now() const { return FClock(); }
  int64_t startedAt() const { return FStartUs; }
  // The slot the last sample went to (-1: none yet); its receive time, and
  // whether a channel had no value in it.
  int lastSlot() const { return FLastSlot; }
  int64_t timeAt(int slot) const { return FTimes[static_cast<size_t>(slot)]; }
  bool missingAt(int channel, int slot) const { return (FMissing[static_cast<size_t>(slot)] >> channel) & 1; }
  uint16_t highAt(int channel, int slot) const;
  // The interval measured at a refresh tick (SampleRing::updateInterval):
  // the elapsed whole milliseconds since the measurement started.
  int64_t updateInterval() { return FRing.updateInterval(now() / 1000); }

 private:
  Clock FClock;
  SampleRing FRing;
  std::vector<int64_t> FTimes;    // receive time of each slot, microseconds
  std::vector<uint8_t> FMissing;  // channels without a value in each slot
  std::vector<uint16_t> FHigh;    // second words of wide channels, when any
  std::vector<TOsc_Rec> FDefs;
  ScopeChannels FChannels;
  std::array<bool, kScopeChannels> FWide{};
  TDeviceClass* FDevice = nullptr;
  bool FRecording = false;
  bool FNarrowed = false;
  size_t FKept = 0;  // cyclic reads the narrowing left
  int64_t FStartUs = 0;
  int64_t FTaken = 0;
  int FLastSlot = -1;
};

}  // namespace kelvara
