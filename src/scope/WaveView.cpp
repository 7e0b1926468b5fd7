#include "scope/WaveView.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// A value in drive units (curve value x scale), rounded and shown by the
// format code.
QString unitText(double driveValue, uint8_t dot) {
  // A gap in the curve reads as no value.
  if (std::isnan(driveValue)) return FormatValue(kNoValue, dot);
  // Horizontal cursors may sit anywhere on the axis: keep the rounding
  // inside what FormatValue takes.
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  const double v = std::clamp(driveValue, lo, hi);
  return FormatValue(static_cast<int32_t>(RoundHalfEven(v)), dot);
}

struct Stats {
  double max = 0, min = 0, mean = 0;
};

// Statistics of y[from .. to], both inclusive and on the curve.
// The statistics of the values in from..to, gaps (NaN) left out; all NaN
// when the span holds nothing but gaps.
Stats statsOf(const std::vector<double>& y, std::size_t from, std::size_t to) {
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  Stats st{none, none, none};
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = from; i <= to; ++i) {
    if (std::isnan(y[i])) continue;
    st.max = count == 0 ? y[i] : std::max(st.max, y[i]);
    st.min = count == 0 ? y[i] : std::min(st.min, y[i]);
    sum += y[i];
    ++count;
  }
  if (count > 0) st.mean = sum / static_cast<double>(count);
  return st;
}

void setStats(MeasureCells& m, const Stats& st, const TOsc_Rec& def) {
  const double scale = CurveDivisor(def);
  m.cells[3] = unitText(st.max * scale, def.dot);
  m.cells[4] = unitText(st.min * scale, def.dot);
  m.cells[5] = unitText(st.mean * scale, def.dot);
}

// Window positions of a wrapped ring counted from the oldest lap: slot w is
// the oldest sample, w + 170000 - 1 the newest.
int extendedStart(const SampleRing& ring) {
  return ring.s < ring.w ? ring.s + kRingSamples : ring.s;
}

}  // namespace

int XPointsFor(int requested) {
  const int64_t n = requested <= 500 ? 10 * RoundHalfEven(requested / 10.0) : 100 * RoundHalfEven(requested / 100.0);
  return static_cast<int>(std::clamp<int64_t>(n, 10, kRingSamples));
}

bool ApplyYRange(double min, double max, double& axisMin, double& axisMax) {
  if (min >= max) return false;
  if (max != 0) axisMax = max;
  if (min != 0) axisMin = min;
  return true;
}

namespace {

// Digits after the point that show `step` exactly (0.25 -> 2), at most 8.
int digitsOf(double step) {
  for (int d = 0; d < 8; ++d) {
    const double scaled = step * std::pow(10.0, d);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) return d;
  }
  return 8;
}

}  // namespace

std::vector<AxisLabel> YAxisLabels(double min, double max, int decimals) {
  std::vector<AxisLabel> labels;
  if (!(min < max) || !std::isfinite(min) || !std::isfinite(max)) return labels;
  constexpr int kAbout = 8;
  const double raw = (max - min) / kAbout;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * magnitude;
  for (const double m : {1.0, 2.0, 2.5, 5.0}) {
    if (m * magnitude >= raw) {
      step = m * magnitude;
      break;
    }
  }
  const int digits = std::max(decimals, digitsOf(step));
  const double first = std::ceil(min / step - 1e-9);
  for (int k = 0; k <= 4 * kAbout; ++k) {
    double at = (first + k) * step;
    if (at > max + step * 1e-9) break;
    if (std::abs(at) < step * 1e-9) at = 0;  // no "-0.00"
    labels.push_back({at, QString::number(at, 'f', digits)});
  }
  return labels;
}

YAxisUnits YAxisUnitsOf(const std::vector<TOsc_Rec>& shown) {
  YAxisUnits u;
  if (shown.empty()) return u;
  u.decimals = FormatDecimals(shown.front().dot);
  QStringList titles;
  bool oneUnit = true;
  for (const TOsc_Rec& d : shown) {
    QString t = d.unit1;
    if (EffectiveScale(d) != 1) t += QStringLiteral(" ÷%1").arg(EffectiveScale(d));
    if (!t.isEmpty() && !titles.contains(t)) titles << t;
    oneUnit = oneUnit && d.unit1 == shown.front().unit1 && EffectiveScale(d) == 1;
  }
  u.title = titles.join(QStringLiteral(" / "));
  if (oneUnit) u.unit = shown.front().unit1;
  return u;
}

ValueRange FollowCurves(YFollow mode, ValueRange axis, const std::optional<ValueRange>& extent) {
  if (mode == YFollow::Fixed || !extent || !std::isfinite(extent->lo) || !std::isfinite(extent->hi)) return axis;
  const double size = extent->hi - extent->lo;
  // A flat curve still gets an axis around it.
  const double margin = size > 0 ? size * 0.05 : std::max(std::abs(extent->lo) * 0.05, 0.5);
  if (mode == YFollow::Fit) return {extent->lo - margin, extent->hi + margin};
  ValueRange r = axis;
  if (extent->lo < axis.lo) r.lo = extent->lo - margin;
  if (extent->hi > axis.hi) r.hi = extent->hi + margin;
  return r;
}

QString AxisValueText(double v, const YAxisUnits& units) {
  const QString number = QString::number(v, 'f', units.decimals);
  return units.unit.isEmpty() ? number : number + QLatin1Char(' ') + units.unit;
}

QString LevelCursorText(double y1, double y2, const YAxisUnits& units) {
  const int d = units.decimals;
  QString text = QStringLiteral("Y1=%1 Y2=%2 △Y=%3")
                     .arg(QString::number(y1, 'f', d), QString::number(y2, 'f', d), QString::number(y2 - y1, 'f', d));
  return units.unit.isEmpty() ? text : text + QLatin1Char(' ') + units.unit;
}

std::vector<AxisLabel> XAxisLabels(int n, float intervalMs) {
  const int step = n / 10;
  std::vector<AxisLabel> labels;
  for (int k = 1; k <= 10; ++k)
    labels.push_back(
        {static_cast<double>(k * step), QString::asprintf("%0.1fs", k * step * double(intervalMs) / 1000)});
  return labels;
}

std::vector<AxisLabel> TriggerXAxisLabels(int n, float intervalMs, int offset) {
  const int step = std::max(1, n / 10);
  // The first k with k x step - offset at or after point 0.
  const int first = static_cast<int>(std::ceil(static_cast<double>(offset) / step));
  std::vector<AxisLabel> labels;
  for (int k = first; k * step - offset <= n; ++k)
    labels.push_back(
        {static_cast<double>(k * step - offset), QString::asprintf("%0.1fs", k * step * double(intervalMs) / 1000)});
  return labels;
}

std::optional<int> ZoomInRequest(int n) {
  if (n <= 100) return std::nullopt;
  return std::max<int>(static_cast<int>(n - RoundHalfEven(n * 0.4)), 20);
}

std::optional<int> ZoomOutRequest(int n) {
  if (n >= 5000) return std::nullopt;
  return static_cast<int>(n + RoundHalfEven(n * 0.5));
}

void ApplyZoom(SampleRing& ring, int n, bool zoomOut, int ch1Points) {
  ring.N = n;
  if (ring.w > ring.N) ring.s = ring.w - ring.N;
  if (!ring.wrappedOnce) {
    if (ring.s + ring.N > ring.w) ring.s = std::max(0, ring.w - ring.N);
    // The curves must gain points: the next refresh tick appends again.
    if (zoomOut && ch1Points < ring.N) ring.state = RingState::Growing;
  } else if (extendedStart(ring) + ring.N > ring.w + kRingSamples) {
    // Growing again would append the ring's slots from 0 on, which after
    // a wrap are not the samples next to the shown ones; the rewrite gives
    // the newest N instead.
    ring.s = (ring.w + kRingSamples - ring.N) % kRingSamples;
  }
}

int MoveLeft(const SampleRing& ring, int step) {
  if (!ring.wrappedOnce) return step < ring.s ? ring.s - step : 0;
  return std::max(extendedStart(ring) - step, ring.w) % kRingSamples;
}

int MoveRight(const SampleRing& ring, int step) {
  if (!ring.wrappedOnce) {
    if (ring.w < ring.N) return 0;
    if (ring.w - ring.N - step > ring.s) return ring.s + step;
    return ring.w - ring.N;
  }
  return std::min(extendedStart(ring) + step, ring.w + kRingSamples - ring.N) % kRingSamples;
}

void FillCurve(const SampleRing& ring, RefreshMode mode, int channel, const TOsc_Rec& def, std::vector<double>& y) {
  const int n = std::clamp(ring.N, 0, kRingSamples);
  if (mode == RefreshMode::Append) {
    y.resize(static_cast<std::size_t>(std::clamp(std::min(ring.w, n), 0, kRingSamples)));
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = CurveValue(ring.at(channel, static_cast<int>(i)), def);
    return;
  }
  const int count = ring.wrappedOnce ? n : std::clamp(ring.w - ring.s, 0, n);
  y.resize(static_cast<std::size_t>(count));
  for (int p = 0; p < count; ++p)
    y[static_cast<std::size_t>(p)] = CurveValue(ring.at(channel, ring.slotOfPoint(p)), def);
}

QString ElapsedText(double elapsedMs) {
  return QString::asprintf("%.1fs", elapsedMs / 1000);
}

QString CursorTimeText(int idx1, int idx2, int base, float intervalMs) {
  const double iv = intervalMs;
  return QString::asprintf("△t=%.0fms L1=%.0fms L2=%.0fms", (idx2 - idx1) * iv, (double(idx1) + base) * iv,
                           (double(idx2) + base) * iv);
}

QString DriveUnitText(double curveValue, const TOsc_Rec& def) {
  return unitText(curveValue * CurveDivisor(def), def.dot);
}

std::optional<MeasureCells> VerticalMeasure(const std::vector<double>& curve, const TOsc_Rec& def, int idx1, int idx2) {
  const auto n = static_cast<int64_t>(curve.size());
  // A first cursor beyond the curve (also one dragged past the second, whose
  // index is then the smaller) gives nothing to read.
  if (idx1 < 0 || idx1 >= n) return std::nullopt;
  const auto i1 = static_cast<std::size_t>(idx1);
  const double scale = CurveDivisor(def);
  MeasureCells m;
  m.cells[0] = unitText(curve[i1] * scale, def.dot);
  if (idx2 >= 0 && idx2 < n) {
    const auto i2 = static_cast<std::size_t>(idx2);
    m.cells[1] = unitText(curve[i2] * scale, def.dot);
    m.cells[2] = unitText((curve[i2] - curve[i1]) * scale, def.dot);
    setStats(m, idx2 > idx1 ? statsOf(curve, i1, i2) : Stats{}, def);
  } else {
    m.cells[1] = QString();
    m.cells[2] = QString();
    setStats(m, statsOf(curve, 0, curve.size() - 1), def);
  }
  return m;
}

std::optional<MeasureCells> HorizontalMeasure(const std::vector<double>& curve, const TOsc_Rec& def, double y1,
                                              double y2) {
  if (curve.empty()) return std::nullopt;
  const Stats st = statsOf(curve, 0, curve.size() - 1);
  if (std::isnan(st.min) || y1 < st.min) return std::nullopt;
  const bool first = y1 <= st.max;  // y1 >= min holds here
  const bool second = y2 >= st.min;
  if (!first && !second) return std::nullopt;
  const double scale = CurveDivisor(def);
  MeasureCells m;
  m.cells[0] = first ? unitText(y1 * scale, def.dot) : QString();
  m.cells[1] = second ? unitText(y2 * scale, def.dot) : QString();
  m.cells[2] = first && second ? unitText((y2 - y1) * scale, def.dot) : QString();
  setStats(m, st, def);
  return m;
}

}  // namespace kelvara
