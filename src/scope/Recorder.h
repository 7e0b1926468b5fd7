// ScopeRecorder: the oscilloscope's recording, apart from any window. It
// knows which channels are recorded (their definitions, shown flags and
// the drive each samples, on any line), starts and stops, narrows the
// polling of each line to the recorded drives' main blocks and gives it
// back, takes each sample with its measured receive time into
// the ring, and counts. With a trigger (Trigger.h) it keeps a capture of
// the samples around each trigger instant, the pre-trigger share taken from
// the ring. The window draws from it; kelvara-cli's record writes from it.
// Everything runs on the thread of the link; a clock (a function, so that
// tests step it) gives the times.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "link/Exchange.h"
#include "scope/ChannelDefs.h"
#include "scope/SampleRing.h"
#include "scope/Trigger.h"
#include "scope/WaveFile.h"

namespace kelvara {

class CommLayer;
class IniFile;
class TDevList;
class TDeviceClass;
struct DriveTraits;

// One sample as it is taken: the raw words of each channel and which had
// no value this time (a lost read, or a register the answer did not bring).
struct ScopeSample {
  std::array<uint16_t, kScopeChannels> low{};
  std::array<uint16_t, kScopeChannels> high{};  // the second register of a wide channel
  uint8_t missing = 0;                          // bit c: channel c has no value
  // What a fault or run->stop trigger watches (the fault code, the running
  // frequency), when the round or the answer brought it.
  std::optional<uint16_t> watch;
  // bit c: channel c samples another drive than the one whose answer made
  // this sample; its value is the last its own drive sent (never older
  // than ScopeRecorder::kHoldUs, else it is missing).
  uint8_t held = 0;
};

// The register a trigger watches on a drive of these traits: the fault
// code or the running frequency; none for a level trigger.
std::optional<uint16_t> WatchedRegister(const TriggerSettings& trigger, const DriveTraits& traits);

// One capture: the samples around a trigger instant, oldest first.
struct ScopeCapture {
  int number = 0;  // 1 for the first capture of a recording
  TriggerSettings trigger;
  ScopeChannels channels;
  // The shown channels' samples (a hidden channel's are empty), the second
  // words of wide channels, and the channels without a value in each.
  std::array<std::vector<uint16_t>, kScopeChannels> low;
  std::array<std::vector<uint16_t>, kScopeChannels> high;
  std::vector<uint8_t> missing;
  // Each sample's receive time minus the trigger instant, in microseconds:
  // negative before the trigger.
  std::vector<int64_t> timesUs;
  int triggerIndex = 0;     // the first sample taken at or after the trigger instant
  int64_t triggerAtUs = 0;  // the trigger instant on the recorder's clock
  bool complete = true;     // false: the recording ended before the capture was whole

  int size() const { return static_cast<int>(timesUs.size()); }
  // Mean time between two samples, in milliseconds (0 for fewer than two).
  double intervalMs() const;
};

// Where a triggered recording stands.
enum class TriggerState : uint8_t {
  Off,        // no trigger (Auto), or not recording and nothing captured
  Armed,      // waiting for the trigger while the pre-trigger share fills
  Waiting,    // the pre-trigger share is in the ring: waiting for the trigger
  Triggered,  // the trigger came: the rest of the capture is being taken
  Captured,   // Single: the capture is whole and the recording ended
};

// A capture into `ring` as a wave file is read into it: its samples from
// slot 0, w = its size, s = 0, growing, step flag on, the interval its
// samples were taken at, the trigger at its trigger sample. N is kept.
void LoadCapture(SampleRing& ring, const ScopeCapture& capture);

// What the window shows of a triggered recording: "等待触发 · 采样间隔 20.1 ms"
// / "waiting for the trigger · sampling interval 20.1 ms", with the
// captures made so far; empty for no trigger.
QString TriggerStateText(TriggerState state, int captures, double intervalMs, bool english);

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

  // --- drives ---
  // The recorded drive: the channels sample it unless given another, and
  // its answers are what a fault or run->stop trigger watches.
  void setDevice(TDeviceClass* device) { FDevice = device; }
  TDeviceClass* device() const { return FDevice; }
  // A channel sampling another drive (on any line); nullptr: the recorded
  // drive. Each answer of any sampled drive is a sample at its own receive
  // time: the channels of the drive that answered take its words, the
  // others hold their own drive's last value (marked held).
  void setChannelDevice(int channel, TDeviceClass* device);
  // The drive the channel samples: its own, else the recorded drive.
  TDeviceClass* channelDevice(int channel) const;
  // The drive the channel was given, nullptr when it follows the recorded drive.
  TDeviceClass* ownChannelDevice(int channel) const { return FChannelDevices[static_cast<size_t>(channel)]; }
  // Whether a shown channel samples another drive than the recorded one.
  bool severalDrives() const;
  // A drive that goes away: channels sampling it follow the recorded drive
  // again; the recorded drive itself is dropped (nothing is sampled).
  void forgetDevice(const TDeviceClass* device);
  // How long a channel of another drive holds its drive's last value while
  // other drives' answers make the samples: past it the channel has no
  // value (its drive stopped answering).
  static constexpr int64_t kHoldUs = 2'000'000;

  // --- recording ---
  // A new recording: the ring from slot 0, the counters from 0, the clock's
  // time as its start. With `comm` (the recorded drive's link), each line
  // a sampled drive is on and whose cyclic queue holds more than two reads
  // is narrowed to the main blocks of the sampled drives on it (register 1
  // for the pump and compressor families, 0x7000 for the others, every read
  // of a generic drive's own polling), so that their samples come as fast
  // as the line allows.
  void start(CommLayer* comm = nullptr);
  // Sampling ends; a narrowed polling stays narrowed until restorePolling.
  void stop() { FRecording = false; }
  bool recording() const { return FRecording; }
  // Whether the recording narrowed any line's polling.
  bool narrowed() const;
  // Gives every enabled drive of `comm`'s line its polling back as start-up
  // queued it, when the recording narrowed that line and its cyclic queue
  // still holds no more than the narrowing left (nobody queued polling since).
  void restorePolling(CommLayer& comm, TDevList& devices, const IniFile& settings);
  // The same for every line the recording narrowed: `listOf` names the
  // drive list of a line's link (nullptr: the line is gone, nothing to give
  // back).
  void restorePolling(const std::function<TDevList*(const CommLayer& comm)>& listOf, const IniFile& settings);

  // --- intake ---
  // An answer the link handed on (its receive event, so the clock reads
  // the answer's receive time): when it is a read of the recorded drive
  // that brings a shown channel's register, a sample of the words it
  // brought. A shown channel whose register it did not bring has no value
  // in that sample (the no-value marker, marked missing): a value is never
  // another read's. Another drive's answer, a write's echo, a refusal and a
  // read that came short are no samples; the watched register is seen
  // wherever an answer brings it.
  void takeAnswer(const TDeviceClass* device, const LinkAnswer& answer);
  // A sample of the shown channels, taken now.
  void take(const ScopeSample& sample);
  // A value of the watched register seen in an answer that is no sample
  // (the fault read kept beside the main block): the trigger may come
  // between two samples; the capture then starts with the next sample.
  void watchValue(std::optional<uint16_t> value);

  // --- triggers ---
  // For the next start: the trigger and the number of samples a capture
  // holds (2 .. 170000; the window gives its display window N).
  void setTrigger(const TriggerSettings& trigger) { FTrigger = trigger; }
  const TriggerSettings& trigger() const { return FTrigger; }
  void setCaptureLength(int samples) { FCaptureLength = samples; }
  CaptureSplit split() const { return FSplit; }
  TriggerState triggerState() const { return FState; }
  // Captures made since the start.
  int captures() const { return FCaptures; }
  // Called with each capture as its last sample comes in, from the intake
  // (the link's receive event): keep it short. A Single recording has
  // ended when it is called.
  std::function<void(const ScopeCapture&)> onCapture;
  // The capture being taken when the recording must end now (kelvara-cli's
  // time ran out or Ctrl-C): what there is of it, marked incomplete; none
  // when no capture is being taken.
  std::optional<ScopeCapture> cutShort();

  // --- the recording ---
  SampleRing& ring() { return FRing; }
  const SampleRing& ring() const { return FRing; }
  // Samples taken since the start.
  int64_t taken() const { return FTaken; }
  // Whether channel c's value in the slot is its drive's last value, held
  // while another drive's answer made the sample.
  bool heldAt(int channel, int slot) const { return (FHeld[static_cast<size_t>(slot)] >> channel) & 1; }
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
  // The channel value a level trigger compares, in raw units; none when the
  // sample has no value for it.
  std::optional<double> levelValue(const ScopeSample& sample) const;
  void fire(int64_t at);
  ScopeCapture capture(int post) const;
  // A line's polling as the recording left it, to be given back.
  struct NarrowedLine {
    CommLayer* comm = nullptr;
    bool narrowed = false;
    size_t kept = 0;                                        // cyclic reads the narrowing left
    std::optional<std::pair<uint8_t, uint16_t>> addedRead;  // a read queued for the trigger, to be taken back
  };
  void narrow(CommLayer& comm, bool recordedLine);
  static void restoreLine(const NarrowedLine& line, TDevList& devices, const IniFile& settings);
  // Whether an answer of `device` can make a sample.
  bool samples(const TDeviceClass* device) const;
  // The last value a channel's own drive sent, for holding.
  struct LastValue {
    uint16_t low = 0;
    uint16_t high = 0;
    int64_t at = 0;
    bool valid = false;
  };

  Clock FClock;
  SampleRing FRing;
  std::vector<int64_t> FTimes;    // receive time of each slot, microseconds
  std::vector<uint8_t> FMissing;  // channels without a value in each slot
  std::vector<uint8_t> FHeld;     // channels holding their drive's last value in each slot
  std::vector<uint16_t> FHigh;    // second words of wide channels, when any
  std::vector<TOsc_Rec> FDefs;
  ScopeChannels FChannels;
  std::array<bool, kScopeChannels> FWide{};
  TDeviceClass* FDevice = nullptr;
  std::array<TDeviceClass*, kScopeChannels> FChannelDevices{};
  std::array<LastValue, kScopeChannels> FLast{};
  bool FRecording = false;
  std::vector<NarrowedLine> FLines;
  std::vector<uint16_t> FWatchReads;  // registers of the cyclic reads kept for the trigger alone
  std::optional<uint16_t> FWatchReg;  // the register a fault or run->stop trigger watches
  TriggerSettings FTrigger;
  TriggerSettings FArmed;  // the trigger of the running recording
  int FCaptureLength = 1000;
  CaptureSplit FSplit;
  TriggerWatch FWatch;
  TriggerState FState = TriggerState::Off;
  int FCaptures = 0;
  bool FCapturing = false;
  int FTrigSlot = 0;    // the slot of the first sample from the trigger on
  int64_t FTrigUs = 0;  // the trigger instant
  int FPre = 0;         // samples before it in this capture
  int FPostTaken = 0;   // samples taken from it on
  int64_t FStartUs = 0;
  int64_t FTaken = 0;
  int FLastSlot = -1;
};

}  // namespace kelvara
