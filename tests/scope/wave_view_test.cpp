#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scope/ChannelDefs.h"
#include "scope/SampleRing.h"
#include "scope/WaveView.h"

using namespace kelvara;

namespace {

TOsc_Rec def(uint8_t dot, uint16_t scale) {
  TOsc_Rec d;
  d.dot = dot;
  d.scale = scale;
  return d;
}

// A ring as the window sees it, without recording every sample.
SampleRing ringAt(bool wrapped, int w, int s, int n) {
  SampleRing ring;
  ring.wrappedOnce = wrapped;
  ring.state = wrapped ? RingState::Wrapped : RingState::Full;
  ring.w = w;
  ring.s = s;
  ring.N = n;
  return ring;
}

std::vector<QString> texts(const MeasureCells& m) {
  std::vector<QString> out;
  for (const auto& c : m.cells) out.push_back(c ? *c : QStringLiteral("<kept>"));
  return out;
}

}  // namespace

// A curve value is the drive's value (what the format code shows) divided
// by the scale, so that the axis reads in the channel's units.
TEST(CurveValue, IsTheDriveValueOverTheScale) {
  struct Case {
    uint16_t sample;
    uint8_t dot;
    uint16_t scale;
    double value;
  };
  const Case cases[] = {
      {2500, 2, 1, 25.0},       {2500, 52, 1, 25.0},     {2500, 0, 1, 2500},      {0x00FF, 70, 1, 255},  // hex: as is
      {0xFFFF, 91, 10, -0.01},  {0xFFFF, 1, 10, 655.35}, {0x8000, 90, 1, -32768}, {0x7FFF, 90, 1, 32767},
      {0xFFFF, 200, 1, -1},  // every code from 90 up draws signed
      {100, 2, 0, 1.0},      // scale 0 draws as 1, never a division by zero
      {0xFFFE, 94, 0, -0.0002},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(CurveValue(c.sample, def(c.dot, c.scale)), c.value) << c.sample << " dot " << int(c.dot);
  }
  EXPECT_EQ(EffectiveScale(def(0, 0)), 1.0);
  EXPECT_EQ(EffectiveScale(def(0, 25)), 25.0);
}

TEST(Axes, XPointsRoundHalvesToEvenAndStayInsideTheRing) {
  const std::pair<int, int> cases[] = {
      {250, 250}, {245, 240},   {255, 260}, {650, 600}, {750, 800}, {500, 500}, {501, 500},
      {66, 70},   {7350, 7400}, {100, 100}, {4, 10},    {-20, 10},  {0, 10},    {1000000, kRingSamples}};
  for (auto [requested, n] : cases) EXPECT_EQ(XPointsFor(requested), n) << requested;
}

// Labels at round steps inside the range, in the channel's digits: an
// axis that does not start at 0 has them too.
TEST(Axes, YLabelsSitAtRoundStepsInsideTheRange) {
  struct Case {
    double min, max;
    int decimals;
    std::vector<const char*> texts;
  };
  const Case cases[] = {
      {0, 26.25, 2, {"0.00", "5.00", "10.00", "15.00", "20.00", "25.00"}},
      {23.75, 26.0, 2, {"24.00", "24.50", "25.00", "25.50", "26.00"}},
      {23.75, 24.5, 1, {"23.8", "23.9", "24.0", "24.1", "24.2", "24.3", "24.4", "24.5"}},
      {1.0, 9.99, 0, {"2", "4", "6", "8"}},
      {-5, 20, 0, {"-5", "0", "5", "10", "15", "20"}},
      {0, 20, 0, {"0.0", "2.5", "5.0", "7.5", "10.0", "12.5", "15.0", "17.5", "20.0"}},  // the step's own digit
      {-0.3, 0.3, 2, {"-0.30", "-0.20", "-0.10", "0.00", "0.10", "0.20", "0.30"}},
      {0, 600000, 0, {"0", "100000", "200000", "300000", "400000", "500000", "600000"}},
      {5, 5, 2, {}},
      {6, 2, 2, {}},
  };
  for (const Case& c : cases) {
    const std::vector<AxisLabel> labels = YAxisLabels(c.min, c.max, c.decimals);
    std::vector<QString> got, want;
    for (const AxisLabel& l : labels) {
      got.push_back(l.text);
      EXPECT_GE(l.position, c.min - 1e-9) << c.min << " .. " << c.max;
      EXPECT_LE(l.position, c.max + 1e-9) << c.min << " .. " << c.max;
      EXPECT_EQ(QString::number(l.position, 'f', 6).toDouble(), l.text.toDouble()) << l.text.toStdString();
    }
    for (const char* t : c.texts) want.push_back(QString::fromLatin1(t));
    EXPECT_EQ(got, want) << c.min << " .. " << c.max;
  }
}

TEST(Axes, YUnitsComeFromTheShownChannels) {
  TOsc_Rec hz = def(2, 1), amps = def(2, 1), volts = def(1, 10);
  hz.unit1 = QStringLiteral("Hz");
  amps.unit1 = QStringLiteral("A");
  volts.unit1 = QStringLiteral("V");
  const YAxisUnits one = YAxisUnitsOf({hz, hz});
  EXPECT_EQ(one.decimals, 2);
  EXPECT_EQ(one.title, QStringLiteral("Hz"));
  EXPECT_EQ(one.unit, QStringLiteral("Hz"));
  const YAxisUnits mixed = YAxisUnitsOf({volts, hz, amps});
  EXPECT_EQ(mixed.decimals, 1);
  EXPECT_EQ(mixed.title, QStringLiteral("V ÷10 / Hz / A"));
  EXPECT_EQ(mixed.unit, QString());  // a read-out names no unit that is not every channel's
  EXPECT_EQ(YAxisUnitsOf({}).title, QString());

  EXPECT_EQ(AxisValueText(25, one), QStringLiteral("25.00 Hz"));
  EXPECT_EQ(AxisValueText(-1.5, mixed), QStringLiteral("-1.5"));
  EXPECT_EQ(LevelCursorText(23.75, 25, one), QStringLiteral("Y1=23.75 Y2=25.00 △Y=1.25 Hz"));
}

// The axis follows the curves as the user left it: a recording's range
// widens to take in every point (a 25 Hz run-up on an axis of 1 .. 9.99),
// "※" fits the curves, a range the user set stays.
TEST(Axes, FollowCurves) {
  struct Case {
    const char* what;
    YFollow mode;
    ValueRange axis;
    std::optional<ValueRange> extent;
    ValueRange expected;
  };
  const Case cases[] = {
      {"run-up on the shipped range", YFollow::Grow, {1, 9.99}, ValueRange{0, 25}, {-1.25, 26.25}},
      {"inside: left alone", YFollow::Grow, {0, 30}, ValueRange{2, 25}, {0, 30}},
      {"above only", YFollow::Grow, {0, 20}, ValueRange{5, 25}, {0, 26}},
      {"fit", YFollow::Fit, {1, 9.99}, ValueRange{0, 25}, {-1.25, 26.25}},
      {"fit a flat curve", YFollow::Fit, {0, 1}, ValueRange{25, 25}, {23.75, 26.25}},
      {"fit a flat zero", YFollow::Fit, {0, 1}, ValueRange{0, 0}, {-0.5, 0.5}},
      {"fixed", YFollow::Fixed, {1, 9.99}, ValueRange{0, 25}, {1, 9.99}},
      {"no points", YFollow::Fit, {1, 9.99}, std::nullopt, {1, 9.99}},
  };
  for (const Case& c : cases) {
    const ValueRange r = FollowCurves(c.mode, c.axis, c.extent);
    EXPECT_DOUBLE_EQ(r.lo, c.expected.lo) << c.what;
    EXPECT_DOUBLE_EQ(r.hi, c.expected.hi) << c.what;
  }
}

TEST(Axes, YRangeLeavesAZeroEndAsItWas) {
  struct Case {
    double min, max;
    bool applied;
    double lo, hi;
  };
  const Case cases[] = {
      {1, 9.99, true, 1, 9.99}, {0, 12, true, -3, 12},  // "∧" and "∨" pass 0 as the minimum
      {-5, 0, true, -5, 20},    {4, 4, false, -3, 20}, {5, 2, false, -3, 20},
  };
  for (const Case& c : cases) {
    double lo = -3, hi = 20;
    EXPECT_EQ(ApplyYRange(c.min, c.max, lo, hi), c.applied) << c.min << " " << c.max;
    EXPECT_EQ(lo, c.lo) << c.min << " " << c.max;
    EXPECT_EQ(hi, c.hi) << c.min << " " << c.max;
  }
}

TEST(Axes, XLabelsSitAtStepsAndReadSeconds) {
  const std::vector<AxisLabel> labels = XAxisLabels(100, 30.0f);
  ASSERT_EQ(labels.size(), 10u);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(labels[k].position, 10.0 * (k + 1));
  EXPECT_EQ(labels[0].text, QStringLiteral("0.3s"));
  EXPECT_EQ(labels[9].text, QStringLiteral("3.0s"));
  EXPECT_EQ(XAxisLabels(250, 32.5f)[1].text, QStringLiteral("1.6s"));  // 50 x 32.5 ms
}

// Time 0 at the trigger: labels where the time is a whole number of steps
// from it, negative before it, across the shown points.
TEST(Axes, TriggerLabelsCountFromTheTrigger) {
  const struct {
    int n, offset;
    double firstAt;
    const char* firstText;
    size_t count;
  } cases[] = {
      {200, -40, 0, "-1.2s", 11},  // trigger at point 40: -40 .. 160 samples
      {100, 0, 0, "0.0s", 11},     // trigger at point 0
      {100, -15, 5, "-0.3s", 10},  // between two steps: the first label at point 5
      {100, 25, 5, "0.9s", 10},    // the trigger before the shown points
  };
  for (const auto& c : cases) {
    const std::vector<AxisLabel> labels = TriggerXAxisLabels(c.n, 30.0f, c.offset);
    ASSERT_EQ(labels.size(), c.count) << c.offset;
    EXPECT_EQ(labels.front().position, c.firstAt) << c.offset;
    EXPECT_EQ(labels.front().text, QString::fromLatin1(c.firstText)) << c.offset;
    for (const AxisLabel& l : labels) EXPECT_TRUE(l.position >= 0 && l.position <= c.n) << c.offset;
  }
  const std::vector<AxisLabel> around = TriggerXAxisLabels(200, 30.0f, -40);
  EXPECT_EQ(around[2].position, 40.0);
  EXPECT_EQ(around[2].text, QStringLiteral("0.0s"));
}

TEST(Zoom, RequestsAndLimits) {
  EXPECT_EQ(ZoomInRequest(100), std::nullopt);
  EXPECT_EQ(ZoomInRequest(110), 66);
  EXPECT_EQ(XPointsFor(*ZoomInRequest(110)), 70);
  EXPECT_EQ(XPointsFor(*ZoomInRequest(200)), 120);
  EXPECT_EQ(ZoomOutRequest(100), 150);
  EXPECT_EQ(ZoomOutRequest(4900), 7350);
  EXPECT_EQ(XPointsFor(*ZoomOutRequest(4900)), 7400);
  EXPECT_EQ(ZoomOutRequest(7400), std::nullopt);
  EXPECT_EQ(ZoomOutRequest(5000), std::nullopt);
  EXPECT_EQ(ZoomOutRequest(4999), 7499);  // 2499.5 rounds to the even 2500
}

TEST(Zoom, DisplayWindowFollowsTheNewestSamples) {
  struct Case {
    const char* what;
    bool wrapped;
    int w, s, n;
    RingState state;
    int newN;
    bool zoomOut;
    int ch1Points;
    int s2;
    RingState state2;
  };
  const Case cases[] = {
      {"out while scrolling", false, 1000, 900, 100, RingState::Full, 150, true, 100, 850, RingState::Growing},
      {"in while scrolling", false, 1000, 900, 200, RingState::Full, 120, false, 200, 880, RingState::Full},
      {"out, curve already long enough", false, 1000, 900, 100, RingState::Full, 150, true, 150, 850, RingState::Full},
      {"out past the newest sample", false, 120, 20, 100, RingState::Full, 150, true, 100, 0, RingState::Growing},
      {"out, wrapped, w > N", true, 1000, 900, 100, RingState::Wrapped, 150, true, 100, 850, RingState::Wrapped},
      // The window would run past the newest sample into the oldest: the
      // newest N are shown, and the ring keeps rewriting.
      {"out, wrapped, w < N", true, 50, 169950, 100, RingState::Wrapped, 150, true, 100, 169900, RingState::Wrapped},
      {"in, wrapped, w < N", true, 50, 169900, 150, RingState::Wrapped, 100, false, 150, 169900, RingState::Wrapped},
  };
  for (const Case& c : cases) {
    SampleRing ring = ringAt(c.wrapped, c.w, c.s, c.n);
    ring.state = c.state;
    ApplyZoom(ring, c.newN, c.zoomOut, c.ch1Points);
    EXPECT_EQ(ring.N, c.newN) << c.what;
    EXPECT_EQ(ring.s, c.s2) << c.what;
    EXPECT_EQ(ring.state, c.state2) << c.what;
  }
}

TEST(Move, StaysBetweenTheOldestAndTheNewestSample) {
  struct Case {
    const char* what;
    bool wrapped;
    int w, s;
    int left, right;  // s after "<" and after ">", N = 100, step 10
  };
  const Case cases[] = {
      {"middle", false, 1000, 500, 490, 510},
      {"at the start", false, 1000, 10, 0, 20},
      {"near the newest", false, 1000, 890, 880, 900},
      {"at the newest", false, 1000, 900, 890, 900},
      {"fewer samples than points", false, 50, 0, 0, 0},
      {"wrapped, older lap", true, 1000, 5000, 4990, 5010},
      {"wrapped, next to the oldest", true, 1000, 1005, 1000, 1015},
      {"wrapped, at the oldest", true, 1000, 1000, 1000, 1010},
      {"wrapped, across slot 0", true, 1000, 5, 169995, 15},
      {"wrapped, older lap reaches slot 0", true, 1000, 169995, 169985, 5},
      {"wrapped, newest lap", true, 1000, 500, 490, 510},
      {"wrapped, w below N", true, 50, 169945, 169935, 169950},
      // Where the moves used to cross the seam at w, splicing the newest
      // samples to the oldest, or left s at 170000:
      {"wrapped, at the newest", true, 1000, 900, 890, 900},
      {"wrapped, next to the newest", true, 1000, 895, 885, 900},
      {"wrapped, s equal to step", true, 1000, 10, 0, 20},
      {"wrapped, oldest just below slot 0", true, 169995, 2, 169995, 12},
  };
  for (const Case& c : cases) {
    const SampleRing ring = ringAt(c.wrapped, c.w, c.s, 100);
    EXPECT_EQ(MoveLeft(ring, 10), c.left) << c.what;
    EXPECT_EQ(MoveRight(ring, 10), c.right) << c.what;
  }
}

TEST(FillCurve, AppendFromSlotZeroRewriteFromS) {
  SampleRing ring;
  for (int i = 0; i < kRingSamples; ++i) ring.set(2, i, static_cast<uint16_t>(i % 50000));
  const TOsc_Rec d = def(1, 10);
  std::vector<double> y;

  ring.N = 100;
  ring.w = 40;
  FillCurve(ring, RefreshMode::Append, 2, d, y);
  ASSERT_EQ(y.size(), 40u);
  EXPECT_DOUBLE_EQ(y[39], 0.39);

  // Across the end of the ring after a wrap: N points, slot 169999 then 0.
  ring.wrappedOnce = true;
  ring.state = RingState::Wrapped;
  ring.w = 30;
  ASSERT_EQ(ring.planRefresh(), RefreshMode::Rewrite);
  FillCurve(ring, RefreshMode::Rewrite, 2, d, y);
  ASSERT_EQ(y.size(), 100u);
  EXPECT_DOUBLE_EQ(y[0], (169930 % 50000) / 100.0);
  EXPECT_DOUBLE_EQ(y[69], (169999 % 50000) / 100.0);
  EXPECT_DOUBLE_EQ(y[70], 0);
  EXPECT_DOUBLE_EQ(y[99], 0.29);

  // A file of fewer samples than points, moved: never past its last sample.
  ring.wrappedOnce = false;
  ring.w = 60;
  ring.s = MoveRight(ring, 10);
  FillCurve(ring, RefreshMode::Rewrite, 2, d, y);
  EXPECT_EQ(y.size(), 60u);
}

TEST(Cursor, TimeTextAndElapsedLabel) {
  EXPECT_EQ(CursorTimeText(33, 67, 100, 30.0f), QStringLiteral("△t=1020ms L1=3990ms L2=5010ms"));
  EXPECT_EQ(CursorTimeText(66, 34, 0, 32.5f), QStringLiteral("△t=-1040ms L1=2145ms L2=1105ms"));
  EXPECT_EQ(ElapsedText(12345), QStringLiteral("12.3s"));
  EXPECT_EQ(ElapsedText(0), QStringLiteral("0.0s"));
  // 151 points of 20.2 ms: rounded once, not to whole milliseconds first.
  EXPECT_EQ(ElapsedText(151 * 20.2), QStringLiteral("3.1s"));
}

TEST(Measure, DriveUnitTextRoundsHalfToEvenAndFormats) {
  struct Case {
    double curve;
    uint8_t dot;
    uint16_t scale;
    const char* text;
  };
  const Case cases[] = {
      {655.35, 1, 10, "6553.5"},  {-0.01, 91, 10, "-0.1"}, {12.34, 2, 1, "12.34"}, {2.5, 0, 1, "2"},
      {3.5, 0, 1, "4"},           {0.25, 0, 10, "2"},      {7, 0, 0, "7"},         {177.79, 2, 1, "-.-"},
      {1e12, 0, 1, "2147483647"},  // a cursor far up the axis
  };
  for (const Case& c : cases)
    EXPECT_EQ(DriveUnitText(c.curve, def(c.dot, c.scale)), QString::fromUtf8(c.text)) << c.curve;
}

// Curve values 0.1 0.5 0.3 0.9 0.2 of a definition with scale 10 and one
// decimal: in drive units 1.0 5.0 3.0 9.0 2.0.
class MeasureCursors : public ::testing::Test {
 protected:
  const std::vector<double> curve{0.1, 0.5, 0.3, 0.9, 0.2};
  const TOsc_Rec d = def(1, 10);
  using Cells = std::vector<QString>;
  static Cells cells(std::initializer_list<const char*> t) {
    Cells out;
    for (const char* s : t) out.push_back(QString::fromUtf8(s));
    return out;
  }
};

TEST_F(MeasureCursors, Vertical) {
  struct Case {
    int idx1, idx2;
    Cells expected;  // empty: nothing changes
  };
  const Case cases[] = {
      {1, 3, cells({"5.0", "9.0", "4.0", "9.0", "3.0", "5.7"})},  // statistics of 5 3 9
      {3, 1, cells({"9.0", "5.0", "-4.0", "0.0", "0.0", "0.0"})},
      {2, 2, cells({"3.0", "3.0", "0.0", "0.0", "0.0", "0.0"})},
      {0, 4, cells({"1.0", "2.0", "1.0", "9.0", "1.0", "4.0"})},
      {1, 5, cells({"5.0", "", "", "9.0", "1.0", "4.0"})},  // second beyond: the whole curve
      {5, 9, {}},
      {7, 2, {}},  // first cursor beyond the curve, second on it: nothing is read past the end
      {-1, 2, {}},
  };
  for (const Case& c : cases) {
    const std::optional<MeasureCells> m = VerticalMeasure(curve, d, c.idx1, c.idx2);
    if (c.expected.empty()) {
      EXPECT_FALSE(m) << c.idx1 << " " << c.idx2;
    } else {
      ASSERT_TRUE(m) << c.idx1 << " " << c.idx2;
      EXPECT_EQ(texts(*m), c.expected) << c.idx1 << " " << c.idx2;
    }
  }
  EXPECT_FALSE(VerticalMeasure({}, d, 0, 0));
}

TEST_F(MeasureCursors, Horizontal) {
  struct Case {
    double y1, y2;
    Cells expected;  // empty: nothing changes
  };
  const Case cases[] = {
      {0.6, 0.2, cells({"6.0", "2.0", "-4.0", "9.0", "1.0", "4.0"})},
      {0.6, 2, cells({"6.0", "20.0", "14.0", "9.0", "1.0", "4.0"})},  // y2 is not limited above
      {1, 0.2, cells({"", "2.0", "", "9.0", "1.0", "4.0"})},
      {0.6, 0.05, cells({"6.0", "", "", "9.0", "1.0", "4.0"})},
      {0.05, 0.2, {}},  // first cursor below the curve
      {1, 0.05, {}},
  };
  for (const Case& c : cases) {
    const std::optional<MeasureCells> m = HorizontalMeasure(curve, d, c.y1, c.y2);
    if (c.expected.empty()) {
      EXPECT_FALSE(m) << c.y1 << " " << c.y2;
    } else {
      ASSERT_TRUE(m) << c.y1 << " " << c.y2;
      EXPECT_EQ(texts(*m), c.expected) << c.y1 << " " << c.y2;
    }
  }
  EXPECT_FALSE(HorizontalMeasure({}, d, 1, 2));
}

// A slot the recorder had no value for is a gap in the curve, never the
// marker drawn as a value: the readings say "-.-" there and the statistics
// leave it out.
TEST(Gaps, ASlotWithoutAValueIsAGapLeftOutOfTheReadings) {
  const TOsc_Rec d = def(1, 10);
  EXPECT_TRUE(std::isnan(CurveValue(kNoSample, d)));
  EXPECT_DOUBLE_EQ(CurveValue(30, d), 0.3);

  const double gap = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> curve{0.1, gap, 0.3, gap};
  struct Case {
    int idx1, idx2;
    std::vector<const char*> cells;
  };
  const Case cases[] = {
      {0, 2, {"1.0", "3.0", "2.0", "3.0", "1.0", "2.0"}},  // the gap between is left out
      {1, 2, {"-.-", "3.0", "-.-", "3.0", "3.0", "3.0"}},  // a cursor in the gap reads no value
      {1, 3, {"-.-", "-.-", "-.-", "3.0", "3.0", "3.0"}},
  };
  for (const Case& c : cases) {
    const std::optional<MeasureCells> m = VerticalMeasure(curve, d, c.idx1, c.idx2);
    ASSERT_TRUE(m) << c.idx1 << " " << c.idx2;
    std::vector<QString> want;
    for (const char* t : c.cells) want.push_back(QString::fromUtf8(t));
    EXPECT_EQ(texts(*m), want) << c.idx1 << " " << c.idx2;
  }
  // Nothing but gaps: no statistics, and the horizontal cursors read nothing.
  const std::vector<double> empty{gap, gap};
  const std::optional<MeasureCells> m = VerticalMeasure(empty, d, 0, 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(texts(*m), std::vector<QString>(6, QStringLiteral("-.-")));
  EXPECT_FALSE(HorizontalMeasure(empty, d, 0.1, 0.2));
}
