// The trigger rules on their own: when a watched value fires, how a capture
// splits round its trigger, the command line's trigger texts and the small
// file a capture's trigger is kept in beside its wave.
#include "scope/Trigger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "scope/TriggerFile.h"

using namespace kelvara;

namespace {

// firings compares each value to this exactly and hands the watch std::nullopt instead, so no real
// test value may equal it.
constexpr double kNone = -1e300;  // stands for a value that was not read

// Builds a Level trigger; the fields not set here keep TriggerSettings' defaults, and a hysteresis
// of 0 is the "without hysteresis" case in the table below.
TriggerSettings levelTrigger(double level, TriggerEdge edge, double hysteresis = 0) {
  TriggerSettings t;
  t.source = TriggerSource::Level;
  t.level = level;
  t.edge = edge;
  t.hysteresis = hysteresis;
  return t;
}

// A code of 0 is the "any fault" form, as the cases below use it; ParseTriggerText refuses
// "fault=0", so the command line can reach 0 only by writing plain "fault".
TriggerSettings watchTrigger(TriggerSource source, uint16_t code = 0) {
  TriggerSettings t;
  t.source = source;
  t.faultCode = code;
  return t;
}

// The indexes of the values the watch fires at.
std::vector<int> firings(const TriggerSettings& settings, double rawPerUnit, const std::vector<double>& values) {
  // One watch serves the whole sequence, so what it keeps between calls (the last value read,
  // whether it is armed) carries from value to value in order.
  TriggerWatch watch(settings, rawPerUnit);
  std::vector<int> out;
  for (size_t i = 0; i < values.size(); ++i) {
    // An unread value still takes its index, so the expected firing indexes count the unread slots
    // too.
    const std::optional<double> v = values[i] == kNone ? std::nullopt : std::optional<double>(values[i]);
    if (watch.see(v)) out.push_back(static_cast<int>(i));
  }
  return out;
}

}  // namespace

// Each case gets a fresh watch. For example, rising at 100 over {50, 100, 100, 101, 150}: 100 is
// not past the level, 101 at index 3 fires, and 150 stays above, so it does not fire again.
TEST(TriggerWatch, FiresWhereTheValueFirstGoesPast) {
  const struct {
    const char* what;
    TriggerSettings settings;
    double rawPerUnit;
    std::vector<double> values;
    std::vector<int> fires;
  } cases[] = {
      {"rising: the level itself is not past it",
       levelTrigger(100, TriggerEdge::Rising),
       1,
       {50, 100, 100, 101, 150},
       {3}},
      {"rising from exactly the level", levelTrigger(100, TriggerEdge::Rising), 1, {100, 101}, {1}},
      {"a first sample above the level only says where it is",
       levelTrigger(100, TriggerEdge::Rising),
       1,
       {150, 160, 50, 120},
       {3}},
      {"a trigger at the second sample", levelTrigger(100, TriggerEdge::Rising), 1, {0, 200}, {1}},
      {"falling", levelTrigger(100, TriggerEdge::Falling), 1, {150, 100, 99, 150, 20}, {2, 4}},
      {"either way", levelTrigger(100, TriggerEdge::Either), 1, {50, 150, 50, 50, 150}, {1, 2, 4}},
      {"noise round the level without hysteresis fires each time",
       levelTrigger(100, TriggerEdge::Rising),
       1,
       {90, 101, 99, 101, 99, 101},
       {1, 3, 5}},
      {"noise within the hysteresis fires once",
       levelTrigger(100, TriggerEdge::Rising, 5),
       1,
       {90, 101, 99, 101, 96, 101},
       {1}},
      {"back past the hysteresis re-arms", levelTrigger(100, TriggerEdge::Rising, 5), 1, {90, 101, 95, 101}, {1, 3}},
      {"falling with hysteresis", levelTrigger(100, TriggerEdge::Falling, 5), 1, {120, 99, 102, 99, 105, 99}, {1, 5}},
      {"a value not read changes nothing", levelTrigger(100, TriggerEdge::Rising), 1, {50, kNone, kNone, 150}, {3}},
      {"the level in units: 12.5 A is 1250 raw", levelTrigger(12.5, TriggerEdge::Rising), 100, {1000, 1250, 1251}, {2}},
      {"12.3 is 1230 exactly, not a hair above", levelTrigger(12.3, TriggerEdge::Rising), 100, {1229, 1230, 1231}, {2}},
      {"a negative level of a signed value", levelTrigger(-5, TriggerEdge::Falling), 10, {0, -50, -51}, {2}},
      {"any fault: from zero to a code", watchTrigger(TriggerSource::Fault), 1, {0, 0, 14, 14, 0, 3}, {2, 5}},
      {"a drive already in fault does not fire", watchTrigger(TriggerSource::Fault), 1, {14, 14, 14}, {}},
      {"one fault code", watchTrigger(TriggerSource::Fault, 14), 1, {0, 3, 14, 14, 0, 14}, {2, 5}},
      {"one fault code from another", watchTrigger(TriggerSource::Fault, 14), 1, {3, 14}, {1}},
      {"run to stop", watchTrigger(TriggerSource::RunStop), 1, {0, 500, 2500, 0, 0, 10, 0}, {3, 6}},
      {"a lost read is no stop", watchTrigger(TriggerSource::RunStop), 1, {2500, kNone, 2500}, {}},
  };
  // The case's text is streamed into the failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(firings(c.settings, c.rawPerUnit, c.values), c.fires) << c.what;
}

// Without rearm, 150 after 50 would be a rising crossing; rearm clears the remembered 50, so 150
// only sets the starting side, and a fresh drop to 50 is needed before 150 fires.
TEST(TriggerWatch, RearmForgetsWhereTheValueWas) {
  TriggerWatch watch(levelTrigger(100, TriggerEdge::Rising), 1);
  EXPECT_FALSE(watch.see(50));
  watch.rearm();
  EXPECT_FALSE(watch.see(150)) << "after rearm the first value only says where it is";
  EXPECT_FALSE(watch.see(50));
  EXPECT_TRUE(watch.see(150));
}

// As the table expects, the length is held within 2 .. most and the share within 0 .. 90 before
// pre = floor(length × share / 100) and post = the rest. For example, 999 at 20 % gives 199.8, so
// pre is 199 and post is 800; 200000 is held at 170000, so pre is 34000 and post is 136000.
TEST(TriggerWatch, CaptureSplitsByThePreTriggerShare) {
  const struct {
    int length, percent, most;
    int pre, post;
  } cases[] = {
      {1000, 20, 170000, 200, 800}, {1000, 0, 170000, 0, 1000},  {1000, 90, 170000, 900, 100},
      {1000, 95, 170000, 900, 100}, {1000, -5, 170000, 0, 1000}, {1, 50, 170000, 1, 1},
      {0, 20, 170000, 0, 2},        {999, 20, 170000, 199, 800}, {200000, 20, 170000, 34000, 136000},
  };
  for (const auto& c : cases) {
    const CaptureSplit s = SplitCapture(c.length, c.percent, c.most);
    EXPECT_EQ(s.pre, c.pre) << c.length << ' ' << c.percent;
    EXPECT_EQ(s.post, c.post) << c.length << ' ' << c.percent;
  }
}

// A code followed by ">" is rising, "<" is falling and "<>" is either way, with spaces around them
// trimmed; the watch words match in any case, and "fault=n" takes a non-zero code that fits in 16
// bits.
TEST(TriggerText, ParsesTheCommandLineForms) {
  const struct {
    const char* text;
    TriggerSource source;
    TriggerEdge edge;
    double level;
    uint16_t fault;
    const char* code;
  } good[] = {
      {"D0.04>12.5", TriggerSource::Level, TriggerEdge::Rising, 12.5, 0, "D0.04"},
      {" D0.04 < 3 ", TriggerSource::Level, TriggerEdge::Falling, 3, 0, "D0.04"},
      {"D0.04<>-25", TriggerSource::Level, TriggerEdge::Either, -25, 0, "D0.04"},
      {"fault", TriggerSource::Fault, TriggerEdge::Rising, 0, 0, ""},
      {"FAULT=14", TriggerSource::Fault, TriggerEdge::Rising, 0, 14, ""},
      {"stop", TriggerSource::RunStop, TriggerEdge::Rising, 0, 0, ""},
  };
  for (const auto& g : good) {
    TriggerSettings t;
    QString code, error;
    ASSERT_TRUE(ParseTriggerText(QString::fromUtf8(g.text), t, code, &error)) << g.text << ": " << error.toStdString();
    EXPECT_EQ(t.source, g.source) << g.text;
    // Edge and level are checked only for the level form, since the watch forms do not use them.
    if (g.source == TriggerSource::Level) {
      EXPECT_EQ(t.edge, g.edge) << g.text;
      EXPECT_EQ(t.level, g.level) << g.text;
    }
    EXPECT_EQ(t.faultCode, g.fault) << g.text;
    EXPECT_EQ(code, QString::fromUtf8(g.code)) << g.text;
  }
  // A rejected text must also leave an error to show; a false return alone does not pass.
  for (const char* bad :
       {"", "fault=0", "fault=70000", "fault=x", "D0.04>abc", "D0.04>nan", ">5", "D0.04=5", "D0.04>>5", "D0.04"}) {
    TriggerSettings t;
    QString code, error;
    EXPECT_FALSE(ParseTriggerText(QString::fromUtf8(bad), t, code, &error)) << bad;
    EXPECT_FALSE(error.isEmpty()) << bad;
  }
}

// The last argument picks English (true) or Chinese; a unit, when one is given, follows the level
// after a space, and the watch forms pass no code or unit.
TEST(TriggerText, NamesTheTriggerInBothLanguages) {
  TriggerSettings t = levelTrigger(12.5, TriggerEdge::Either);
  EXPECT_EQ(TriggerText(t, QStringLiteral("D0.04"), QStringLiteral("A"), true), QStringLiteral("D0.04<>12.5 A"));
  t = watchTrigger(TriggerSource::Fault, 14);
  EXPECT_EQ(TriggerText(t, {}, {}, true), QStringLiteral("fault=14"));
  EXPECT_EQ(TriggerText(t, {}, {}, false), QStringLiteral("故障=14"));
  EXPECT_EQ(TriggerText(watchTrigger(TriggerSource::RunStop), {}, {}, false), QStringLiteral("运行→停止"));
}

namespace {

// Five samples with the trigger at index 1, whose time is 0; times are in microseconds from the
// trigger, so the one before it is negative. Every field holds a valid value, which the refusal
// test then spoils one at a time.
WaveTrigger sampleTrigger() {
  WaveTrigger t;
  t.samples = 5;
  t.index = 1;
  t.intervalMs = 20.5;
  t.settings = levelTrigger(-12.5, TriggerEdge::Falling, 0.5);
  t.settings.mode = TriggerMode::Normal;
  t.settings.channel = 2;
  t.settings.prePercent = 25;
  t.timesUs = {-20000, 0, 21000, 41000, 62000};
  return t;
}

}  // namespace

// The path's suffix is swapped for .trg, or .trg is added when there is no suffix.
TEST(TriggerFile, KeepsTheTriggerBesideItsWave) {
  EXPECT_EQ(TriggerFilePath(QStringLiteral("/d/wave_1_trig.dll")), QStringLiteral("/d/wave_1_trig.trg"));
  EXPECT_EQ(TriggerFilePath(QStringLiteral("/d/wave")), QStringLiteral("/d/wave.trg"));

  const WaveTrigger t = sampleTrigger();
  WaveTrigger back;
  QString error;
  // The bytes written and parsed back must give every field unchanged.
  ASSERT_TRUE(ParseTriggerFile(TriggerFileBytes(t), back, &error)) << error.toStdString();
  EXPECT_EQ(back.index, t.index);
  EXPECT_EQ(back.samples, t.samples);
  EXPECT_EQ(back.intervalMs, t.intervalMs);
  EXPECT_EQ(back.settings, t.settings);
  EXPECT_EQ(back.timesUs, t.timesUs);

  // Beside a wave: found for the wave of its size, refused for another, and
  // a wave without one is a plain recording.
  QTemporaryDir dir;
  const QString wave = dir.filePath(QStringLiteral("wave_1_trig.dll"));
  QFile f(TriggerFilePath(wave));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(TriggerFileBytes(t));
  f.close();
  WaveTrigger read;
  // The sample count passed must match the file's 5; with 6 the read fails, and its error names
  // the count it was given.
  EXPECT_TRUE(ReadTriggerFile(wave, 5, read, &error));
  EXPECT_EQ(read.index, 1);
  EXPECT_FALSE(ReadTriggerFile(wave, 6, read, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("6"))) << error.toStdString();
  // A wave with no trigger file beside it fails with an empty error, so the caller treats it as a
  // plain recording and not as a fault.
  EXPECT_FALSE(ReadTriggerFile(dir.filePath(QStringLiteral("other.dll")), 5, read, &error));
  EXPECT_TRUE(error.isEmpty());
}

TEST(TriggerFile, RefusesWhatItDidNotWrite) {
  // Each spoiling edit relies on the exact text TriggerFileBytes writes; the check that the text
  // is there keeps a case from quietly testing unchanged bytes.
  const auto spoilt = [](const char* from, const char* to) {
    QByteArray bytes = TriggerFileBytes(sampleTrigger());
    EXPECT_TRUE(bytes.contains(from)) << from;
    return bytes.replace(from, to);
  };
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"not JSON", QByteArray("wave")},
      {"empty", QByteArray()},
      {"an index past the samples", spoilt("\"index\":1", "\"index\":5")},
      {"a negative index", spoilt("\"index\":1", "\"index\":-1")},
      {"a fractional index", spoilt("\"index\":1", "\"index\":1.5")},
      {"an unknown mode", spoilt("\"normal\"", "\"sometimes\"")},
      {"a share past 90 %", spoilt("\"pre\":25", "\"pre\":95")},
      {"a channel past CH4", spoilt("\"channel\":2", "\"channel\":4")},
      {"times going backwards", spoilt("21000,41000", "41000,21000")},
      {"a time short", spoilt(",62000", "")},
      {"no samples", spoilt("\"samples\":5", "\"samples\":0")},
  };
  // Each spoiled file must be refused with an error text, not just a false return.
  for (const auto& c : cases) {
    WaveTrigger t;
    QString error;
    EXPECT_FALSE(ParseTriggerFile(c.bytes, t, &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
  }
}
