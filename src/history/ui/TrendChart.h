// The trend window's chart: each chosen series as a line (raw samples) or
// as its means with the band of min to max (steps), broken where nothing
// was kept; the events as marks along the time axis, their words as the
// tooltip; two cursor lines. The window decides the range: the chart says
// what the mouse asked for (drag to pan, wheel to zoom, drag a cursor).
#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <array>
#include <functional>
#include <vector>

#include "history/TrendView.h"

class QCustomPlot;
class QCPAxis;
class QCPErrorBars;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QMouseEvent;
class QWheelEvent;
class QWidget;

namespace kelvara {

class TrendChart : public QObject {
  Q_OBJECT
 public:
  TrendChart(QWidget* parent, bool english);

  // What was read, drawn over `range`; the value axes fit the series.
  void draw(const std::vector<TrendSeriesData>& series, const std::vector<HistoryEvent>& events,
            const TrendRange& range);
  // Nothing drawn (no series chosen).
  void clear(const TrendRange& range);
  // A new range for what is drawn, while its own points are read.
  void setRange(const TrendRange& range);
  TrendRange range() const { return FRange; }

  // The cursors, 0 and 1, by time.
  void setCursor(int which, int64_t ms);
  int64_t cursorMs(int which) const { return FCursorMs[static_cast<size_t>(which)]; }
  // The pixel of a time on the chart, and the time of a pixel.
  int pixelOf(int64_t ms) const;
  int64_t msAt(int x) const;
  // The pixel row the event marks sit on.
  int markRow() const;
  // The words of the events marked under `at` (one a line, with its time);
  // empty when none is.
  QString eventTipAt(const QPoint& at) const;
  // The plot's width in pixels (what the step is chosen for).
  int plotWidth() const;

  // The colour of the n-th chosen series.
  static QColor colour(int n);

  // What the mouse asked for.
  std::function<void(int which, int64_t ms)> onCursorMoved;
  std::function<void(double factor, int64_t centreMs)> onZoom;
  std::function<void(int64_t deltaMs)> onPan;

  // What each series drew: the means (or samples), and the band of min
  // to max (null for raw samples) with its step and colour.
  struct Drawn {
    QCPGraph* line = nullptr;
    QCPErrorBars* band = nullptr;
    int64_t stepMs = 0;
    QColor colour;
  };
  std::vector<Drawn> drawn;
  // Marks of each event kind: fault, fault cleared, state, journal, no
  // communication, communication back.
  std::array<QCPGraph*, 6> marks{};
  QCustomPlot* Chart;

  // How close (pixels) a press must come to a cursor line to take it.
  static constexpr int kGrab = 6;

 private:
  void press(QMouseEvent* e);
  void move(QMouseEvent* e);
  void release();
  void wheel(QWheelEvent* e);
  void placeCursors();
  void fitValueAxis(QCPAxis* axis);
  void removeSeries();

  bool FEnglish;
  TrendRange FRange;
  std::array<int64_t, 2> FCursorMs{};
  std::array<QCPItemStraightLine*, 2> FCursorLines{};
  std::array<QCPItemText*, 2> FCursorTags{};
  std::vector<QCPItemStraightLine*> FFaultLines;
  QCPAxis* FMarkAxis = nullptr;  // hidden, 0..1: the marks' height
  std::vector<HistoryEvent> FEvents;
  enum class Drag { None, Cursor0, Cursor1, Pan } FDrag = Drag::None;
  int FLastX = 0;
};

}  // namespace kelvara
