// Oscilloscope triggers: when a recording keeps a capture. A capture is a
// given number of samples around the trigger instant, a share of them from
// before it. The trigger is a channel crossing a level (rising, falling or
// either way, in the channel's units, with a hysteresis against noise), the
// drive's fault code becoming non-zero (or a given code), or the motor
// coming to a stop (run -> stop). Pure rules, shared by the window and
// kelvara-cli's record through the recorder.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kelvara {

enum class TriggerMode : uint8_t {
  Auto,    // no trigger: record until stopped
  Single,  // stop after one capture
  Normal,  // a capture at every trigger, re-armed after each
};

enum class TriggerSource : uint8_t {
  Level,    // a channel crossing a level
  Fault,    // the fault code becoming non-zero, or a given code
  RunStop,  // the running frequency falling to zero
};

enum class TriggerEdge : uint8_t { Rising, Falling, Either };

// Most of a capture that may lie before the trigger.
constexpr int kMaxPreTriggerPercent = 90;

struct TriggerSettings {
  TriggerMode mode = TriggerMode::Auto;
  TriggerSource source = TriggerSource::Level;
  int channel = 0;        // Level: the channel watched (0 = CH1)
  double level = 0;       // Level: in the channel's units, as its values are shown (12.5 for 12.5 A)
  double hysteresis = 0;  // Level: how far back past the level the value must go before it may fire again
  TriggerEdge edge = TriggerEdge::Rising;
  uint16_t faultCode = 0;  // Fault: the code to wait for; 0: any
  int prePercent = 20;     // share of a capture before the trigger, 0 .. 90
  bool operator==(const TriggerSettings&) const = default;
};

// Watches one value sample by sample and says when it fires. The first
// value after construction or rearm() only tells where the signal is: a
// trigger needs a change it has seen (a recording started above the level,
// or on a drive already in fault, does not fire at once). A value that is
// not there (a lost read) is passed as nothing and changes nothing.
//
// Level, in the raw units of the channel (the value times 10 to the power of
// its decimals, so that a level typed as 12.5 is exactly 1250 for a
// two-decimal channel): a rising trigger is armed by a value at or below
// level - hysteresis and fires at the first value above the level; a
// falling one is armed at or above level + hysteresis and fires at the
// first value below it; either way fires at both. A value exactly on the
// level neither fires nor is past it. After firing it must be armed again,
// so noise around the level within the hysteresis fires once.
// Fault: fires when the code becomes non-zero (from zero), or becomes the
// given code (from another). RunStop: fires when the value (the running
// frequency) becomes zero from non-zero.
class TriggerWatch {
 public:
  TriggerWatch() = default;
  // `rawPerUnit` turns the settings' level and hysteresis into raw units.
  TriggerWatch(const TriggerSettings& settings, double rawPerUnit);

  void rearm();
  bool see(std::optional<double> value);

  double levelRaw() const { return FLevel; }

 private:
  TriggerSource FSource = TriggerSource::Level;
  TriggerEdge FEdge = TriggerEdge::Rising;
  double FLevel = 0;
  double FHysteresis = 0;
  uint16_t FFault = 0;
  bool FArmedRise = false;
  bool FArmedFall = false;
  std::optional<double> FLast;  // Fault and RunStop: the last value seen
};

// How a capture of `length` samples splits: `pre` before the trigger sample,
// `post` from it on (at least one). Length is kept within 2 .. `most`.
struct CaptureSplit {
  int pre = 0;
  int post = 1;
};
CaptureSplit SplitCapture(int length, int prePercent, int most);

// A trigger as kelvara-cli takes it: "D0.04>12.5" (rising above), "D0.04<3"
// (falling below), "D0.04<>25" (either way), "fault", "fault=14", "stop".
// `code` gets the parameter code of a level trigger. False with `error` (one
// line) for anything else; the level must be a decimal number.
bool ParseTriggerText(const QString& text, TriggerSettings& settings, QString& code, QString* error = nullptr);

// The trigger as the window and kelvara-cli name it: "D0.04>12.5 A" (">"
// rising, "<" falling, "<>" either way), "故障" / "fault", "故障=14" /
// "fault=14", "运行→停止" / "run→stop". `channel` is the level's channel as
// its user knows it (a parameter code, or "CH1"), `unit` its unit.
QString TriggerText(const TriggerSettings& settings, const QString& channel, const QString& unit, bool english);

}  // namespace kelvara
