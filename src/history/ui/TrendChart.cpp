/*
 * Draws the trend on a QCustomPlot and turns mouse input into requests. `draw` lays each series
 * out as a line of means with NaN breaks at its gaps, plus, for aggregates, min-max error bars on
 * the background layer; event marks go on a hidden 0..1 axis, and fault and no-answer lines are
 * items. `setRange` sets the x axis and the bar widths and replots everything, while `setCursor`
 * repaints only the buffered cursor layer. Dragging a cursor, panning and wheeling are reported
 * through `onCursorMoved`, `onPan` and `onZoom`, and the chart leaves its own range unchanged
 * until `setRange` is called again.
 */
#include "history/ui/TrendChart.h"

#include <qcustomplot.h>

#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "link/Texts.h"

namespace kelvara {

namespace {

const QColor kMaroon(128, 0, 0);
const QColor kCursorColours[2] = {QColor(230, 110, 0), QColor(140, 0, 200)};
// Where the event marks sit: a little above the bottom of the plot.
constexpr double kMarkHeight = 0.04;
// Fault lines across the plot: beyond this many only the marks show.
constexpr size_t kMostFaultLines = 200;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Axis keys are seconds since the epoch, as QCPAxisTickerDateTime expects; 1500 ms becomes 1.5.
double keyOf(int64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}

// Picks the entry of `marks` (and of the constructor's mark styles, in the same order) for an
// event kind; a value outside the enum falls back to the Journal graph.
int kindIndex(HistoryEventKind k) {
  switch (k) {
    case HistoryEventKind::Fault: return 0;
    case HistoryEventKind::FaultCleared: return 1;
    case HistoryEventKind::State: return 2;
    case HistoryEventKind::Journal: return 3;
    case HistoryEventKind::NoComm: return 4;
    case HistoryEventKind::CommBack: return 5;
  }
  return 3;
}

}  // namespace

// Eight colours repeat by index, so series 8 gets the colour of series 0.
QColor TrendChart::colour(int n) {
  static const QColor colours[] = {QColor(0, 0, 0),     QColor(220, 0, 0),   QColor(0, 128, 0),   QColor(28, 28, 204),
                                   QColor(200, 120, 0), QColor(0, 150, 160), QColor(160, 0, 160), QColor(110, 110, 40)};
  return colours[static_cast<size_t>(n) % std::size(colours)];
}

TrendChart::TrendChart(QWidget* parent, bool english) : QObject(parent), FEnglish(english) {
  Chart = new QCustomPlot(parent);
  // QCustomPlot's own drag and zoom stay off; press, move, release and wheel below handle the
  // mouse instead.
  Chart->setInteractions(QCP::Interactions());
  Chart->setBackground(parent->palette().color(QPalette::Window));
  Chart->axisRect()->setBackground(Qt::white);
  Chart->yAxis2->setVisible(false);
  for (QCPAxis* a : {Chart->xAxis, Chart->yAxis, Chart->yAxis2}) {
    a->setBasePen(QPen(kMaroon));
    a->setTickPen(QPen(kMaroon));
    a->setSubTickPen(QPen(kMaroon));
    a->setTickLabelColor(kMaroon);
    a->setLabelColor(kMaroon);
  }
  QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
  ticker->setDateTimeSpec(Qt::LocalTime);
  Chart->xAxis->setTicker(ticker);
  Chart->legend->setVisible(false);
  Chart->legend->setBrush(QColor(255, 255, 255, 210));
  Chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

  // A hidden axis fixed at 0..1 puts every event mark at kMarkHeight, 4% of the plot's height,
  // whatever the value axes show.
  FMarkAxis = Chart->axisRect()->addAxis(QCPAxis::atRight);
  FMarkAxis->setVisible(false);
  FMarkAxis->setRange(0, 1);
  const struct {
    QCPScatterStyle::ScatterShape shape;
    QColor colour;
  } markStyles[6] = {
      {QCPScatterStyle::ssTriangle, QColor(220, 0, 0)},  {QCPScatterStyle::ssTriangle, QColor(0, 150, 0)},
      {QCPScatterStyle::ssDiamond, QColor(30, 60, 220)}, {QCPScatterStyle::ssSquare, QColor(110, 110, 110)},
      {QCPScatterStyle::ssCross, QColor(60, 60, 60)},    {QCPScatterStyle::ssCircle, QColor(0, 150, 0)}};
  // One scatter graph per event kind, drawn without lines; `markStyles[k]` must match `kindIndex`,
  // which gives Fault 0 through CommBack 5.
  for (size_t k = 0; k < marks.size(); ++k) {
    QCPGraph* g = Chart->addGraph(Chart->xAxis, FMarkAxis);
    g->setLineStyle(QCPGraph::lsNone);
    g->setScatterStyle(QCPScatterStyle(markStyles[k].shape, markStyles[k].colour, markStyles[k].colour, 9));
    g->removeFromLegend();
    marks[k] = g;
  }

  // The cursors have a buffer of their own: dragging one repaints only it.
  Chart->addLayer(QStringLiteral("cursors"), Chart->layer(QStringLiteral("main")), QCustomPlot::limAbove);
  Chart->layer(QStringLiteral("cursors"))->setMode(QCPLayer::lmBuffered);
  for (size_t i = 0; i < 2; ++i) {
    auto* line = new QCPItemStraightLine(Chart);
    line->setLayer(QStringLiteral("cursors"));
    line->setPen(QPen(kCursorColours[i], 1));
    line->setSelectable(false);
    // In axis-rect ratio, y 0 is the top of the plot and 1 the bottom, so the tag hangs from the
    // top of its line.
    line->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
    line->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
    FCursorLines[i] = line;
    auto* tag = new QCPItemText(Chart);
    tag->setLayer(QStringLiteral("cursors"));
    tag->setText(QString::number(i + 1));
    tag->setColor(Qt::white);
    tag->setBrush(kCursorColours[i]);
    tag->setPadding(QMargins(3, 0, 3, 0));
    tag->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
    tag->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    tag->setSelectable(false);
    FCursorTags[i] = tag;
  }

  connect(Chart, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { press(e); });
  connect(Chart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { move(e); });
  connect(Chart, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) { release(); });
  connect(Chart, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* e) { wheel(e); });
}

// Drops the series graphs, their bands and the fault lines, but keeps the mark graphs and the
// cursors; each band is removed before the line it was hung on.
void TrendChart::removeSeries() {
  for (const Drawn& d : drawn) {
    if (d.band) Chart->removePlottable(d.band);
    Chart->removeGraph(d.line);
  }
  drawn.clear();
  for (QCPItemStraightLine* l : FFaultLines) Chart->removeItem(l);
  FFaultLines.clear();
}

// The cursors keep their times, and the value axis gets the same 0..10 that `fitValueAxis` uses
// when nothing is drawn.
void TrendChart::clear(const TrendRange& range) {
  removeSeries();
  for (QCPGraph* g : marks) g->data()->clear();
  FEvents.clear();
  Chart->yAxis2->setVisible(false);
  Chart->yAxis->setLabel(QString());
  Chart->yAxis->setRange(0, 10);
  Chart->legend->setVisible(false);
  setRange(range);
}

void TrendChart::draw(const std::vector<TrendSeriesData>& series, const std::vector<HistoryEvent>& events,
                      const TrendRange& range) {
  removeSeries();
  // The first series' unit reads on the left axis, every other on the right.
  const QString leftUnit = series.empty() ? QString() : series.front().series.unit;
  QStringList rightUnits;
  for (size_t i = 0; i < series.size(); ++i) {
    const TrendSeriesData& d = series[i];
    // Series that share the first series' unit go left and all others go right; units Hz, A, Hz, V
    // give a left axis "Hz" and a right axis labelled "A, V".
    QCPAxis* axis = d.series.unit == leftUnit ? Chart->yAxis : Chart->yAxis2;
    if (axis == Chart->yAxis2 && !rightUnits.contains(d.series.unit)) rightUnits << d.series.unit;
    // An aggregate stands at the middle of its step.
    const double offset = d.stepMs > 0 ? static_cast<double>(d.stepMs) / 2000.0 : 0.0;
    const std::vector<size_t> gaps = TrendGapStarts(d.points, d.stepMs);
    QVector<double> keys, means, lows, highs;
    // Every gap adds one NaN point, so this reserves room for the points plus the gaps.
    const auto room = static_cast<qsizetype>(d.points.size()) + static_cast<qsizetype>(gaps.size());
    keys.reserve(room);
    means.reserve(room);
    lows.reserve(room);
    highs.reserve(room);
    size_t nextGap = 0;
    for (size_t j = 0; j < d.points.size(); ++j) {
      const HistoryPoint& p = d.points[j];
      // Gap indices come oldest first and are never 0, so `j - 1` is a valid point here.
      if (nextGap < gaps.size() && gaps[nextGap] == j) {
        // A point of no value between the two breaks the line and the band.
        keys << (keyOf(d.points[j - 1].ms) + keyOf(p.ms)) / 2 + offset;
        means << kNaN;
        lows << kNaN;
        highs << kNaN;
        ++nextGap;
      }
      keys << keyOf(p.ms) + offset;
      means << p.mean;
      lows << p.min;
      highs << p.max;
    }
    const QColor c = colour(static_cast<int>(i));
    Drawn out;
    out.line = Chart->addGraph(Chart->xAxis, axis);
    out.line->setPen(QPen(c, 1));
    out.line->setName(TrendSeriesLabel(d.series, FEnglish) +
                      (d.series.unit.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(d.series.unit)));
    out.line->setAdaptiveSampling(true);
    // Few points are shown as dots too: a lone step between gaps has no line.
    if (static_cast<int>(d.points.size()) * 8 <= std::max(plotWidth(), 100))
      out.line->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, c, c, 4));
    // The keys rise because the points are oldest first and each NaN key lies between its two
    // neighbours, which is why the data can be passed as already sorted.
    out.line->setData(keys, means, true);
    if (d.stepMs > 0) {
      // The band: a bar from min to max for each step, as wide as the step.
      // Bars, not a filled outline: the outline of a swinging value crosses
      // itself at every step, and filling that takes a week's replot from
      // milliseconds to a good part of a second.
      out.band = new QCPErrorBars(Chart->xAxis, axis);
      out.band->setDataPlottable(out.line);
      out.band->setErrorType(QCPErrorBars::etValueError);
      out.band->setWhiskerWidth(0);
      out.band->setSymbolGap(0);
      QVector<double> below, above;
      below.reserve(room);
      above.reserve(room);
      for (qsizetype j = 0; j < keys.size(); ++j) {
        // The error bars are measured from the mean: mean 50 with min 49.5 and max 50.2 gives 0.5
        // below and 0.2 above. A NaN row gives NaN and draws no bar.
        below << means[j] - lows[j];
        above << highs[j] - means[j];
      }
      out.band->setData(below, above);
      out.band->removeFromLegend();
      out.band->setAntialiased(false);
      // On the background layer the bars sit under the lines of every series.
      out.band->setLayer(QStringLiteral("background"));
      out.stepMs = d.stepMs;
      // Light and opaque: the bars overlap where steps are narrower than a
      // pixel, which would darken a see-through colour.
      out.colour = QColor::fromRgbF(1 - (1 - c.redF()) * 0.22, 1 - (1 - c.greenF()) * 0.22, 1 - (1 - c.blueF()) * 0.22);
    }
    drawn.push_back(out);
  }
  Chart->legend->setVisible(!drawn.empty());
  Chart->yAxis->setLabel(leftUnit);
  Chart->yAxis2->setLabel(rightUnits.join(QStringLiteral(", ")));
  Chart->yAxis2->setVisible(!rightUnits.isEmpty());
  // The fit has to run after every series is in `drawn`, since it reads the value ranges of the
  // lines and bands on each axis.
  fitValueAxis(Chart->yAxis);
  if (!rightUnits.isEmpty()) fitValueAxis(Chart->yAxis2);

  FEvents = events;
  std::array<QVector<double>, 6> at;
  std::array<QVector<double>, 6> height;
  for (const HistoryEvent& e : events) {
    const auto k = static_cast<size_t>(kindIndex(e.kind));
    at[k] << keyOf(e.ms);
    height[k] << kMarkHeight;
    // A fault, and the moment a drive stopped answering, are lines across
    // the plot: what follows the latter is no reading of it.
    const bool silent = e.kind == HistoryEventKind::NoComm;
    // Beyond kMostFaultLines lines, later faults and no-answer events still get their marks, only
    // without a line across the plot.
    if ((e.kind == HistoryEventKind::Fault || silent) && FFaultLines.size() < kMostFaultLines) {
      auto* line = new QCPItemStraightLine(Chart);
      line->setLayer(QStringLiteral("background"));
      line->setPen(silent ? QPen(QColor(60, 60, 60, 110), 1, Qt::DotLine)
                          : QPen(QColor(220, 0, 0, 110), 1, Qt::DashLine));
      line->setSelectable(false);
      line->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
      line->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
      line->point1->setCoords(keyOf(e.ms), 0);
      line->point2->setCoords(keyOf(e.ms), 1);
      FFaultLines.push_back(line);
    }
  }
  // Each kind's times go to its own graph, all at the same mark height.
  for (size_t k = 0; k < marks.size(); ++k) marks[k]->setData(at[k], height[k], true);
  setRange(range);
}

// The range covers every line and band on `axis`, and a band's range includes its bars.
void TrendChart::fitValueAxis(QCPAxis* axis) {
  bool any = false;
  double lo = 0, hi = 0;
  for (const Drawn& d : drawn) {
    for (QCPAbstractPlottable* g :
         {static_cast<QCPAbstractPlottable*>(d.line), static_cast<QCPAbstractPlottable*>(d.band)}) {
      if (!g || g->valueAxis() != axis) continue;
      bool found = false;
      const QCPRange r = g->getValueRange(found);
      if (!found) continue;
      lo = any ? std::min(lo, r.lower) : r.lower;
      hi = any ? std::max(hi, r.upper) : r.upper;
      any = true;
    }
  }
  if (!any) {
    axis->setRange(0, 10);
    return;
  }
  // A 6% margin is added on each side; a flat series gets 5% of its value, at least 1, so a
  // constant 50 shows 47.5..52.5.
  const double pad = hi > lo ? (hi - lo) * 0.06 : std::max(std::fabs(hi) * 0.05, 1.0);
  axis->setRange(lo - pad, hi + pad);
}

void TrendChart::setRange(const TrendRange& range) {
  FRange = range;
  Chart->xAxis->setRange(keyOf(range.fromMs), keyOf(range.toMs));
  // The tick format follows the shown span, using the same rule as the header's TrendAxisFormat.
  if (auto ticker = Chart->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>())
    ticker->setDateTimeFormat(TrendAxisFormat(range.spanMs()));
  placeCursors();
  // The bars stay as wide as their steps.
  const double perMs =
      static_cast<double>(std::max(plotWidth(), 1)) / static_cast<double>(std::max<int64_t>(range.spanMs(), 1));
  for (const Drawn& d : drawn)
    if (d.band)
      d.band->setPen(
          QPen(d.colour, std::max(1.0, std::ceil(static_cast<double>(d.stepMs) * perMs)), Qt::SolidLine, Qt::FlatCap));
  Chart->replot();
}

void TrendChart::setCursor(int which, int64_t ms) {
  FCursorMs[static_cast<size_t>(which)] = ms;
  placeCursors();
  // Only the buffered cursor layer is redrawn, so series and events are not repainted while a
  // cursor moves.
  Chart->layer(QStringLiteral("cursors"))->replot();
}

void TrendChart::placeCursors() {
  for (size_t i = 0; i < 2; ++i) {
    const double x = keyOf(FCursorMs[i]);
    FCursorLines[i]->point1->setCoords(x, 0);
    FCursorLines[i]->point2->setCoords(x, 1);
    FCursorTags[i]->position->setCoords(x, 0);
  }
}

// Pixel column of a time under the current x range; msAt below is its inverse, in whole
// milliseconds.
int TrendChart::pixelOf(int64_t ms) const {
  return static_cast<int>(std::lround(Chart->xAxis->coordToPixel(keyOf(ms))));
}

int64_t TrendChart::msAt(int x) const {
  return std::llround(Chart->xAxis->pixelToCoord(x) * 1000.0);
}

int TrendChart::markRow() const {
  return static_cast<int>(std::lround(FMarkAxis->coordToPixel(kMarkHeight)));
}

int TrendChart::plotWidth() const {
  return Chart->axisRect()->width();
}

// A tip shows only within 8 px of the mark row and lists events within 6 px of the pointer, in the
// system time zone; it is empty when no event is there.
QString TrendChart::eventTipAt(const QPoint& at) const {
  constexpr int kNear = 6;
  if (std::abs(at.y() - markRow()) > kNear + 2) return {};
  QStringList lines;
  const QTimeZone zone = QTimeZone::systemTimeZone();
  for (const HistoryEvent& e : FEvents) {
    if (std::abs(pixelOf(e.ms) - at.x()) > kNear) continue;
    // A long list helps nobody: the first ten and how many more.
    if (lines.size() == 10) {
      lines << ZhEn(FEnglish, "……", "…");
      break;
    }
    lines << TrendTimeText(e.ms, zone) + QLatin1Char(' ') + TrendEventText(e, FEnglish);
  }
  return lines.join(QLatin1Char('\n'));
}

void TrendChart::press(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int x = static_cast<int>(e->position().x());
  const int d0 = std::abs(x - pixelOf(FCursorMs[0]));
  const int d1 = std::abs(x - pixelOf(FCursorMs[1]));
  // Within kGrab pixels of a cursor the press grabs the nearer one, cursor 0 on a tie; anywhere
  // else it starts a pan.
  if (std::min(d0, d1) <= kGrab)
    FDrag = d0 <= d1 ? Drag::Cursor0 : Drag::Cursor1;
  else
    FDrag = Drag::Pan;
  FLastX = x;
}

void TrendChart::move(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  switch (FDrag) {
    case Drag::Cursor0:
    case Drag::Cursor1: {
      const int which = FDrag == Drag::Cursor0 ? 0 : 1;
      // A dragged cursor stays inside the shown range even when the pointer leaves the plot.
      const int64_t ms = std::clamp(msAt(at.x()), FRange.fromMs, FRange.toMs);
      setCursor(which, ms);
      if (onCursorMoved) onCursorMoved(which, ms);
      return;
    }
    case Drag::Pan: {
      // FLastX is updated on every move, so each call reports only the movement since the previous
      // one.
      const int dx = at.x() - FLastX;
      FLastX = at.x();
      const int width = std::max(plotWidth(), 1);
      // Dragging right asks for earlier times: 10 px on a 720 px plot showing an hour gives −50000
      // ms.
      const auto delta =
          static_cast<int64_t>(std::llround(-static_cast<double>(dx) * static_cast<double>(FRange.spanMs()) / width));
      if (delta != 0 && onPan) onPan(delta);
      return;
    }
    case Drag::None: break;
  }
  // With no drag under way, moving the pointer only shows or hides the event tip.
  const QString tip = eventTipAt(at);
  if (tip.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(Chart->mapToGlobal(at), tip, Chart);
}

void TrendChart::release() {
  FDrag = Drag::None;
}

void TrendChart::wheel(QWheelEvent* e) {
  // One notch is 120 units; a forward notch gives factor 0.8 (zoom in), a backward one 1.25,
  // centred on the time under the pointer.
  const double notches = e->angleDelta().y() / 120.0;
  if (notches == 0 || !onZoom) return;
  onZoom(std::pow(0.8, notches), msAt(static_cast<int>(e->position().x())));
}

}  // namespace kelvara
