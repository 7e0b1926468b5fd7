/*
 * Tests the trend view's pure helpers and its CSV export. Covered are preset and typed time
 * ranges, zoom and pan limits, the step chosen for a chart's width, where a line breaks, what a
 * cursor reads and how it is worded, labels and other texts in both languages, and the CSV file.
 * Two builders give a raw series with a pause and a minute-step series with a missing minute; the
 * gap and reading tests share them. CsvFixture gives the series, events and range the three CSV
 * tests share.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "history/TrendView.h"
#include "support/fake_history.h"
#include "support/full_disk.h"

using namespace kelvara;

namespace {

// 2025-12-08 00:00:00 UTC.
constexpr int64_t T0 = 1765152000000;
// Times are rendered in this fixed zone so the expected texts do not depend on the machine's zone;
// the cases that pass QTimeZone(8 * 3600) show the shift.
const QTimeZone kUtc = QTimeZone::utc();

std::vector<HistoryPoint> rawAt(const std::vector<int64_t>& times) {
  std::vector<HistoryPoint> out;
  // Every value and the last field are 1: only the times matter to the gap tests that use these.
  for (const int64_t t : times) out.push_back({t, 1, 1, 1, 1});
  return out;
}

// Raw samples every 100 ms from 0 to 900 and from 5000 to 5900.
TrendSeriesData rawWithPause() {
  TrendSeriesData d;
  // Each value equals its own time, so a reading can be matched back to the sample it came from;
  // the two runs leave 4100 ms between 900 and 5000 against a 100 ms cadence.
  for (int64_t t = 0; t <= 900; t += 100) d.points.push_back({t, double(t), double(t), double(t), 1});
  for (int64_t t = 5000; t <= 5900; t += 100) d.points.push_back({t, double(t), double(t), double(t), 1});
  return d;
}

// Minute steps at minutes 0, 1 and 3 (minute 2 kept nothing).
TrendSeriesData minutesWithHole() {
  TrendSeriesData d;
  // A nonzero stepMs marks the series as aggregated, so readings cover a whole step and the mean
  // is shown with one more decimal than the series' 2.
  d.stepMs = kMinuteMs;
  d.series.decimals = 2;
  // Fields are time, min, mean, max and a fifth field, as the reading text test shows: {T0, 49.5,
  // 49.8766, 50.02, 60} reads "49.877 (49.50 … 50.02)".
  d.points = {{0, 1, 2, 3, 60}, {kMinuteMs, 4, 5, 6, 60}, {3 * kMinuteMs, 7, 8, 9, 60}};
  return d;
}

}  // namespace

// Each preset's range ends at the now passed in and starts its span earlier; Custom has names but
// no span is checked for it.
TEST(TrendRanges, PresetsEndNowWithTheirSpanAndName) {
  struct Case {
    TrendPreset preset;
    int64_t span;
    const char* zh;
    const char* en;
  };
  const Case cases[] = {
      {TrendPreset::Year, 365 * kDayMs, "1年", "1 year"},
      {TrendPreset::Days30, 30 * kDayMs, "30天", "30 days"},
      {TrendPreset::Days7, 7 * kDayMs, "7天", "7 days"},
      {TrendPreset::Day, kDayMs, "1天", "1 day"},
      {TrendPreset::Hour, kHourMs, "1小时", "1 hour"},
      {TrendPreset::Minutes10, 10 * kMinuteMs, "10分钟", "10 minutes"},
      {TrendPreset::Minute, kMinuteMs, "1分钟", "1 minute"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PresetSpanMs(c.preset), c.span) << c.en;
    // With now T0 and the Hour preset the range is {T0 - kHourMs, T0}.
    EXPECT_EQ(PresetRange(c.preset, T0), (TrendRange{T0 - c.span, T0})) << c.en;
    EXPECT_EQ(PresetText(c.preset, false), QString::fromUtf8(c.zh));
    EXPECT_EQ(PresetText(c.preset, true), QString::fromUtf8(c.en));
  }
  EXPECT_EQ(PresetText(TrendPreset::Custom, false), QStringLiteral("自定义"));
  EXPECT_EQ(PresetText(TrendPreset::Custom, true), QStringLiteral("Custom"));
}

// An end after now is cut to now and then accepted. A start after now is refused, as are an empty
// or reversed range, one under 1000 ms and one over kYearMs. Both limits are inclusive: T0 - 1000
// passes, T0 - 999 fails.
TEST(TrendRanges, TypedRangesAreCheckedAndEndNoLaterThanNow) {
  struct Case {
    const char* what;
    int64_t from, to;
    bool ok;
    TrendRange range;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {"an hour", T0 - kHourMs, T0 - 1, true, {T0 - kHourMs, T0 - 1}, "", ""},
      {"an end after now is now", T0 - kHourMs, T0 + kDayMs, true, {T0 - kHourMs, T0}, "", ""},
      {"exactly a second", T0 - 1000, T0, true, {T0 - 1000, T0}, "", ""},
      {"exactly a year", T0 - kYearMs, T0, true, {T0 - kYearMs, T0}, "", ""},
      {"turned round", T0 - 10, T0 - 20, false, {}, "the start must come before the end", "起始时间须早于结束时间"},
      {"empty", T0 - 10, T0 - 10, false, {}, "the start must come before the end", "起始时间须早于结束时间"},
      {"wholly in the future", T0 + 10, T0 + kHourMs, false, {}, "the start is later than now", "起始时间晚于现在"},
      {"under a second", T0 - 999, T0, false, {}, "the range must be at least 1 second", "时间范围至少1秒"},
      {"over a year", T0 - kYearMs - 1, T0, false, {}, "the range may be at most 1 year", "时间范围最多1年"},
  };
  for (const Case& c : cases) {
    for (const bool en : {true, false}) {
      // Seeded with {1, 2} so a refused range can be seen to leave out untouched.
      TrendRange out{1, 2};
      QString why;
      // Each case runs in both languages; the reason comes back only through why, which must stay
      // empty on success.
      EXPECT_EQ(CustomRange(c.from, c.to, T0, out, &why, en), c.ok) << c.what;
      if (c.ok) {
        EXPECT_EQ(out, c.range) << c.what;
        EXPECT_TRUE(why.isEmpty()) << c.what;
      } else {
        EXPECT_EQ(out, (TrendRange{1, 2})) << c.what << ": a refused range leaves the shown one";
        EXPECT_EQ(why, QString::fromUtf8(en ? c.en : c.zh)) << c.what;
      }
    }
  }
}

// Zoom and pan stay between the oldest kept point and now, or the shown
// range's own ends where it reaches further, and keep their span.
TEST(TrendRanges, ZoomAndPanStayInsideWhatIsKeptAndNow) {
  // Kept data runs from two hours ago to now; bounds are widened to the shown range's own ends
  // when it reaches further.
  const TrendBounds kept2h{T0 - 2 * kHourMs, T0};
  // Sixty minutes, from 90 to 30 minutes before now.
  const TrendRange hour{T0 - 90 * kMinuteMs, T0 - 30 * kMinuteMs};
  struct Case {
    const char* what;
    // Captureless lambdas convert to this pointer type, so each case carries its own shift, factor
    // and anchor.
    TrendRange (*op)(const TrendRange&, const TrendBounds&);
    TrendRange from;
    TrendBounds bounds;
    TrendRange to;
  };
  // Zoom multiplies the span and keeps the anchor at the same fraction of the range. Anchor T0 -
  // 75 min sits 15 of 60 minutes in; with factor 0.5 the new span is 30 min and it starts 7.5 min
  // before the anchor, at T0 - 82.5 min. Pan moves both ends, and at a bound the span is kept and
  // the range slides. A span under a second grows to one second even beyond the kept data. A
  // factor of 0 or NaN returns the range as is.
  const Case cases[] = {
      {"pan within",
       [](const TrendRange& r, const TrendBounds& b) { return PanRange(r, -10 * kMinuteMs, b); },
       hour,
       kept2h,
       {T0 - 100 * kMinuteMs, T0 - 40 * kMinuteMs}},
      {"pan back past the oldest stops there",
       [](const TrendRange& r, const TrendBounds& b) { return PanRange(r, -kDayMs, b); },
       hour,
       kept2h,
       {T0 - 2 * kHourMs, T0 - kHourMs}},
      {"pan on past now stops at now",
       [](const TrendRange& r, const TrendBounds& b) { return PanRange(r, kDayMs, b); },
       hour,
       kept2h,
       {T0 - kHourMs, T0}},
      {"a day shown of two hours kept does not pan back",
       [](const TrendRange& r, const TrendBounds& b) { return PanRange(r, -kHourMs, b); },
       {T0 - kDayMs, T0},
       kept2h,
       {T0 - kDayMs, T0}},
      {"nor on",
       [](const TrendRange& r, const TrendBounds& b) { return PanRange(r, kHourMs, b); },
       {T0 - kDayMs, T0},
       kept2h,
       {T0 - kDayMs, T0}},
      {"zoom in halves around the centre",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 0.5, T0 - kHourMs, b); },
       hour,
       kept2h,
       {T0 - 75 * kMinuteMs, T0 - 45 * kMinuteMs}},
      {"zoom in at the left edge keeps the left edge",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 0.5, r.fromMs, b); },
       hour,
       kept2h,
       {T0 - 90 * kMinuteMs, T0 - 60 * kMinuteMs}},
      {"zoom in at a point a quarter in keeps it a quarter in",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 0.5, T0 - 75 * kMinuteMs, b); },
       hour,
       kept2h,
       {T0 - 82 * kMinuteMs - 30 * kSecondMs, T0 - 52 * kMinuteMs - 30 * kSecondMs}},
      {"zoom in stops at a second",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 1e-9, r.fromMs, b); },
       hour,
       kept2h,
       {T0 - 90 * kMinuteMs, T0 - 90 * kMinuteMs + 1000}},
      {"zoom out stops at what is kept",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 100, T0 - kHourMs, b); },
       hour,
       kept2h,
       {T0 - 2 * kHourMs, T0}},
      {"zoom out near now shifts back to stay before now",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 2, T0, b); },
       {T0 - 10 * kMinuteMs, T0},
       kept2h,
       {T0 - 20 * kMinuteMs, T0}},
      {"zoom out stops at a year",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 1000, T0, b); },
       {T0 - kDayMs, T0},
       {T0 - 3 * kYearMs, T0},
       {T0 - kYearMs, T0}},
      {"nothing kept: zoom out keeps the range",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 4, T0 - kMinuteMs, b); },
       {T0 - kHourMs, T0},
       {T0, T0},
       {T0 - kHourMs, T0}},
      {"a factor of 0 changes nothing",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 0, T0, b); }, hour, kept2h, hour},
      {"nor does NaN",
       [](const TrendRange& r, const TrendBounds& b) {
         return ZoomRange(r, std::numeric_limits<double>::quiet_NaN(), T0, b);
       },
       hour, kept2h, hour},
      {"kept less than a second: the last second up to now",
       [](const TrendRange& r, const TrendBounds& b) { return ZoomRange(r, 0.5, r.fromMs, b); },
       {T0 - 500, T0},
       {T0 - 200, T0},
       {T0 - 1000, T0}},
  };
  // Each case's op is applied to its start range and bounds and must give exactly the expected
  // range.
  for (const Case& c : cases) EXPECT_EQ(c.op(c.from, c.bounds), c.to) << c.what;
}

// TrendStepMs gives 0 when the span fits in the point budget at one point per second, else a round
// step. For 800 s plus 1 ms on 800 points, 1 s steps would give 801 points, so the step goes to 2
// s.
TEST(TrendSteps, TheShortestRoundStepThatFitsTheWidth) {
  struct Case {
    int64_t span;
    int widthPx;
    int64_t step;
  };
  const Case cases[] = {
      {kMinuteMs, 800, 0},                 // raw samples or seconds: the reader's choice
      {800 * kSecondMs, 800, 0},           // seconds just fit
      {800 * kSecondMs + 1, 800, 2000},    // one more and they do not
      {kHourMs, 1000, 5 * kSecondMs},      // 3.6 s a pixel
      {kDayMs, 1000, 2 * kMinuteMs},       // 86.4 s a pixel
      {7 * kDayMs, 1000, 15 * kMinuteMs},  // a week: 672 points
      {30 * kDayMs, 1000, kHourMs},        // 2592 s a pixel
      {kYearMs, 1000, 12 * kHourMs},       // 730 points
      {kYearMs, 100, 4 * kDayMs},          // beyond a day: whole days
      {kYearMs, 10, 4 * kDayMs},           // the narrowest chart still asks for 100 points
      {kDayMs, 100000, 30 * kSecondMs},    // the widest chart asks for 4000 points
  };
  // TrendMaxPoints turns a width in pixels into the point budget TrendStepMs is held to.
  for (const Case& c : cases)
    EXPECT_EQ(TrendStepMs(c.span, TrendMaxPoints(c.widthPx)), c.step) << c.span << " ms on " << c.widthPx << " px";
  // Widths outside the allowed range are clamped to kMinPoints and kMaxPoints; a width between
  // them is used as is.
  EXPECT_EQ(TrendMaxPoints(10), kMinPoints);
  EXPECT_EQ(TrendMaxPoints(1234), 1234);
  EXPECT_EQ(TrendMaxPoints(100000), kMaxPoints);

  // Every chosen step gives at most the points asked for, is no more than
  // two and a half times the finest step that would, and is whole seconds,
  // from a minute on whole minutes.
  for (int64_t span = kSecondMs; span <= kYearMs; span = span * 3 / 2 + 7) {
    for (const int points : {100, 640, 1000, 4000}) {
      // The loop grows spans by half plus 7 ms so they land on uneven values from a second up to a
      // year.
      const int64_t step = TrendStepMs(span, points);
      if (step == 0) {
        // A step of 0 is only allowed when one point per second stays within the budget.
        EXPECT_LE(span, points * kSecondMs);
        continue;
      }
      const double finest = static_cast<double>(span) / points;
      // Ceiling division counts the steps needed to cover the span: a 3601 ms span at 1000 ms
      // steps needs 4.
      EXPECT_LE((span + step - 1) / step, points) << span;
      // For example, an hour on 1000 points has a finest step of 3.6 s, so the chosen 5 s is
      // within 2.5 times that.
      EXPECT_LE(static_cast<double>(step), 2.5 * finest) << span;
      EXPECT_EQ(step % kSecondMs, 0) << span;
      if (step >= kMinuteMs) {
        EXPECT_EQ(step % kMinuteMs, 0) << span;
      }
    }
  }
}

// TrendGapStarts returns the index of each point that begins a new line segment after a gap.
TEST(TrendGaps, PausesBreakTheLineButALateAnswerDoesNot) {
  struct Case {
    const char* what;
    std::vector<HistoryPoint> points;
    int64_t step;
    std::vector<size_t> starts;
  };
  // Raw gaps are judged against the series' own spacing. A 4.1 s pause in 100 ms samples breaks at
  // index 10, the first sample after it. A single 700 ms late answer does not break. With 2 s
  // polling an 8 s hole breaks but a 4 s one does not. For minute steps, a skipped minute breaks
  // at the step after it.
  const Case cases[] = {
      {"every 100 ms with a 4 s pause", rawWithPause().points, 0, {10}},
      {"every 100 ms, one answer 700 ms late", rawAt({0, 100, 200, 900, 1000, 1100, 1200}), 0, {}},
      {"polled every 2 s, one round missing", rawAt({0, 2000, 4000, 8000, 10000, 12000}), 0, {}},
      {"polled every 2 s, three rounds missing", rawAt({0, 2000, 4000, 12000, 14000, 16000}), 0, {3}},
      {"minutes with one missing", minutesWithHole().points, kMinuteMs, {2}},
      {"adjacent minutes", rawAt({0, kMinuteMs, 2 * kMinuteMs}), kMinuteMs, {}},
      {"one point", rawAt({5}), 0, {}},
      {"none", {}, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TrendGapStarts(c.points, c.step), c.starts) << c.what;
}

// A cursor reads the point at its time, or the nearest raw sample close
// enough, and nothing in a gap: never another time's value.
TEST(TrendReadings, NearestPointOrNothingInAGap) {
  const TrendSeriesData raw = rawWithPause();  // threshold 1 s: reach 500 ms
  const TrendSeriesData minutes = minutesWithHole();
  struct Case {
    const char* what;
    const TrendSeriesData* data;
    int64_t at;
    std::optional<int64_t> point;
  };
  // Raw samples are reached up to 500 ms either side: 1400 reads 900 but 1401 reads nothing, and a
  // tie at 250 takes the earlier 200. A step is read over its start up to its next start minus 1
  // ms. Any time in the missing minute, or outside the steps, reads nothing.
  const Case cases[] = {
      {"on a sample", &raw, 300, 300},
      {"between two: the nearer", &raw, 360, 400},
      {"halfway: the earlier", &raw, 250, 200},
      {"just after the last before the pause", &raw, 1400, 900},
      {"in the pause", &raw, 1401, std::nullopt},
      {"in the middle of the pause", &raw, 3000, std::nullopt},
      {"just before the first after the pause", &raw, 4500, 5000},
      {"before the first sample, near", &raw, -500, 0},
      {"before the first sample, far", &raw, -501, std::nullopt},
      {"after the last sample, far", &raw, 6401, std::nullopt},
      {"a step's start", &minutes, kMinuteMs, kMinuteMs},
      {"a step's last millisecond", &minutes, kMinuteMs - 1, 0},
      {"the missing minute", &minutes, 2 * kMinuteMs + 30000, std::nullopt},
      {"inside the last step", &minutes, 4 * kMinuteMs - 1, 3 * kMinuteMs},
      {"after the last step", &minutes, 4 * kMinuteMs, std::nullopt},
      {"before the first step", &minutes, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    // The test asserts presence first so a missing reading stops the case before its time is
    // dereferenced.
    const std::optional<HistoryPoint> got = TrendReadingAt(*c.data, c.at);
    ASSERT_EQ(got.has_value(), c.point.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->ms, *c.point) << c.what;
    }
  }
  // A default series has no points and no step; any time reads nothing.
  EXPECT_FALSE(TrendReadingAt(TrendSeriesData{}, 0)) << "a series with no points reads nothing";
}

// A raw reading shows the value and its own time, not the cursor's. The date is added only when
// the sample falls on another day than the cursor. A step shows mean (min … max). No point shows a
// localized "no data".
TEST(TrendReadings, TextsSayWhichTimeAValueIsOf) {
  TrendSeriesData raw;
  raw.series.decimals = 2;
  TrendSeriesData agg = minutesWithHole();  // decimals 2: the mean shows 3
  const HistoryPoint sample{T0 + 11 * kHourMs + 3250, 49.98, 49.98, 49.98, 1};
  // The mean 49.8766 is rounded to three decimals, one more than the series' 2; min and max keep
  // 2.
  const HistoryPoint step{T0, 49.5, 49.8766, 50.02, 60};
  struct Case {
    std::optional<HistoryPoint> p;
    const TrendSeriesData* data;
    int64_t cursor;
    bool en;
    const char* text;
  };
  const Case cases[] = {
      {sample, &raw, T0 + 11 * kHourMs + 3000, true, "49.98 @ 11:00:03.250"},
      {sample, &raw, T0 + 11 * kHourMs + 3000, false, "49.98 @ 11:00:03.250"},
      // The nearest sample is of the day before: its date goes with it.
      {HistoryPoint{T0 - 200, 7, 7, 7, 1}, &raw, T0 + 100, true, "7.00 @ 2025-12-07 23:59:59.800"},
      {step, &agg, T0 + 1000, true, "49.877 (49.50 … 50.02)"},
      {std::nullopt, &raw, T0, true, "no data"},
      {std::nullopt, &agg, T0, false, "无数据"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrendReadingText(c.p, *c.data, c.cursor, kUtc, c.en), QString::fromUtf8(c.text)) << c.text;

  // Points at time 0 with one value: only the value matters to the difference text.
  const auto at = [](double v) { return std::optional<HistoryPoint>(HistoryPoint{0, v, v, v, 1}); };
  struct Diff {
    std::optional<HistoryPoint> a, b;
    const TrendSeriesData* data;
    const char* text;
  };
  // The difference is b minus a, with an explicit plus sign. A result that rounds to zero drops
  // its sign entirely. Aggregated series use one more decimal. A missing point on either side
  // gives an empty text.
  const Diff diffs[] = {
      {at(49.5), at(50.25), &raw, "+0.75"},  {at(50.25), at(49.5), &raw, "-0.75"},
      {at(1.0), at(1.001), &raw, "0.00"},     // rounds to nothing: no sign
      {at(1.0), at(0.9999), &raw, "0.00"},    // nor "-0.00"
      {at(1.0), at(1.0016), &agg, "+0.002"},  // means: one more decimal
      {std::nullopt, at(1.0), &raw, ""},     {at(1.0), std::nullopt, &raw, ""},
  };
  for (const Diff& d : diffs) EXPECT_EQ(TrendDifferenceText(d.a, d.b, *d.data), QString::fromUtf8(d.text)) << d.text;
}

TEST(TrendTexts, LabelsTimesStepsAndEventsInBothLanguages) {
  HistorySeries s = test::seriesOf(2, 3, 0x3000, "Pump A", "输出频率", "Output frequency", "Hz", 2);
  EXPECT_EQ(TrendSeriesLabel(s, true), QStringLiteral("Line 2 #3 Pump A Output frequency"));
  EXPECT_EQ(TrendSeriesLabel(s, false), QStringLiteral("线路2 #3 Pump A 输出频率"));
  // With the English name gone the label falls back to the other language's name.
  s.nameEn.clear();
  EXPECT_EQ(TrendSeriesLabel(s, true), QStringLiteral("Line 2 #3 Pump A 输出频率")) << "the other language's name";
  // With no names and no drive name the register is shown in hex instead.
  s.nameZh.clear();
  s.driveName.clear();
  EXPECT_EQ(TrendSeriesLabel(s, false), QStringLiteral("线路2 #3 0x3000")) << "the register when no name is kept";

  // Durations are shown as hours, minutes, seconds and milliseconds with a leading minus for
  // negatives; whole days are prefixed once the span reaches a day.
  const std::pair<int64_t, const char*> durations[] = {
      {1500, "00:00:01.500"},
      {0, "00:00:00.000"},
      {-61001, "-00:01:01.001"},
      {2 * kDayMs + 3 * kHourMs + 4 * kMinuteMs + 5000, "2 d 03:04:05.000"}};
  for (const auto& [ms, text] : durations) EXPECT_EQ(TrendDurationText(ms, true), QString::fromUtf8(text));
  EXPECT_EQ(TrendDurationText(kDayMs, false), QStringLiteral("1天 00:00:00.000"));

  // A step is named in the largest unit that divides it; 1500 ms is not whole seconds so it stays
  // in milliseconds.
  const std::pair<int64_t, const char*> steps[] = {
      {0, "raw samples"},          {2000, "step 2 s"},       {15 * kMinuteMs, "step 15 min"},
      {12 * kHourMs, "step 12 h"}, {4 * kDayMs, "step 4 d"}, {1500, "step 1500 ms"}};
  for (const auto& [ms, text] : steps) EXPECT_EQ(TrendStepText(ms, true), QString::fromUtf8(text));
  EXPECT_EQ(TrendStepText(0, false), QStringLiteral("原始采样"));
  EXPECT_EQ(TrendStepText(15 * kMinuteMs, false), QStringLiteral("步长 15 分钟"));

  // Longer spans show coarser axis labels: dates alone for a year, date and time on two lines for
  // a day or a week, milliseconds only below a minute.
  const std::pair<int64_t, const char*> axes[] = {{kYearMs, "yyyy-MM-dd"},  {7 * kDayMs, "MM-dd\nHH:mm"},
                                                  {kDayMs, "MM-dd\nHH:mm"}, {kHourMs, "HH:mm"},
                                                  {kMinuteMs, "HH:mm:ss"},  {5000, "HH:mm:ss.zzz"}};
  for (const auto& [ms, format] : axes) EXPECT_EQ(TrendAxisFormat(ms), QString::fromUtf8(format)) << ms;

  EXPECT_EQ(TrendTimeText(T0 + 1, kUtc), QStringLiteral("2025-12-08 00:00:00.001"));
  // Same instant at UTC+8: the clock moves eight hours, the milliseconds stay.
  EXPECT_EQ(TrendTimeText(T0 + 1, QTimeZone(8 * 3600)), QStringLiteral("2025-12-08 08:00:00.001"));

  struct Ev {
    HistoryEvent e;
    const char* en;
    const char* zh;
  };
  // Fields are time, line, station, kind, code, then the two texts. The Chinese text stands in
  // when the English one is empty, as the state case shows. Fault codes are written out, but the
  // communication kinds print only the kind.
  const Ev events[] = {
      {{0, 1, 3, HistoryEventKind::Fault, 12, QStringLiteral("过流"), QStringLiteral("overcurrent")},
       "Line 1 #3 fault 12: overcurrent",
       "线路1 #3 故障 12：过流"},
      {{0, 2, 1, HistoryEventKind::FaultCleared, 0, QString(), QString()},
       "Line 2 #1 fault cleared",
       "线路2 #1 故障清除"},
      {{0, 1, 1, HistoryEventKind::State, 2, QStringLiteral("正转"), QString()},
       "Line 1 #1 state: 正转",
       "线路1 #1 状态：正转"},
      {{0, 1, 1, HistoryEventKind::Journal, 0xF008, QStringLiteral("P0.08 50.00→12.50"),
        QStringLiteral("P0.08 50.00→12.50")},
       "Line 1 #1 write: P0.08 50.00→12.50",
       "线路1 #1 修改：P0.08 50.00→12.50"},
      // The kind says it all: its words are not repeated.
      {{0, 2, 7, HistoryEventKind::NoComm, 0, QStringLiteral("通讯中断"), QStringLiteral("no communication")},
       "Line 2 #7 no communication",
       "线路2 #7 通讯中断"},
      {{0, 2, 7, HistoryEventKind::CommBack, 0, QStringLiteral("通讯恢复"), QStringLiteral("communication back")},
       "Line 2 #7 communication back",
       "线路2 #7 通讯恢复"},
  };
  for (const Ev& e : events) {
    EXPECT_EQ(TrendEventText(e.e, true), QString::fromUtf8(e.en));
    EXPECT_EQ(TrendEventText(e.e, false), QString::fromUtf8(e.zh));
  }
}

namespace {

// Station 3 on two lines: a raw series of line 1 and minute steps of line 2.
struct CsvFixture {
  // Points and events on both sides of the range check what export keeps. The raw sample at T0 +
  // 200000 and the event at T0 + 150000 fall after the range end T0 + 120000 and are dropped. The
  // step starting at T0 - kMinuteMs reaches into the range and is kept.
  CsvFixture() {
    raw.series = test::seriesOf(1, 3, 0x3000, "Pump, north", "输出频率", "Output frequency", "Hz", 2);
    raw.points = {{T0 - 60000, 1, 1, 1, 1},  // before the range: not shown
                  {T0, 49.5, 49.5, 49.5, 1},
                  {T0 + 30000, 50, 50, 50, 1},
                  {T0 + 90000, 50.126, 50.126, 50.126, 1},
                  {T0 + 200000, 9, 9, 9, 1}};  // after it
    steps.series = test::seriesOf(2, 3, 0x3004, "Fan", "输出电流", "Output current", "A", 1);
    steps.stepMs = kMinuteMs;
    steps.points = {{T0 - kMinuteMs, 1, 1.25, 1.5, 60},  // overlaps the range's start by 1 s
                    {T0, 2, 2.25, 2.5, 60},
                    {T0 + kMinuteMs, 3, 3.25, 3.5, 60}};
    events = {{T0 + 30000, 1, 3, HistoryEventKind::Fault, 12, QStringLiteral("过流"), QStringLiteral("overcurrent")},
              {T0 + 30000, 2, 3, HistoryEventKind::State, 0, QStringLiteral("停机"), QStringLiteral("Stopped")},
              {T0 + 45000, 2, 3, HistoryEventKind::FaultCleared, 0, QString(), QString()},
              {T0 + 150000, 1, 3, HistoryEventKind::Fault, 2, QString(), QStringLiteral("outside")}};
  }
  // From 59 s before T0 to two minutes after it.
  TrendRange range{T0 - 59000, T0 + 120000};
  TrendSeriesData raw, steps;
  std::vector<HistoryEvent> events;
};

}  // namespace

// One row per distinct time, oldest first. Each raw series takes one column, each stepped series
// three (min, mean, max), and the last column holds events. A cell is empty where a series has no
// point at that time. Events at the same time are joined with "; ". Values use the series'
// decimals, with means at one more: 50.126 gives 50.13, 2.25 stays 2.25. The header cell
// containing a comma is quoted, and rows end in CRLF.
TEST(TrendCsv, TimeThenEachSeriesValueOrItsStepsMinMeanMaxThenEvents) {
  const CsvFixture f;
  const QByteArray expected =
      "\xEF\xBB\xBF"
      "time_ms,time,\"Line 1 #3 Pump, north Output frequency (Hz)\",Line 2 #3 Fan Output current min (A),"
      "Line 2 #3 Fan Output current mean (A),Line 2 #3 Fan Output current max (A),events\r\n"
      "1765151940000,2025-12-07 23:59:00.000,,1.0,1.25,1.5,\r\n"
      "1765152000000,2025-12-08 00:00:00.000,49.50,2.0,2.25,2.5,\r\n"
      "1765152030000,2025-12-08 00:00:30.000,50.00,,,,Line 1 #3 fault 12: overcurrent; Line 2 #3 state: Stopped\r\n"
      "1765152045000,2025-12-08 00:00:45.000,,,,,Line 2 #3 fault cleared\r\n"
      "1765152060000,2025-12-08 00:01:00.000,,3.0,3.25,3.5,\r\n"
      "1765152090000,2025-12-08 00:01:30.000,50.13,,,,\r\n";
  EXPECT_EQ(TrendCsv({f.raw, f.steps}, f.events, f.range, kUtc, true), expected);

  // At UTC+8 in Chinese, time_ms is unchanged but the time column moves eight hours and the
  // headers and event texts are translated.
  const QByteArray zh = TrendCsv({f.raw, f.steps}, f.events, f.range, QTimeZone(8 * 3600), false);
  // Splitting on '\n' alone leaves each line's '\r' in place, so the expected lines end with it.
  const QList<QByteArray> lines = zh.split('\n');
  EXPECT_EQ(lines.value(0),
            "\xEF\xBB\xBF" +
                QStringLiteral("time_ms,时间,\"线路1 #3 Pump, north 输出频率 (Hz)\",线路2 #3 Fan 输出电流 最小 (A),"
                               "线路2 #3 Fan 输出电流 平均 (A),线路2 #3 Fan 输出电流 最大 (A),事件\r")
                    .toUtf8());
  EXPECT_EQ(lines.value(3), QStringLiteral("1765152030000,2025-12-08 08:00:30.000,50.00,,,,线路1 #3 故障 12：过流; "
                                           "线路2 #3 状态：停机\r")
                                .toUtf8());
}

// A series with no points in the range still gets its header column. An empty drive name and unit
// are left out of the label, so there are no empty parentheses.
TEST(TrendCsv, NothingShownIsAHeaderAlone) {
  TrendSeriesData empty;
  empty.series = test::seriesOf(1, 1, 0x3000, "", "频率", "Frequency", "", 1);
  EXPECT_EQ(TrendCsv({empty}, {}, {T0, T0 + 1000}, kUtc, true),
            QByteArray("\xEF\xBB\xBFtime_ms,time,Line 1 #1 Frequency,events\r\n"));
}

// The first write must equal TrendCsv's bytes. Once the disk is full, writes fail in both
// languages with the disk's own reason. Afterwards the old file must be unchanged and must be the
// folder's only entry.
TEST(TrendCsv, WrittenWholeOrNotAtAllOnAFullDisk) {
  const CsvFixture f;
  test::FullDisk disk;
  const QString file = disk.path(QStringLiteral("trend.csv"));
  QString why;
  ASSERT_TRUE(WriteTrendCsv(file, {f.raw}, f.events, f.range, kUtc, &why, true)) << why.toStdString();
  const QByteArray first = disk.read(QStringLiteral("trend.csv"));
  EXPECT_EQ(first, TrendCsv({f.raw}, f.events, f.range, kUtc, true));

  // From here on, every write to this disk fails.
  disk.fill();
  for (const bool en : {true, false}) {
    why.clear();
    EXPECT_FALSE(WriteTrendCsv(file, {f.raw, f.steps}, f.events, f.range, kUtc, &why, en));
    EXPECT_EQ(why, disk.cannotWrite(file, en));
  }
  // Space is given back before the folder is inspected.
  disk.release();
  EXPECT_EQ(disk.read(QStringLiteral("trend.csv")), first) << "the old file stays as it was";
  EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("trend.csv")}) << "no temporary file is left";
}
