#include "scope/Recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/DeviceManagement.h"
#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/Texts.h"
#include "scope/ChannelChoice.h"

namespace kelvara {

namespace {

int64_t steadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Registers a cyclic read covers: its value is the count.
bool covers(const CommandItem& item, uint16_t reg) {
  const int count = item.bytes[4] << 8 | item.bytes[5];
  return item.function() == 0x03 && reg >= item.reg() && reg < item.reg() + count;
}

}  // namespace

std::optional<uint16_t> WatchedRegister(const TriggerSettings& trigger, const DriveTraits& traits) {
  switch (trigger.source) {
    case TriggerSource::Fault: return traits.faultRegister;
    case TriggerSource::RunStop: return traits.runRegister;
    case TriggerSource::Level: break;
  }
  return std::nullopt;
}

double ScopeCapture::intervalMs() const {
  if (timesUs.size() < 2) return 0;
  return static_cast<double>(timesUs.back() - timesUs.front()) / 1000.0 / static_cast<double>(timesUs.size() - 1);
}

void LoadCapture(SampleRing& ring, const ScopeCapture& capture) {
  const int n = std::min(capture.size(), kRingSamples);
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    const std::vector<uint16_t>& low = capture.low[static_cast<size_t>(ch)];
    for (int k = 0; k < n && k < static_cast<int>(low.size()); ++k) ring.set(ch, k, low[static_cast<size_t>(k)]);
  }
  ring.w = n;
  ring.s = 0;
  ring.state = RingState::Growing;
  ring.wrappedOnce = false;
  ring.stepFlag = true;
  ring.counter = 0;
  const double interval = capture.intervalMs();
  if (interval > 0) ring.interval = static_cast<float>(interval);
  ring.trigger = capture.triggerIndex < n ? capture.triggerIndex : -1;
}

QString TriggerStateText(TriggerState state, int captures, double intervalMs, bool english) {
  QString text;
  switch (state) {
    case TriggerState::Off: return {};
    case TriggerState::Armed:
      text = ZhEn(english, "已布防：正在采集预触发数据", "armed: filling the pre-trigger");
      break;
    case TriggerState::Waiting: text = ZhEn(english, "等待触发", "waiting for the trigger"); break;
    case TriggerState::Triggered: text = ZhEn(english, "已触发：正在采集", "triggered: capturing"); break;
    case TriggerState::Captured: text = ZhEn(english, "已触发", "triggered"); break;
  }
  if (captures > 0) text += ZhEn(english, "（已捕获 %1 次）", " (%1 captured)").arg(captures);
  if (intervalMs > 0)
    text += ZhEn(english, " · 采样间隔 %1 ms", " · sampling interval %1 ms").arg(QString::number(intervalMs, 'f', 1));
  return text;
}

ScopeRecorder::ScopeRecorder(Clock clock)
    : FClock(clock ? std::move(clock) : Clock(steadyMicroseconds)),
      FTimes(kRingSamples, 0),
      FMissing(kRingSamples, 0),
      FHeld(kRingSamples, 0) {}

bool ScopeRecorder::hasDefinition(int channel) const {
  const int i = definitionIndex(channel);
  return i >= 0 && i < static_cast<int>(FDefs.size());
}

const TOsc_Rec& ScopeRecorder::definitionOf(int channel) const {
  static const TOsc_Rec none;
  return hasDefinition(channel) ? FDefs[static_cast<size_t>(definitionIndex(channel))] : none;
}

void ScopeRecorder::setChannelDevice(int channel, TDeviceClass* device) {
  FChannelDevices[static_cast<size_t>(channel)] = device == FDevice ? nullptr : device;
  FLast[static_cast<size_t>(channel)] = {};
}

TDeviceClass* ScopeRecorder::channelDevice(int channel) const {
  TDeviceClass* own = FChannelDevices[static_cast<size_t>(channel)];
  return own ? own : FDevice;
}

bool ScopeRecorder::severalDrives() const {
  for (int c = 0; c < kScopeChannels; ++c)
    if (shown(c) && channelDevice(c) != FDevice) return true;
  return false;
}

void ScopeRecorder::forgetDevice(const TDeviceClass* device) {
  if (!device) return;
  for (int c = 0; c < kScopeChannels; ++c)
    if (FChannelDevices[static_cast<size_t>(c)] == device) setChannelDevice(c, nullptr);
  if (FDevice == device) {
    FDevice = nullptr;
    FRecording = false;
  }
}

bool ScopeRecorder::samples(const TDeviceClass* device) const {
  if (!device) return false;
  if (device == FDevice) return true;
  for (int c = 0; c < kScopeChannels; ++c)
    if (shown(c) && channelDevice(c) == device) return true;
  return false;
}

bool ScopeRecorder::narrowed() const {
  return std::any_of(FLines.begin(), FLines.end(), [](const NarrowedLine& l) { return l.narrowed; });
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
  FLast = {};
  FRecording = true;
  FArmed = FTrigger;
  FCaptures = 0;
  FCapturing = false;
  FState = TriggerState::Off;
  FWatchReg.reset();
  if (FArmed.mode != TriggerMode::Auto) {
    FSplit = SplitCapture(FCaptureLength, FArmed.prePercent, kRingSamples);
    // A level in the channel's units is compared in its raw units.
    const double rawPerUnit =
        FArmed.source == TriggerSource::Level ? std::pow(10.0, FormatDecimals(definitionOf(FArmed.channel).dot)) : 1.0;
    FWatch = TriggerWatch(FArmed, rawPerUnit);
    FState = FSplit.pre == 0 ? TriggerState::Waiting : TriggerState::Armed;
    if (FDevice) FWatchReg = WatchedRegister(FArmed, FDevice->traits());
  }
  FWatchReads.clear();
  if (!comm) return;
  narrow(*comm, true);
  // The other lines a channel samples a drive on.
  std::vector<CommLayer*> others;
  for (int c = 0; c < kScopeChannels; ++c) {
    const TDeviceClass* d = channelDevice(c);
    if (!shown(c) || !d || &d->comm() == comm) continue;
    if (std::find(others.begin(), others.end(), &d->comm()) == others.end()) others.push_back(&d->comm());
  }
  for (CommLayer* other : others) narrow(*other, false);
}

void ScopeRecorder::narrow(CommLayer& comm, bool recordedLine) {
  // A line an earlier recording narrowed stays narrowed until the window
  // closes: what this one adds is counted with it.
  auto known = std::find_if(FLines.begin(), FLines.end(), [&](const NarrowedLine& l) { return l.comm == &comm; });
  NarrowedLine line;
  if (known != FLines.end())
    line = *known;
  else
    line.comm = &comm;
  // The main block of every drive sampled on this line: the recorded drive
  // on its own line, and the drives channels sample.
  std::vector<std::pair<uint8_t, uint16_t>> mainBlocks;
  // A generic drive is polled only for what its table names (its monitor
  // values, state, fault and running frequency), from registers no family
  // block starts at: all of its reads are kept.
  std::vector<uint8_t> wholeStations;
  const auto addDrive = [&](const TDeviceClass* d) {
    if (!d) return;
    if (d->traits().generic) {
      if (std::find(wholeStations.begin(), wholeStations.end(), d->DevID()) == wholeStations.end())
        wholeStations.push_back(d->DevID());
      return;
    }
    const std::pair<uint8_t, uint16_t> key{d->DevID(), ScopeMainRegister(d->traits())};
    if (std::find(mainBlocks.begin(), mainBlocks.end(), key) == mainBlocks.end()) mainBlocks.push_back(key);
  };
  if (recordedLine) addDrive(FDevice);
  for (int c = 0; c < kScopeChannels; ++c) {
    const TDeviceClass* d = channelDevice(c);
    if (shown(c) && d && &d->comm() == &comm) addDrive(d);
  }
  if (mainBlocks.empty() && wholeStations.empty()) return;
  // The trigger watches the recorded drive only.
  const bool watching = recordedLine && FDevice && FWatchReg;
  const uint8_t station = FDevice && recordedLine ? FDevice->DevID() : 0;
  const auto bringsWatched = [&](const CommandItem& it) { return it.station() == station && covers(it, *FWatchReg); };
  // The reads of this drive that bring the watched register, before the
  // narrowing takes them away.
  std::vector<CommandItem> watchReads;
  if (watching)
    for (const CommandItem& it : comm.cyclicItems())
      if (bringsWatched(it)) watchReads.push_back(it);
  if (comm.cyclicItems().size() > 2) {
    // Only the sampled drives' main blocks are read, as fast as the line
    // allows: the pump and compressor families poll theirs from register 1.
    comm.KeepOnlyCyclic([&](const CommandItem& it) {
      return it.function() == 0x03 &&
             (std::find(mainBlocks.begin(), mainBlocks.end(), std::pair{it.station(), it.reg()}) != mainBlocks.end() ||
              std::find(wholeStations.begin(), wholeStations.end(), it.station()) != wholeStations.end());
    });
    line.narrowed = true;
    // A trigger's register outside the main block keeps its read; its
    // answers are watched, not sampled.
    const bool inMainBlock =
        watching && std::any_of(comm.cyclicItems().begin(), comm.cyclicItems().end(), bringsWatched);
    if (watching && !inMainBlock)
      for (const CommandItem& it : watchReads) {
        comm.QueueCommand(station, 0x03, it.reg(), static_cast<uint16_t>(it.bytes[4] << 8 | it.bytes[5]), it.tag());
        FWatchReads.push_back(it.reg());
      }
    line.kept = comm.cyclicItems().size();
  }
  // No read brings it at all (the polling was narrowed before, or the list
  // leaves it out): one of its own, for as long as the window keeps the line.
  if (watching && std::none_of(comm.cyclicItems().begin(), comm.cyclicItems().end(), bringsWatched)) {
    comm.QueueCommand(station, 0x03, *FWatchReg, 1, kFirstCyclicTag);
    FWatchReads.push_back(*FWatchReg);
    if (line.narrowed)
      line.kept = std::max(line.kept, size_t{1}) + 1;
    else
      line.addedRead = {station, *FWatchReg};
  }
  if (known != FLines.end())
    *known = line;
  else if (line.narrowed || line.addedRead)
    FLines.push_back(line);
}

void ScopeRecorder::restoreLine(const NarrowedLine& line, TDevList& devices, const IniFile& settings) {
  CommLayer& comm = *line.comm;
  // The trigger's own read goes with the recording that needed it.
  if (line.addedRead) comm.RemoveCyclic(line.addedRead->first, 0x03, line.addedRead->second);
  if (!line.narrowed) return;
  // More than the narrowing left: someone queued polling since, which stays.
  if (comm.cyclicItems().size() > std::max<size_t>(line.kept, 1)) return;
  // Every drive start-up polled lost its polling to the recording: all of
  // them get it back, not only the recorded ones.
  comm.RemoveCyclic(1, 0x03, kRemoveAllCyclic);
  for (int i = 0; i < devices.DeviceCount(); ++i) StartPolling(settings, comm, *devices.Device(i));
}

void ScopeRecorder::restorePolling(CommLayer& comm, TDevList& devices, const IniFile& settings) {
  std::erase_if(FLines, [&](const NarrowedLine& line) {
    if (line.comm != &comm) return false;
    restoreLine(line, devices, settings);
    return true;
  });
}

void ScopeRecorder::restorePolling(const std::function<TDevList*(const CommLayer& comm)>& listOf,
                                   const IniFile& settings) {
  // A line that is gone (its link too) is only forgotten: `listOf` compares
  // the link's address and never reaches through it.
  for (const NarrowedLine& line : FLines)
    if (TDevList* devices = listOf(*line.comm)) restoreLine(line, *devices, settings);
  FLines.clear();
}

void ScopeRecorder::takeAnswer(const TDeviceClass* device, const LinkAnswer& answer) {
  if (!FRecording || !FDevice || !samples(device)) return;
  // A read short of the registers it asked for is stored nowhere: none of
  // its words can be told to be a given register's.
  if (!answer.isRead() || answer.words.size() != answer.request.value) return;
  // Nor is one the link doubts: it may be another request's.
  if (answer.doubtful()) return;
  const auto word = [&answer](uint16_t reg) -> std::optional<uint16_t> {
    if (reg < answer.reg || reg - answer.reg >= static_cast<int>(answer.words.size())) return std::nullopt;
    return answer.words[static_cast<size_t>(reg - answer.reg)];
  };
  const bool recorded = device == FDevice;
  ScopeSample sample;
  if (recorded && FWatchReg) sample.watch = word(*FWatchReg);
  // The answer of a read kept for the trigger alone is no sample.
  if (recorded && std::find(FWatchReads.begin(), FWatchReads.end(), answer.reg) != FWatchReads.end()) {
    watchValue(sample.watch);
    return;
  }
  const int64_t at = now();
  bool brought = false;     // the answer holds a shown channel's register
  bool anyDefined = false;  // a shown channel of any drive has a register to read
  for (int c = 0; c < kScopeChannels; ++c) {
    if (!shown(c)) continue;
    const auto i = static_cast<size_t>(c);
    const auto bit = static_cast<uint8_t>(1u << c);
    if (hasDefinition(c)) anyDefined = true;
    if (channelDevice(c) != device) {
      // Another drive's channel: its own drive's last value, while fresh.
      const LastValue& last = FLast[i];
      if (last.valid && at - last.at <= kHoldUs) {
        sample.low[i] = last.low;
        sample.high[i] = last.high;
        sample.held |= bit;
      } else {
        sample.low[i] = kNoSample;
        sample.missing |= bit;
      }
      continue;
    }
    std::optional<uint16_t> low, high;
    if (hasDefinition(c)) {
      const uint16_t addr = definitionOf(c).Addr;
      low = word(addr);
      if (FWide[i]) high = word(static_cast<uint16_t>(addr + 1));
    }
    if (!low || (FWide[i] && !high)) {
      sample.low[i] = kNoSample;
      sample.missing |= bit;
      continue;
    }
    brought = true;
    sample.low[i] = *low;
    if (high) sample.high[i] = *high;
  }
  // An answer without any of its drive's channels' registers is no sample
  // (a second read of the polling); with nothing defined to read on any
  // drive, every read of the recorded drive stands for a sample of no
  // values, so that the recording's time still runs.
  if (!brought && (anyDefined || !recorded)) {
    if (recorded) watchValue(sample.watch);
    return;
  }
  for (int c = 0; c < kScopeChannels; ++c) {
    const auto i = static_cast<size_t>(c);
    if (shown(c) && channelDevice(c) == device && !((sample.missing >> c) & 1))
      FLast[i] = {sample.low[i], sample.high[i], at, true};
  }
  // The first samples wait until every sampled drive has answered once, so
  // that a channel starts with its drive's value rather than with no value;
  // a drive that does not answer within the hold is not waited for.
  if (FTaken == 0 && at - FStartUs < kHoldUs)
    for (int c = 0; c < kScopeChannels; ++c)
      if (shown(c) && hasDefinition(c) && channelDevice(c) != device && !FLast[static_cast<size_t>(c)].valid) {
        if (recorded) watchValue(sample.watch);
        return;
      }
  take(sample);
}

void ScopeRecorder::take(const ScopeSample& sample) {
  if (!FRecording) return;
  // The slot the ring writes (a file read may leave w past the end).
  const int slot = FRing.w >= 0 && FRing.w < kRingSamples ? FRing.w : 0;
  const int64_t at = now();
  if (FArmed.mode != TriggerMode::Auto) {
    const std::optional<double> v = FArmed.source == TriggerSource::Level ? levelValue(sample)
                                    : sample.watch                        ? std::optional<double>(*sample.watch)
                                                                          : std::nullopt;
    // The post-trigger part of a capture is no time for the next trigger;
    // the watch goes on seeing, so that its arming stays true.
    if (FWatch.see(v) && !FCapturing) fire(at);
  }
  FRing.record(FChannels.shown, sample.low);
  FTimes[static_cast<size_t>(slot)] = at;
  FMissing[static_cast<size_t>(slot)] = sample.missing;
  FHeld[static_cast<size_t>(slot)] = sample.held;
  if (!FHigh.empty())
    for (int c = 0; c < kScopeChannels; ++c)
      if (FWide[static_cast<size_t>(c)] && shown(c))
        FHigh[static_cast<size_t>(c) * kRingSamples + static_cast<size_t>(slot)] = sample.high[static_cast<size_t>(c)];
  FLastSlot = slot;
  ++FTaken;
  if (FCapturing) {
    if (++FPostTaken < FSplit.post) return;
    ScopeCapture c = capture(FPostTaken);
    c.number = ++FCaptures;
    FCapturing = false;
    if (FArmed.mode == TriggerMode::Single) {
      FState = TriggerState::Captured;
      FRecording = false;
    } else {
      FState = TriggerState::Waiting;
    }
    if (onCapture) onCapture(c);
  } else if (FState == TriggerState::Armed && FTaken >= FSplit.pre) {
    FState = TriggerState::Waiting;
  }
}

void ScopeRecorder::watchValue(std::optional<uint16_t> value) {
  if (!FRecording || FArmed.mode == TriggerMode::Auto || FArmed.source == TriggerSource::Level) return;
  if (FWatch.see(value ? std::optional<double>(*value) : std::nullopt) && !FCapturing) fire(now());
}

std::optional<double> ScopeRecorder::levelValue(const ScopeSample& sample) const {
  const int c = FArmed.channel;
  // A held value is no new one: the level is compared as its own drive answers.
  if (c < 0 || c >= kScopeChannels || !shown(c) || ((sample.missing | sample.held) >> c) & 1) return std::nullopt;
  const auto i = static_cast<size_t>(c);
  const uint8_t dot = definitionOf(c).dot;
  if (FWide[i]) return static_cast<int32_t>(static_cast<uint32_t>(sample.high[i]) << 16 | sample.low[i]);
  if (sample.low[i] == kNoSample && !hasDefinition(c)) return std::nullopt;
  // As the curve reads it: a signed code's upper half is negative.
  const uint16_t w = sample.low[i];
  return dot >= 90 && w > 0x7FFF ? -(65536.0 - w) : static_cast<double>(w);
}

void ScopeRecorder::fire(int64_t at) {
  FCapturing = true;
  FTrigSlot = FRing.w >= 0 && FRing.w < kRingSamples ? FRing.w : 0;
  FTrigUs = at;
  FPre = static_cast<int>(std::min<int64_t>(FSplit.pre, FTaken));
  FPostTaken = 0;
  FState = TriggerState::Triggered;
}

ScopeCapture ScopeRecorder::capture(int post) const {
  ScopeCapture c;
  c.trigger = FArmed;
  c.channels = FChannels;
  c.triggerIndex = FPre;
  c.triggerAtUs = FTrigUs;
  const int n = FPre + post;
  const int first = (FTrigSlot - FPre + kRingSamples) % kRingSamples;
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (!shown(ch)) continue;
    const auto i = static_cast<size_t>(ch);
    c.low[i].reserve(static_cast<size_t>(n));
    if (FWide[i]) c.high[i].reserve(static_cast<size_t>(n));
  }
  c.missing.reserve(static_cast<size_t>(n));
  c.timesUs.reserve(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const int slot = (first + k) % kRingSamples;
    for (int ch = 0; ch < kScopeChannels; ++ch) {
      if (!shown(ch)) continue;
      c.low[static_cast<size_t>(ch)].push_back(FRing.at(ch, slot));
      if (FWide[static_cast<size_t>(ch)]) c.high[static_cast<size_t>(ch)].push_back(highAt(ch, slot));
    }
    c.missing.push_back(FMissing[static_cast<size_t>(slot)]);
    c.timesUs.push_back(FTimes[static_cast<size_t>(slot)] - FTrigUs);
  }
  return c;
}

std::optional<ScopeCapture> ScopeRecorder::cutShort() {
  if (!FCapturing) return std::nullopt;
  ScopeCapture c = capture(FPostTaken);
  c.number = FCaptures + 1;
  c.complete = false;
  FCapturing = false;
  return c;
}

}  // namespace kelvara
