// The viewing rules of the oscilloscope, apart from the chart: how many
// points are shown and where the axis labels sit, zoom and move over the
// ring, where the cursors fall, and the measurements between them in the
// drive's units. Pure functions of the ring, the curves' values and the
// channel definitions.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "scope/ChannelDefs.h"
#include "scope/SampleRing.h"

namespace kelvara {

// N for a requested number of points: tens up to 500, hundreds above
// (halves to even): 245 -> 240, 255 -> 260, 650 -> 600, 750 -> 800.
int XPointsFor(int requested);

// One axis label.
struct AxisLabel {
  double position = 0;
  QString text;
};
// Ten labels at 0, d, ... 9d, d = (max - min) / 10, reading position x 100
// with one decimal ("89.9").
std::vector<AxisLabel> YAxisLabels(double min, double max);
// Ten labels at k x step (k = 1 .. 10), step = N div 10, reading the time
// of the point with one decimal and "s".
std::vector<AxisLabel> XAxisLabels(int n, float intervalMs);

// The points the zoom buttons ask for; none at their limits
// ("⊕": N <= 100; "⊙": N >= 5000).
std::optional<int> ZoomInRequest(int n);
std::optional<int> ZoomOutRequest(int n);

// New s after "<" and ">" (step = N div 10), wrapped ring or not.
int MoveLeft(const SampleRing& ring, int step);
int MoveRight(const SampleRing& ring, int step);

// The cursor read-out: "△t=%.0fms L1=%.0fms L2=%.0fms".
QString CursorTimeText(int idx1, int idx2, int base, float intervalMs);

// Columns 2..7 of one channel's measurement row; nullopt for a column
// means "leave the cell as it is", an empty text means "empty the cell".
struct MeasureCells {
  std::array<std::optional<QString>, 6> cells;  // grid columns 2 .. 7
};
// A value of the curve back in drive units: curve value x scale, rounded
// half to even, shown with the definition's format code.
QString DriveUnitText(double curveValue, const TOsc_Rec& def);
// Vertical cursors at point indexes idx1, idx2 over the curve's values;
// nullopt when nothing changes (idx1 beyond the curve).
std::optional<MeasureCells> VerticalMeasure(const std::vector<double>& curve, const TOsc_Rec& def, int idx1,
                                            int idx2);
// Horizontal cursors at left-axis values y1, y2; nullopt when nothing
// changes for this channel.
std::optional<MeasureCells> HorizontalMeasure(const std::vector<double>& curve, const TOsc_Rec& def, double y1,
                                              double y2);

}  // namespace kelvara
