// Oscilloscope triggers. An input starting with '{' is a trigger file (the
// small file beside a capture's wave): it is read or refused, never more,
// and what is read writes out and reads back the same. Any other input is a
// trigger and a stream of values: a trigger watch and a recorder in normal
// mode take them. Checked against the rules stated plainly: a level fires
// at the first value past it once armed by a value beyond the hysteresis,
// never at the first value, never twice without re-arming; a fault fires
// when the code becomes non-zero (or the given code), run->stop when the
// frequency becomes zero; a value not read changes nothing. Each capture
// holds its pre-trigger samples (no more than the share), the trigger
// sample at time 0 and the rest, in time order.
#include <QByteArray>
#include <vector>

#include "FuzzSupport.h"
#include "scope/Recorder.h"
#include "scope/TriggerFile.h"

using namespace kelvara;

namespace {

void triggerFile(const QByteArray& bytes) {
  WaveTrigger t;
  QString error;
  if (!ParseTriggerFile(bytes, t, &error)) {
    FUZZ_CHECK(!error.isEmpty(), "refused without a reason");
    return;
  }
  FUZZ_CHECK(t.index >= 0 && t.index < t.samples, "index %d of %d samples", t.index, t.samples);
  FUZZ_CHECK(t.timesUs.empty() || static_cast<int>(t.timesUs.size()) == t.samples, "times not one per sample");
  WaveTrigger back;
  FUZZ_CHECK(ParseTriggerFile(TriggerFileBytes(t), back, &error), "written file refused: %s", qPrintable(error));
  FUZZ_CHECK(back.settings == t.settings && back.index == t.index && back.samples == t.samples &&
                 back.timesUs == t.timesUs && back.intervalMs == t.intervalMs,
             "written file reads back otherwise");
}

// The recorder is large (rings of 170000 samples): one for the process.
ScopeRecorder& recorder(int64_t& now) {
  static int64_t* clock = nullptr;
  static ScopeRecorder rec([] { return *clock; });
  clock = &now;
  return rec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  if (size > 0 && data[0] == '{') {
    triggerFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
  }
  fuzz::Input in(data, size);
  TriggerSettings t;
  t.mode = TriggerMode::Normal;
  t.source = static_cast<TriggerSource>(in.below(3));
  t.edge = static_cast<TriggerEdge>(in.below(3));
  t.level = in.word();
  t.hysteresis = in.byte();
  t.faultCode = in.flag() ? in.word() : 0;
  t.prePercent = in.below(kMaxPreTriggerPercent + 1);
  const int length = 2 + in.below(40);
  // The values: a byte 0xFF is a value that was not read.
  std::vector<std::optional<uint16_t>> values;
  while (!in.empty() && values.size() < 4000) {
    if (in.byte() == 0xFF)
      values.push_back(std::nullopt);
    else
      values.push_back(in.word());
  }

  // The watch against the rules, value by value.
  TriggerWatch watch(t, 1.0);
  const double L = t.level, h = t.hysteresis;
  const bool rising = t.edge != TriggerEdge::Falling, falling = t.edge != TriggerEdge::Rising;
  bool armedRise = false, armedFall = false;
  std::optional<uint16_t> last;
  std::vector<bool> fires;
  for (const std::optional<uint16_t>& v : values) {
    const bool fired = watch.see(v ? std::optional<double>(*v) : std::nullopt);
    fires.push_back(fired);
    if (!v) {
      FUZZ_CHECK(!fired, "a value not read fired");
      continue;
    }
    const double x = *v;
    bool expected = false;
    if (t.source == TriggerSource::Level) {
      expected = (rising && armedRise && x > L) || (falling && armedFall && x < L);
      if (expected) armedRise = armedFall = false;
      if (x <= L - h) armedRise = true;
      if (x >= L + h) armedFall = true;
    } else if (last) {
      if (t.source == TriggerSource::RunStop)
        expected = *last != 0 && *v == 0;
      else if (t.faultCode == 0)
        expected = *last == 0 && *v != 0;
      else
        expected = *last != t.faultCode && *v == t.faultCode;
    }
    if (t.source != TriggerSource::Level) last = v;
    FUZZ_CHECK(fired == expected, "value %u fired %d, the rules say %d (level %g, hysteresis %g, edge %d)", *v, fired,
               expected, L, h, static_cast<int>(t.edge));
  }

  // The recorder on the same values: one channel, the watched value in the
  // channel (a level) or beside it (a fault, run->stop).
  int64_t now = 0;
  ScopeRecorder& rec = recorder(now);
  rec.definitions() = {{QStringLiteral("V"), {}, 0, 1, 1, 2}};
  ScopeChannels channels;
  channels.shown = {true, false, false, false};
  rec.setChannels(channels);
  rec.setTrigger(t);
  rec.setCaptureLength(length);
  std::vector<ScopeCapture> captures;
  rec.onCapture = [&captures](const ScopeCapture& c) { captures.push_back(c); };
  rec.start();
  const CaptureSplit split = rec.split();
  for (const std::optional<uint16_t>& v : values) {
    now += 1000;
    ScopeSample s;
    if (t.source == TriggerSource::Level) {
      s.low[0] = v.value_or(0);
      s.missing = v ? 0 : 1;
    } else {
      s.low[0] = v.value_or(0);
      s.watch = v;
    }
    rec.take(s);
  }
  rec.stop();
  FUZZ_CHECK(rec.captures() == static_cast<int>(captures.size()), "%d captures counted, %zu made", rec.captures(),
             captures.size());
  int64_t lastTrigger = 0;
  for (size_t n = 0; n < captures.size(); ++n) {
    const ScopeCapture& c = captures[n];
    FUZZ_CHECK(c.number == static_cast<int>(n) + 1, "capture %zu numbered %d", n + 1, c.number);
    FUZZ_CHECK(c.complete && c.triggerIndex <= split.pre && c.size() == c.triggerIndex + split.post,
               "capture of %d samples, trigger at %d (split %d + %d)", c.size(), c.triggerIndex, split.pre, split.post);
    FUZZ_CHECK(c.low[0].size() == static_cast<size_t>(c.size()) && c.missing.size() == c.low[0].size(),
               "samples and times differ");
    FUZZ_CHECK(c.timesUs[static_cast<size_t>(c.triggerIndex)] == 0, "the trigger sample is not at time 0");
    for (int k = 1; k < c.size(); ++k)
      FUZZ_CHECK(c.timesUs[static_cast<size_t>(k - 1)] < c.timesUs[static_cast<size_t>(k)], "times out of order");
    // The trigger sample is one the watch fired at.
    const int64_t at = c.triggerAtUs / 1000 - 1;
    FUZZ_CHECK(at >= 0 && at < static_cast<int64_t>(fires.size()) && fires[static_cast<size_t>(at)],
               "capture %d triggered at value %lld, which did not fire", c.number, static_cast<long long>(at));
    FUZZ_CHECK(n == 0 || at >= lastTrigger + split.post, "capture %d began inside the one before", c.number);
    lastTrigger = at;
  }
  return 0;
}
