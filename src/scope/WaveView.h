// The viewing rules of the oscilloscope, apart from the chart: how many
// points are shown and where the axis labels sit, zoom and move over the
// ring, where the cursors fall, and the measurements between them in the
// drive's units. Pure functions of the ring, the curves' values and the
// channel definitions.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scope/ChannelDefs.h"
#include "scope/SampleRing.h"

namespace kelvara {

// N for a requested number of points: tens up to 500, hundreds above
// (halves to even): 245 -> 240, 255 -> 260, 650 -> 600, 750 -> 800. Kept
// within 10 .. 170000, so that a hand-edited MaxX cannot make a window
// wider than the ring (or empty).
int XPointsFor(int requested);

// One axis label.
struct AxisLabel {
  double position = 0;
  QString text;
};
// The left axis' limits after "Y range(min, max)": false and nothing
// changed when min >= max; else the maximum becomes `max` unless it is 0
// and the minimum `min` unless it is 0 (a 0 leaves that end as it was).
bool ApplyYRange(double min, double max, double& axisMin, double& axisMax);

// The left axis reads curve values, which are the drive's values (divided
// by a channel's scale): 25.00 reads 25.00. Its labels sit at round steps
// (1, 2, 2.5 or 5 times a power of ten), about eight of them from the first
// step at or above min up to max, each with `decimals` digits after the
// point, or more where the step needs them (steps of 0.25 show two). None
// when min >= max.
std::vector<AxisLabel> YAxisLabels(double min, double max, int decimals);

// What the left axis needs of the shown channels: the digits of the first
// one's format code, its title (the channels' units, "Hz / A"; a channel
// drawn with a scale reads "A ÷10") and the one unit the read-outs add when
// every shown channel has it (else none).
struct YAxisUnits {
  int decimals = 0;
  QString title;
  QString unit;
};
YAxisUnits YAxisUnitsOf(const std::vector<TOsc_Rec>& shown);

// How the left axis follows the curves.
enum class YFollow {
  Fixed,  // the user's range ("∧", "∨", a rectangle zoom): left as it is
  Grow,   // while recording: widened to take in every point, never narrowed
  Fit,    // "※": the curves' extent, with a margin
};
struct ValueRange {
  double lo = 0;
  double hi = 0;
};
// The axis range for the shown curves' extent (none: no points).
ValueRange FollowCurves(YFollow mode, ValueRange axis, const std::optional<ValueRange>& extent);

// A value of the left axis as the read-outs show it: "25.00 Hz".
QString AxisValueText(double v, const YAxisUnits& units);
// The horizontal cursors' read-out: "Y1=23.75 Y2=25.00 △Y=1.25 Hz".
QString LevelCursorText(double y1, double y2, const YAxisUnits& units);
// Ten labels at k x step (k = 1 .. 10), step = N div 10, reading the time
// of the point with one decimal and "s".
std::vector<AxisLabel> XAxisLabels(int n, float intervalMs);
// The same for a capture: time 0 at the trigger sample, which display
// point 0 is `offset` samples after (negative: before). The labels sit
// where the time is a whole number of steps from the trigger, negative
// before it ("-0.4s", "0.0s", "0.4s", ...), across 0 .. N.
std::vector<AxisLabel> TriggerXAxisLabels(int n, float intervalMs, int offset);

// The points the zoom buttons ask for (pass them through XPointsFor); none
// at their limits ("⊕": N <= 100; "⊙": N >= 5000). "⊕" asks for at least 20.
std::optional<int> ZoomInRequest(int n);
std::optional<int> ZoomOutRequest(int n);
// The display window after a zoom to `n` points (from XPointsFor): N = n;
// s = w - N when w > N. A window that would then reach past the newest
// sample starts at 0 (ring not wrapped) or at the newest N samples (wrapped).
// A zoom-out whose CH1 curve holds fewer than N points (`ch1Points`) grows
// the curves again (state Growing) while the ring has not wrapped; a wrapped
// ring keeps rewriting, now with N points.
void ApplyZoom(SampleRing& ring, int n, bool zoomOut, int ch1Points);

// New s after "<" and ">" (step = N div 10), wrapped ring or not. Before
// the ring has wrapped the window stays within slots 0 .. w-1; after, it
// stays between the oldest sample (slot w) and the newest, never across the
// seam at w where the newest samples meet the oldest.
int MoveLeft(const SampleRing& ring, int step);
int MoveRight(const SampleRing& ring, int step);

// The values of `channel`'s curve after a refresh tick or a move, to be set
// whole (x = 0, 1, 2, ...): Append: slots 0 .. min(w, N) - 1; Rewrite: N
// points from slot s, wrapping after 169999 (before the ring has wrapped,
// no further than the newest sample). Reuses `y`'s storage.
void FillCurve(const SampleRing& ring, RefreshMode mode, int channel, const TOsc_Rec& def, std::vector<double>& y);

// The elapsed-time label: "%.1fs" of the milliseconds, rounded once (a
// file's 3050.2 ms is "3.1s", never first 3050 ms and then "3.0s").
QString ElapsedText(double elapsedMs);

// The cursor read-out: "△t=%.0fms L1=%.0fms L2=%.0fms" of
// (idx2 - idx1), (idx1 + base) and (idx2 + base) times the interval, base
// from SampleRing::cursorBase(). The window shows it only when the interval
// is above 0.1 ms.
QString CursorTimeText(int idx1, int idx2, int base, float intervalMs);

// Columns 2..7 of one channel's measurement row; nullopt for a column
// means "leave the cell as it is", an empty text means "empty the cell".
struct MeasureCells {
  std::array<std::optional<QString>, 6> cells;  // grid columns 2 .. 7
};
// A value of the curve back in drive units: the raw value (curve value x
// CurveDivisor) rounded half to even, shown with the definition's format
// code.
QString DriveUnitText(double curveValue, const TOsc_Rec& def);
// Vertical cursors at point indexes idx1, idx2 over the curve's values;
// nullopt when nothing changes (idx1 beyond the curve or negative). With
// idx2 on the curve: both values, their difference and the statistics of
// idx1 .. idx2 (all 0 when idx2 <= idx1); else columns 3 and 4 empty and
// the statistics of the whole curve.
std::optional<MeasureCells> VerticalMeasure(const std::vector<double>& curve, const TOsc_Rec& def, int idx1, int idx2);
// Horizontal cursors at left-axis values y1, y2; nullopt when nothing
// changes for this channel (y1 below the curve's minimum, or neither cursor
// on the curve's range, or an empty curve).
std::optional<MeasureCells> HorizontalMeasure(const std::vector<double>& curve, const TOsc_Rec& def, double y1,
                                              double y2);

}  // namespace kelvara
