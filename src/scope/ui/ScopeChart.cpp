/*
 * Draws the oscilloscope view of a ScopeRecorder: a QCustomPlot with one graph per channel, a
 * buffered layer of four cursor lines, a dashed trigger line, and a draggable white panel with a
 * measurement grid. The recorder's SampleRing, reached through view(), supplies the display width
 * N, scroll start s, trigger and sample interval. drawRecording and drawLoaded turn the ring into
 * curve data through FillCurve and setCurve, then followCurves and the tick rebuilders fit the
 * axes. A press near a cursor drags it and refills the grid through VerticalMeasure or
 * HorizontalMeasure; a press elsewhere starts a selection-rectangle zoom. makePanel builds the
 * panel on the constructor's chart and must run before any method that touches Panel or Grid;
 * restore and store move layout and axes to and from SysSettings.
 */
#include "scope/ui/ScopeChart.h"

#include <qcustomplot.h>

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/GridLayout.h"
#include "app/SysSettings.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "scope/Recorder.h"

namespace kelvara {

namespace {

// Every grid row has this fixed height, so fitPanelToGrid can size the panel exactly without
// asking the table.
constexpr int kRowHeight = 18;
// Also used as the axis padding and top margin, so the buttons sit beside the axes rather than
// over them.
constexpr int kButtonSize = 22;
// Above the grid: the elapsed time, the two radio buttons, the cursor read-out.
constexpr int kPanelStrip = 20;
// Column widths until the user's are saved.
const int kDefaultWidths[ScopeChart::kColumns] = {44, 90, 58, 58, 58, 58, 58, 58, 40};
const QColor kMaroon(128, 0, 0);
const QColor kChannelColours[kScopeChannels] = {Qt::black, Qt::red, QColor(0, 128, 0), QColor(28, 28, 204)};
// The cursor lines reach far beyond any chart: the plot area clips them to
// its own top and bottom, or left and right.
constexpr double kFar = 100000.0;

// Rows 2 to 4 of the measurement grid: text in the channel's colour on the
// window's background, 6 pixels in and 2 down.
class MeasureDelegate : public QStyledItemDelegate {
 public:
  MeasureDelegate(QColor background, QObject* parent) : QStyledItemDelegate(parent), FBackground(background) {}
  // index.row() + 1 converts to the 1-based row numbering that cell() and setCell() use, so rows 2
  // to 4 are the second to fourth table rows.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    static const QColor colours[] = {Qt::red, QColor(0, 128, 0), QColor(0, 0, 128)};
    const int row = index.row() + 1;
    const QString text = index.data().toString();
    // A first-row cell, or any empty cell, keeps the default look, including selection
    // highlighting.
    if (row < 2 || row > 4 || text.isEmpty()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // The painter is shared with the other cells, so its pen and font are saved here and restored
    // afterwards.
    painter->save();
    painter->fillRect(option.rect, FBackground);
    // For example, a cell in row 3 takes colours[1], the green.
    painter->setPen(colours[row - 2]);
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(6, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
  }

 private:
  QColor FBackground;
};

// For example, a shown channel 0 gives "√CH1" and a hidden channel 2 gives "CH3".
QString channelMark(bool shownFlag, int channel) {
  return (shownFlag ? QStringLiteral("√CH") : QStringLiteral("CH")) + QString::number(channel + 1);
}

// Nine headers in column order; en picks English, otherwise the Chinese set.
QStringList gridHeaders(bool en) {
  if (en)
    return {QStringLiteral("CH▼"),   QStringLiteral("Select channel▼"),
            QStringLiteral("Line1"), QStringLiteral("Line2"),
            QStringLiteral("L2-L1"), QStringLiteral("Max"),
            QStringLiteral("Min"),   QStringLiteral("RMS"),
            QStringLiteral("Unit")};
  return {QStringLiteral("通道"),   QStringLiteral("通道名称"), QStringLiteral("游标一"),
          QStringLiteral("游标二"), QStringLiteral("差值"),     QStringLiteral("最大值"),
          QStringLiteral("最小值"), QStringLiteral("平均值"),   QStringLiteral("单位")};
}

// The button takes no focus and is not an auto-default button, so a click leaves keyboard focus
// where it was and Enter never presses it.
QPushButton* chartButton(const QString& text, const QString& hint, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFixedSize(kButtonSize, kButtonSize);
  b->setToolTip(hint);
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// The chart is owned through the window, and the scope object is parented to it too; the
// measurement panel is not built here but by makePanel.
ScopeChart::ScopeChart(QWidget* window, ScopeRecorder& recorder, bool english, Hooks hooks)
    : QObject(window), FRecorder(recorder), FEnglish(english), FHooks(std::move(hooks)) {
  Chart = new QCustomPlot(window);
  setUpChart(window);
}

void ScopeChart::setUpChart(QWidget* window) {
  const bool en = FEnglish;
  Chart->legend->setVisible(false);
  // All built-in drag and wheel interactions are switched off; mouse input goes only through the
  // handlers connected below.
  Chart->setInteractions(QCP::Interactions());
  Chart->setBackground(window->palette().color(QPalette::Window));
  Chart->axisRect()->setBackground(Qt::white);
  for (QCPAxis* a : {Chart->xAxis, Chart->yAxis}) {
    a->setBasePen(QPen(kMaroon));
    a->setTickPen(QPen(kMaroon));
    a->setSubTickPen(QPen(kMaroon));
    a->setTickLabelColor(kMaroon);
    // Room for the buttons beside the axes.
    a->setPadding(kButtonSize + 2);
  }
  // The top margin leaves room for BtnUp, which placeChartButtons puts at the chart's top-left
  // corner.
  Chart->axisRect()->setMinimumMargins(QMargins(0, kButtonSize + 4, 12, 0));
  for (int c = 0; c < kScopeChannels; ++c) {
    // Curves is indexed by channel, and each channel's graph takes the matching colour from
    // kChannelColours.
    Curves[static_cast<size_t>(c)] = Chart->addGraph();
    Curves[static_cast<size_t>(c)]->setPen(QPen(kChannelColours[c], 1));
    Curves[static_cast<size_t>(c)]->setAdaptiveSampling(true);
  }
  // The cursors have a buffer of their own: dragging one repaints only it,
  // never the curves. The lines are plain yellow: the toolkit has no XOR pen.
  Chart->addLayer(QStringLiteral("cursors"), Chart->layer(QStringLiteral("main")), QCustomPlot::limAbove);
  Chart->layer(QStringLiteral("cursors"))->setMode(QCPLayer::lmBuffered);
  // drawCursors treats the first two lines as the vertical cursors X1 and X2 and the last two as
  // the horizontal cursors Y1 and Y2.
  for (QCPItemLine*& line : FCursorLines) {
    line = new QCPItemLine(Chart);
    line->setLayer(QStringLiteral("cursors"));
    line->setPen(QPen(Qt::yellow, 1));
    line->setAntialiased(false);
    line->setSelectable(false);
    line->setClipToAxisRect(true);
    // Positions are absolute pixels in the chart widget, so X1, X2, Y1 and Y2 are pixel values,
    // not axis coordinates.
    line->start->setType(QCPItemPosition::ptAbsolute);
    line->end->setType(QCPItemPosition::ptAbsolute);
    line->setVisible(false);
  }
  // The trigger instant: a dashed line at time 0 of a capture.
  FTriggerLine = new QCPItemStraightLine(Chart);
  FTriggerLine->setPen(QPen(QColor(255, 128, 0), 1, Qt::DashLine));
  FTriggerLine->setSelectable(false);
  // Only the vertical position is an axis-rect ratio, so point1 at 0 and point2 at 1 span the full
  // height whatever the value range, while x stays a sample coordinate.
  FTriggerLine->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
  FTriggerLine->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
  FTriggerLine->setVisible(false);
  // The selection rectangle stays off until chartPress finds a left press that hits no cursor.
  Chart->setSelectionRectMode(QCP::srmNone);
  // The labels follow every change of the value range, whoever made it;
  // the horizontal cursors read what lies under them after every redraw.
  connect(Chart->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { applyYLabels(); });
  // Passing false updates the horizontal read-out only when a redraw has changed the values under
  // the level lines.
  connect(Chart, &QCustomPlot::afterReplot, this, [this] { readLevels(false); });
  connect(Chart->selectionRect(), &QCPSelectionRect::accepted, this,
          [this](const QRect& rect, QMouseEvent* e) { selectionZoom(rect, e); });
  connect(Chart, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
    // Stored for every button: selectionZoom compares the release position with it to pick the
    // zoom direction.
    FPressAt = e->pos();
    if (e->button() != Qt::LeftButton) {
      Chart->setSelectionRectMode(QCP::srmNone);
      return;
    }
    chartPress(e->pos());
  });
  connect(Chart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { chartMove(e->pos()); });
  connect(Chart, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) { chartRelease(); });
  // The filter catches chart resizes to reposition the buttons and keep the panel inside.
  Chart->installEventFilter(this);

  // These buttons are children of the chart, so placeChartButtons moves them in chart coordinates.
  BtnUp = chartButton(QStringLiteral("∧"), QString(), Chart);
  BtnDown = chartButton(QStringLiteral("∨"), QString(), Chart);
  BtnAuto = chartButton(QStringLiteral("※"),
                        ZhEn(en, "自动匹配合适尺寸", "Y-axis automatic matching with appropriate size"), Chart);
  BtnZoomIn = chartButton(QStringLiteral("⊕"), ZhEn(en, "放大波形", "X-axis amplify waveform"), Chart);
  BtnZoomOut = chartButton(QStringLiteral("⊙"), ZhEn(en, "缩小波形", "X-axis reduce waveform"), Chart);
  BtnLeft = chartButton(QStringLiteral("<"), ZhEn(en, "向后移动", "Waveform moves to the left"), Chart);
  BtnRight = chartButton(QStringLiteral(">"), ZhEn(en, "向前移动", "Waveform moves to the right"), Chart);
  // In the button row: on the chart it would hide under the panel it shows.
  BtnPanel = chartButton(QStringLiteral("□"), ZhEn(en, "显示/隐藏通道分析窗口", "Display analysis window"), window);
  connect(BtnUp, &QPushButton::clicked, this, [this] { BtnUpClick(); });
  connect(BtnDown, &QPushButton::clicked, this, [this] { BtnDownClick(); });
  connect(BtnAuto, &QPushButton::clicked, this, [this] { BtnAutoClick(); });
  connect(BtnZoomIn, &QPushButton::clicked, this, [this] { BtnZoomInClick(); });
  connect(BtnZoomOut, &QPushButton::clicked, this, [this] { BtnZoomOutClick(); });
  connect(BtnLeft, &QPushButton::clicked, this, [this] { BtnLeftClick(); });
  connect(BtnRight, &QPushButton::clicked, this, [this] { BtnRightClick(); });
  connect(BtnPanel, &QPushButton::clicked, this, [this] { BtnPanelClick(); });
}

void ScopeChart::makePanel(QWidget* window) {
  const bool en = FEnglish;
  Panel = new QFrame(Chart);
  Panel->setFrameShape(QFrame::StyledPanel);
  // A white, self-filling background keeps the curves from showing through the panel, which lies
  // on the chart.
  QPalette white = Panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel->setPalette(white);
  Panel->setAutoFillBackground(true);
  LabTime = new QLabel(Panel);
  LabCursor = new QLabel(Panel);
  RBVertical = new QRadioButton(ZhEn(en, "垂直", "vertical"), Panel);
  RBLevel = new QRadioButton(ZhEn(en, "水平", "level"), Panel);
  // Vertical cursors are the starting mode; restore sets it again.
  RBVertical->setChecked(true);
  BtnHide = new QPushButton(QStringLiteral("X"), Panel);
  BtnHide->setToolTip(ZhEn(en, "隐藏测量数据表", "Hide measurement data grid"));
  BtnHide->setFixedSize(20, 18);
  BtnHide->setAutoDefault(false);
  BtnHide->setFocusPolicy(Qt::NoFocus);

  // One table row per channel: table row r is row r + 1 in cell() and setCell(), row 0 being the
  // header.
  Grid = new QTableWidget(kScopeChannels, kColumns, Panel);
  Grid->setHorizontalHeaderLabels(gridHeaders(en));
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  Grid->horizontalHeader()->setMinimumSectionSize(2);
  Grid->horizontalHeader()->setHighlightSections(false);
  Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Typing edits a measurement cell (the sample look-up reads two of them);
  // a double click belongs to the channel and look-up actions.
  Grid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  Grid->setWordWrap(false);
  Grid->setItemDelegate(new MeasureDelegate(window->palette().color(QPalette::Window), Grid));
  for (int r = 0; r < kScopeChannels; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem;
      // The channel's mark, name and unit change only through their actions.
      if (c == ColCh || c == ColName || c == ColUnit) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      Grid->setItem(r, c, item);
    }
  }
  // FApplyingWidths mutes the sectionResized handler, so setting each default width neither
  // reports a layout change nor refits the panel once per column.
  FApplyingWidths = true;
  // In English the name column is 14 pixels wider, for example 90 becomes 104.
  for (int c = 0; c < kColumns; ++c) Grid->setColumnWidth(c, kDefaultWidths[c] + (en && c == ColName ? 14 : 0));
  FApplyingWidths = false;

  connect(RBVertical, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setCursorMode(Vertical);
  });
  connect(RBLevel, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setCursorMode(Horizontal);
  });
  connect(BtnHide, &QPushButton::clicked, this, [this] { BtnHideClick(); });
  connect(Grid, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { FHooks.cellDoubleClicked(row + 1, column); });
  connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    if (FApplyingWidths) return;
    // Before restore has run (FShownOnce false), a resize is not reported as a layout change to
    // save.
    if (FShownOnce) FHooks.layoutChanged();
    fitPanelToGrid();
  });
  // These three widgets pass their mouse events to eventFilter, which drags the panel with them.
  for (QWidget* w : {static_cast<QWidget*>(Panel), static_cast<QWidget*>(LabTime), static_cast<QWidget*>(LabCursor)})
    w->installEventFilter(this);
  fitPanelToGrid();
}

// When the point count is unchanged only the values are overwritten in place; otherwise the curve
// is rebuilt with keys 0 to n-1, so y[i] is drawn at x = i. An empty y on a filled curve takes the
// rebuild path and empties it.
void ScopeChart::setCurve(int channel, const std::vector<double>& y) {
  QSharedPointer<QCPGraphDataContainer> data = Curves[static_cast<size_t>(channel)]->data();
  if (data->size() == static_cast<int>(y.size())) {
    // Scrolling: the same points take new values, keys unchanged.
    auto it = data->begin();
    // Relies on the container already holding exactly y.size() points in key order from an earlier
    // rebuild.
    for (double v : y) (it++)->value = v;
    return;
  }
  QVector<QCPGraphData> points(static_cast<int>(y.size()));
  for (int i = 0; i < points.size(); ++i) points[i] = QCPGraphData(i, y[static_cast<size_t>(i)]);
  // The true flag tells the container the points are already sorted by key.
  data->set(points, true);
}

void ScopeChart::showCurves() {
  for (int c = 0; c < kScopeChannels; ++c) Curves[static_cast<size_t>(c)]->setVisible(shown(c));
}

void ScopeChart::fillChannelColumns() {
  // Rows 1 to kScopeChannels only; the header row stays.
  for (int r = 1; r <= kScopeChannels; ++r)
    for (int c = 0; c < kColumns; ++c) setCell(r, c, QString());
  for (int c = 0; c < kScopeChannels; ++c) {
    // Clearing each curve makes the next setCurve rebuild its keys instead of overwriting in
    // place.
    Curves[static_cast<size_t>(c)]->data()->clear();
    setCell(c + 1, ColCh, channelMark(shown(c), c));
    setCell(c + 1, ColName, FRecorder.hasDefinition(c) ? FRecorder.definitionOf(c).name1 : QString());
    setCell(c + 1, ColUnit, FRecorder.hasDefinition(c) ? FRecorder.definitionOf(c).unit1 : QString());
  }
}

int ScopeChart::curvePoints(int channel) const {
  return Curves[static_cast<size_t>(channel)]->dataCount();
}

// Returns the values in key order; the keys, which are just 0 to n-1, are dropped.
std::vector<double> ScopeChart::curveValues(int channel) const {
  std::vector<double> out;
  const QSharedPointer<QCPGraphDataContainer> data = Curves[static_cast<size_t>(channel)]->data();
  out.reserve(static_cast<size_t>(data->size()));
  for (auto it = data->constBegin(); it != data->constEnd(); ++it) out.push_back(it->value);
  return out;
}

QString ScopeChart::cell(int row, int column) const {
  // Row 0 reads the header text, rows from 1 read table row row - 1; a missing item reads as an
  // empty string.
  if (row == 0) {
    const QTableWidgetItem* h = Grid->horizontalHeaderItem(column);
    return h ? h->text() : QString();
  }
  const QTableWidgetItem* item = Grid->item(row - 1, column);
  return item ? item->text() : QString();
}

void ScopeChart::setCell(int row, int column, const QString& text) {
  // Header texts cannot be written here; a row or column without an item is ignored.
  if (QTableWidgetItem* item = Grid->item(row - 1, column)) item->setText(text);
}

// row is 1-based, as in cell(), so row 1 toggles channel 0.
void ScopeChart::toggleChannel(int row) {
  const int c = row - 1;
  FRecorder.setShown(c, !shown(c));
  setCell(row, ColCh, channelMark(shown(c), c));
  FHooks.layoutChanged();
  showCurves();
  applyYLabels();  // the axis speaks of the channels shown
  Chart->replot();
}

// The first row's Max and Min cells, edited by typing, name a channel and a ring slot; the sample
// found goes into the second row's Max cell. For example, "2" and "100" write view().at(2, 100).
void ScopeChart::lookUpSample() {
  const QString channelText = cell(1, ColMax), slotText = cell(1, ColMin);
  // Digits only and at most nine of them, so toInt stays below 1,000,000,000 and cannot overflow
  // int.
  if (!IsDigitsText(channelText) || !IsDigitsText(slotText) || channelText.size() > 9 || slotText.size() > 9) return;
  const int channel = channelText.toInt(), slot = slotText.toInt();
  // Only upper bounds are checked; the digits-only test has already ruled out a sign.
  if (channel >= kScopeChannels || slot >= kRingSamples) return;
  setCell(2, ColMax, QString::number(view().at(channel, slot)));
}

// The panel is sized from the column widths. With the nine default widths, which sum to 522, it is
// 536 pixels wide, and its height is the header hint plus one kRowHeight per channel, two frame
// widths and the 20-pixel strip.
void ScopeChart::fitPanelToGrid() {
  int sum = 0;
  for (int c = 0; c < kColumns; ++c) sum += Grid->columnWidth(c);
  const int frame = Grid->frameWidth();
  const int gridHeight = Grid->horizontalHeader()->sizeHint().height() + kScopeChannels * kRowHeight + 2 * frame;
  Panel->resize(sum + 14 + (kColumns <= 7 ? 10 : 0), gridHeight + kPanelStrip);
  // The grid starts 3 pixels in and one pixel above the strip's end, at y = 19.
  Grid->setGeometry(3, kPanelStrip - 1, sum + 2 * frame, gridHeight);
  // The strip above the grid: elapsed time, radio buttons, read-out, "X".
  const int h = kPanelStrip - 2;
  LabTime->setGeometry(6, 1, 52, h);
  // The radio buttons start at x = 62, right of LabTime (x 6 to 58), each followed by a 6-pixel
  // gap.
  int x = 62;
  for (QRadioButton* rb : {RBVertical, RBLevel}) {
    const int w = rb->sizeHint().width();
    rb->setGeometry(x, 1, w, h);
    x += w + 6;
  }
  BtnHide->move(Panel->width() - 24, 1);
  // The read-out fills the space between the last radio button and the "X" button, never narrower
  // than zero.
  LabCursor->setGeometry(x + 4, 1, std::max(0, Panel->width() - 24 - x - 8), h);
}

void ScopeChart::keepPanelInside() {
  // When the panel is larger than the chart, max(0, ...) pins it to the top-left corner.
  const int x = std::clamp(Panel->x(), 0, std::max(0, Chart->width() - Panel->width()));
  const int y = std::clamp(Panel->y(), 0, std::max(0, Chart->height() - Panel->height()));
  if (x != Panel->x() || y != Panel->y()) Panel->move(x, y);
}

// ------------------------------------------------------------ axes

void ScopeChart::YRange(double min, double max) {
  double lo = Chart->yAxis->range().lower, hi = Chart->yAxis->range().upper;
  // ApplyYRange turns the request into new bounds starting from the current range; false leaves
  // axis and follow mode untouched.
  if (!ApplyYRange(min, max, lo, hi)) return;
  // Fixed stops followCurves from moving a range the user chose.
  FYFollow = YFollow::Fixed;
  Chart->yAxis->setRange(lo, hi);
  // Read back from the axis, which may adjust the bounds; selectionZoom's left drag returns to
  // FYMin and FYMax.
  FYMin = Chart->yAxis->range().lower;
  FYMax = Chart->yAxis->range().upper;
  applyYLabels();
  Chart->replot();
}

// Only channels that are shown and have a definition decide the axis units and title.
YAxisUnits ScopeChart::yUnits() const {
  std::vector<TOsc_Rec> defs;
  for (int c = 0; c < kScopeChannels; ++c)
    if (shown(c) && FRecorder.hasDefinition(c)) defs.push_back(FRecorder.definitionOf(c));
  return YAxisUnitsOf(defs);
}

// Runs on every value-range change through the rangeChanged connection, so the text ticks always
// match the current bounds.
void ScopeChart::applyYLabels() {
  const YAxisUnits units = yUnits();
  QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
  for (const AxisLabel& l : YAxisLabels(Chart->yAxis->range().lower, Chart->yAxis->range().upper, units.decimals))
    ticker->addTick(l.position, l.text);
  Chart->yAxis->setTicker(ticker);
  Chart->yAxis->setLabel(units.title);
}

void ScopeChart::XPoints(int a) {
  // After restore, asking for the current width only reports "same paramet" and redraws nothing.
  if (FShownOnce && a == view().N) {
    FHooks.status(QStringLiteral("same paramet"));
    return;
  }
  view().N = XPointsFor(a);
  applyXAxis();
}

// The cursor indices reset to a third and two thirds of the width and the scroll step to a tenth:
// N = 600 gives idx1 = 200, idx2 = 400, moveStep = 60. The pixel positions X1 and X2 are not
// changed.
void ScopeChart::applyXAxis() {
  const int n = view().N;
  idx1 = n / 3;
  idx2 = n - n / 3;
  moveStep = n / 10;
  Chart->xAxis->setRange(0, n);
  rebuildXLabels();
}

void ScopeChart::rebuildXLabels() {
  QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
  const SampleRing& ring = view();
  // With a trigger, time 0 is its sample: display point 0 is s - trigger
  // samples after it.
  const std::vector<AxisLabel> labels = ring.trigger >= 0
                                            ? TriggerXAxisLabels(ring.N, ring.interval, ring.s - ring.trigger)
                                            : XAxisLabels(ring.N, ring.interval);
  for (const AxisLabel& l : labels) ticker->addTick(l.position, l.text);
  Chart->xAxis->setTicker(ticker);
  // drawRecording compares the ring's interval with this to rebuild the labels only when it
  // changes.
  FLabelInterval = ring.interval;
  markTrigger();
}

void ScopeChart::markTrigger() {
  const SampleRing& ring = view();
  FTriggerLine->setVisible(ring.trigger >= 0);
  // The trigger sits trigger - s points into the display: trigger 1200 with s 1000 puts the line
  // at x = 200.
  const double x = ring.trigger - ring.s;
  FTriggerLine->point1->setCoords(x, 0);
  FTriggerLine->point2->setCoords(x, 1);
}

// The lower bound asked for is 0 and the upper one grows by a tenth of the span: a range of 0 to
// 10 asks for 0 to 11.
void ScopeChart::BtnUpClick() {
  const QCPRange r = Chart->yAxis->range();
  YRange(0, r.upper + (r.upper - r.lower) / 10);
  FHooks.layoutChanged();
}

// Same as BtnUp but shrinking: a range of 0 to 10 asks for 0 to 9; no layout change is reported
// here.
void ScopeChart::BtnDownClick() {
  const QCPRange r = Chart->yAxis->range();
  YRange(0, r.upper - (r.upper - r.lower) / 10);
}

// Fit is chosen only when some shown curve has more than two points; otherwise the click does
// nothing.
void ScopeChart::BtnAutoClick() {
  for (int c = 0; c < kScopeChannels; ++c) {
    if (shown(c) && curvePoints(c) > 2) {
      FYFollow = YFollow::Fit;
      followCurves();
      Chart->replot();
      return;
    }
  }
}

// The extent is the union of the value ranges of all visible curves, or none when none has data;
// FollowCurves then picks the new range by the follow mode.
void ScopeChart::followCurves() {
  std::optional<ValueRange> extent;
  for (QCPGraph* g : Curves) {
    if (!g->visible()) continue;
    bool found = false;
    const QCPRange r = g->getValueRange(found);
    if (!found) continue;
    extent = extent ? ValueRange{std::min(extent->lo, r.lower), std::max(extent->hi, r.upper)}
                    : ValueRange{r.lower, r.upper};
  }
  const QCPRange now = Chart->yAxis->range();
  const ValueRange to = FollowCurves(FYFollow, {now.lower, now.upper}, extent);
  // An unchanged range is not set again, which would only fire rangeChanged and rebuild the
  // labels.
  if (to.lo == now.lower && to.hi == now.upper) return;
  Chart->yAxis->setRange(to.lo, to.hi);
  FYMin = Chart->yAxis->range().lower;
  FYMax = Chart->yAxis->range().upper;
}

void ScopeChart::BtnZoomInClick() {
  // No request means the width is already at its limit; ApplyZoom then refits the ring to the new
  // width, judged by channel 0's point count.
  const std::optional<int> a = ZoomInRequest(view().N);
  if (!a) return;
  ApplyZoom(view(), XPointsFor(*a), false, curvePoints(0));
  applyXAxis();
  rewriteFromS();
}

void ScopeChart::BtnZoomOutClick() {
  const std::optional<int> a = ZoomOutRequest(view().N);
  if (!a) return;
  ApplyZoom(view(), XPointsFor(*a), true, curvePoints(0));
  applyXAxis();
  rewriteFromS();
}

void ScopeChart::rewriteFromS() {
  // The trigger's time 0 moves with the curves.
  if (view().trigger >= 0) rebuildXLabels();
  // While recording the next tick redraws; stopped, nothing else would.
  if (view().stepFlag && (!FRecorder.recording() || view().state != RingState::Growing)) {
    for (int c = 0; c < kScopeChannels; ++c) {
      if (!shown(c)) continue;
      // FValues is a reused buffer that FillCurve refills for each channel.
      FillCurve(view(), RefreshMode::Rewrite, c, FRecorder.definitionOf(c), FValues);
      setCurve(c, FValues);
    }
    showCurves();
    followCurves();
  }
  Chart->replot();
}

void ScopeChart::BtnLeftClick() {
  // Scrolling works only when the ring allows stepping; otherwise s stays put.
  if (!view().stepFlag) return;
  view().s = MoveLeft(view(), moveStep);
  rewriteFromS();
}

void ScopeChart::BtnRightClick() {
  if (!view().stepFlag) return;
  view().s = MoveRight(view(), moveStep);
  rewriteFromS();
}

void ScopeChart::selectionZoom(const QRect& rect, QMouseEvent* event) {
  const QRect r = rect.normalized();
  // Rectangles under 4 pixels either way count as a click and change nothing.
  if (r.width() < 4 || r.height() < 4) return;
  if (event->pos().x() < FPressAt.x()) {
    // Dragged to the left: back to the whole display window.
    Chart->xAxis->setRange(0, view().N);
    Chart->yAxis->setRange(FYMin, FYMax);
  } else {
    // A right-going drag zooms both axes into the rectangle and fixes the value range so
    // followCurves does not undo it.
    FYFollow = YFollow::Fixed;
    Chart->axisRect()->zoom(QRectF(r));
  }
  Chart->replot();
}

// ------------------------------------------------------------ cursors

void ScopeChart::setCursorMode(int mode) {
  // drawCursors shows only the pair that matches the mode; NoCursor hides all four.
  b_cursor = mode;
  drawCursors();
  // Both lines read what lies under them at once, not once dragged.
  if (b_cursor == Horizontal) readLevels(true);
}

void ScopeChart::readLevels(bool measure) {
  // The pixel levels are converted on every call, so y1 and y2 follow range changes even in
  // vertical mode.
  const double v1 = Chart->yAxis->pixelToCoord(Y1), v2 = Chart->yAxis->pixelToCoord(Y2);
  const bool moved = v1 != y1 || v2 != y2;
  y1 = v1;
  y2 = v2;
  // The read-out and grid are refreshed only in horizontal mode, and only when forced or when a
  // value moved.
  if (b_cursor != Horizontal || !(measure || moved)) return;
  LabCursor->setText(LevelCursorText(y1, y2, yUnits()));
  measureHorizontal();
}

void ScopeChart::BtnPanelClick() {
  // The panel's visibility toggles, and a shown panel turns on the cursors the radio buttons pick.
  Panel->setVisible(Panel->isHidden());
  if (Panel->isVisible()) Panel->raise();
  setCursorMode(Panel->isVisible() ? (RBVertical->isChecked() ? Vertical : Horizontal) : NoCursor);
}

void ScopeChart::BtnHideClick() {
  Panel->hide();
  setCursorMode(NoCursor);
}

void ScopeChart::drawCursors() {
  const std::array<int, 4> at{X1, X2, Y1, Y2};
  for (size_t i = 0; i < FCursorLines.size(); ++i) {
    QCPItemLine* line = FCursorLines[i];
    const bool vertical = i < 2;
    const double p = at[i];
    if (vertical) {
      line->start->setCoords(p, -kFar);
      line->end->setCoords(p, kFar);
    } else {
      line->start->setCoords(-kFar, p);
      line->end->setCoords(kFar, p);
    }
    line->setVisible(vertical ? b_cursor == Vertical : b_cursor == Horizontal);
  }
  // Only the cursor layer is redrawn, from its own buffer; the curves are not repainted.
  Chart->layer(QStringLiteral("cursors"))->replot();
}

void ScopeChart::chartPress(const QPoint& at) {
  SelFlag = 1;
  Sel_Line = 0;
  if (b_cursor == Vertical)
    Sel_Line = std::abs(at.x() - X1) <= kGrab ? 1 : std::abs(at.x() - X2) <= kGrab ? 2 : 0;
  else if (b_cursor == Horizontal)
    Sel_Line = std::abs(at.y() - Y1) <= kGrab ? 1 : std::abs(at.y() - Y2) <= kGrab ? 2 : 0;
  if (Sel_Line != 0) {
    SelFlag = 3;
    Chart->setSelectionRectMode(QCP::srmNone);
  } else {
    Chart->setSelectionRectMode(QCP::srmCustom);
  }
}

void ScopeChart::chartMove(const QPoint& at) {
  // Moves count only during a cursor drag and inside the axis rect, so a cursor cannot be dragged
  // off the plot.
  if (SelFlag != 3 || !Chart->axisRect()->rect().contains(at)) return;
  if (b_cursor == Vertical) {
    (Sel_Line == 1 ? X1 : X2) = at.x();
    if (X2 < X1) {
      // The lines swap places; each keeps its point, and the line under
      // the pointer is still the one dragged.
      std::swap(X1, X2);
      std::swap(idx1, idx2);
      Sel_Line = 3 - Sel_Line;
    }
    // The pixel is turned into a sample index, rounding halves to even: 200.5 gives 200 and 201.5
    // gives 202.
    const double c = Chart->xAxis->pixelToCoord(at.x());
    if (c > -1) {
      const int d = static_cast<int>(RoundHalfEven(c));
      (Sel_Line == 1 ? idx1 : idx2) = d;
      measureVertical();
      // cursorBase offsets a display index into the ring, so the status shows the sample number,
      // not the display point.
      const int base = view().cursorBase();
      // The time read-out is written only when the interval is above 0.1.
      if (view().interval > 0.1f) LabCursor->setText(CursorTimeText(idx1, idx2, base, view().interval));
      FHooks.status(QString::number(d + base));
    }
  } else if (b_cursor == Horizontal) {
    // A level reads whatever lies under it, negative values too (a
    // signed channel's reverse torque).
    (Sel_Line == 1 ? Y1 : Y2) = at.y();
    readLevels(true);
    FHooks.status(QStringLiteral("Y = ") + AxisValueText(Sel_Line == 1 ? y1 : y2, yUnits()));
  }
  drawCursors();
}

void ScopeChart::chartRelease() {
  // Clearing SelFlag ends any cursor drag; the next press decides afresh.
  SelFlag = 0;
}

// Measurements are skipped while the panel is hidden, and for hidden or undefined channels; a
// channel with no result keeps its old cells.
void ScopeChart::measureVertical() {
  if (!Panel->isVisible()) return;
  for (int c = 0; c < kScopeChannels; ++c) {
    if (!shown(c) || !FRecorder.hasDefinition(c)) continue;
    FValues = curveValues(c);
    if (const std::optional<MeasureCells> m = VerticalMeasure(FValues, FRecorder.definitionOf(c), idx1, idx2))
      applyMeasure(c, *m);
  }
}

void ScopeChart::measureHorizontal() {
  if (!Panel->isVisible()) return;
  for (int c = 0; c < kScopeChannels; ++c) {
    if (!shown(c) || !FRecorder.hasDefinition(c)) continue;
    FValues = curveValues(c);
    if (const std::optional<MeasureCells> m = HorizontalMeasure(FValues, FRecorder.definitionOf(c), y1, y2))
      applyMeasure(c, *m);
  }
}

// cells[i] goes to the column i places after ColLine1, and an empty entry leaves that cell as it
// was.
void ScopeChart::applyMeasure(int channel, const MeasureCells& m) {
  for (size_t i = 0; i < m.cells.size(); ++i)
    if (m.cells[i]) setCell(channel + 1, ColLine1 + static_cast<int>(i), *m.cells[i]);
}

bool ScopeChart::hasWave() const {
  for (int c = 0; c < kScopeChannels; ++c)
    if (shown(c) && curvePoints(c) > 2) return true;
  return false;
}

// Every channel is filled in Append mode, shown or not, so toggling one later shows its data
// without another load.
void ScopeChart::drawLoaded() {
  for (int c = 0; c < kScopeChannels; ++c) {
    FillCurve(view(), RefreshMode::Append, c, FRecorder.definitionOf(c), FValues);
    setCurve(c, FValues);
  }
  showCurves();
  // A file's curves are on the chart too.
  if (FYFollow != YFollow::Fit) FYFollow = YFollow::Grow;
  followCurves();
  applyYLabels();
  // The file's interval, not the last recording's, times the points.
  rebuildXLabels();
  // Elapsed time of a loaded file is w points times the interval.
  LabTime->setText(ElapsedText(static_cast<double>(view().w) * view().interval));
  Chart->replot();
}

void ScopeChart::placeChartButtons() {
  // Positions hang from the chart size: an 800-pixel width puts BtnRight at x 774, BtnLeft at 748,
  // BtnZoomOut at 350 and BtnZoomIn at 445.
  const int w = Chart->width(), h = Chart->height();
  BtnRight->move(w - 26, h - 26);
  BtnLeft->move(w - 26 - kButtonSize - 4, h - 26);
  BtnZoomOut->move(w / 2 - 50, h - 26);
  BtnZoomIn->move(w / 2 - 50 + 95, h - 26);
  BtnDown->move(0, h - 25);
  BtnAuto->move(0, h / 2 - 22);
  BtnUp->move(0, 0);
}

bool ScopeChart::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Chart) {
    if (event->type() == QEvent::Resize) {
      placeChartButtons();
      keepPanelInside();
    }
    // Chart events always go on to the chart, so resizing and painting still happen.
    return QObject::eventFilter(watched, event);
  }
  // The panel is dragged by itself or by one of its two labels.
  if (watched == Panel || watched == LabTime || watched == LabCursor) {
    // Only a mouse event may be taken as one.
    const auto* m = dynamic_cast<const QMouseEvent*>(event);
    // Non-mouse events map to QEvent::None and fall through to the default handling.
    switch (m ? event->type() : QEvent::None) {
      case QEvent::MouseButtonPress:
        if (m->button() != Qt::LeftButton) break;
        FDraggingPanel = true;
        // The offset between the global pointer and the panel's position stays fixed while
        // dragging, so each move keeps the same grip point.
        FPanelGrab = m->globalPosition().toPoint() - Panel->pos();
        Panel->raise();
        // Consumed, so the labels and the panel do not act on a press that starts a drag.
        return true;
      case QEvent::MouseMove:
        if (!FDraggingPanel) break;
        Panel->move(m->globalPosition().toPoint() - FPanelGrab);
        keepPanelInside();
        // Every drag step reports a layout change, so the panel's place can be saved.
        FHooks.layoutChanged();
        return true;
      case QEvent::MouseButtonRelease:
        if (!FDraggingPanel) break;
        FDraggingPanel = false;
        return true;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ScopeChart::restore(const SysSettings& saved, QSize window) {
  // Column widths come back from text; fitPanelToGrid is called directly because setColumnWidths
  // mutes the resize handler.
  setColumnWidths(TextToColWidths(saved.OsciGrid, kColumns));
  fitPanelToGrid();
  Panel->move(saved.OsciPanL, saved.OsciPanT);
  // Axes and cursors. The saved range is where the axis starts; a
  // recording widens it to take in its curves.
  Chart->yAxis->setRange(0, 10);
  YRange(saved.MinY / 100.0, saved.MaxY / 100.0);
  XPoints(saved.MaxX);
  // Saved positions below 6 count as unset: X1 then goes to a third of the window width, and X2 is
  // moved 30 pixels right of X1 when it is not already right of it.
  X1 = saved.X1Pos < 6 ? window.width() / 3 : saved.X1Pos;
  X2 = saved.X2Pos;
  if (X1 >= X2) X2 = X1 + 30;
  Y1 = saved.Y1Pos < 6 ? window.height() / 3 : saved.Y1Pos;
  // Y2 is always twice Y1: a 600-pixel window with no saved level gives Y1 = 200 and Y2 = 400.
  Y2 = 2 * Y1;
  RBVertical->setChecked(true);
  b_cursor = Vertical;
  LabTime->clear();
  LabCursor->clear();
  // From here, resizes report layout changes and XPoints refuses a repeated width.
  FShownOnce = true;
}

// The value range is stored in hundredths, rounded half to even: an upper bound of 0.125 becomes
// 12.
void ScopeChart::store(SysSettings& s) const {
  std::vector<int> widths;
  for (int c = 0; c < kColumns; ++c) widths.push_back(Grid->columnWidth(c));
  s.OsciGrid = ColWidthsToText(widths);
  s.OsciPanL = Panel->x();
  s.OsciPanT = Panel->y();
  s.X1Pos = X1;
  s.X2Pos = X2;
  s.MaxY = static_cast<int>(RoundHalfEven(Chart->yAxis->range().upper * 100.0));
  s.MinY = static_cast<int>(RoundHalfEven(Chart->yAxis->range().lower * 100.0));
  s.MaxX = view().N;
}

// Only as many columns as widths given are set; the rest keep theirs. The resize handler stays
// muted throughout.
void ScopeChart::setColumnWidths(const std::vector<int>& widths) {
  FApplyingWidths = true;
  for (int c = 0; c < static_cast<int>(widths.size()); ++c) Grid->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  FApplyingWidths = false;
}

void ScopeChart::startRecording() {
  // Grow lets a new recording widen the range to its curves, unless the user chose Fit.
  if (FYFollow != YFollow::Fit) FYFollow = YFollow::Grow;
  // Emptied curves make the next setCurve rebuild keys instead of overwriting in place.
  for (QCPGraph* g : Curves) g->data()->clear();
}

void ScopeChart::drawRecording() {
  SampleRing& ring = view();
  // planRefresh picks Append for a growing ring or Rewrite for a scrolling one; in Rewrite mode
  // hidden channels are left alone.
  const RefreshMode mode = ring.planRefresh();
  for (int c = 0; c < kScopeChannels; ++c) {
    // Growing curves grow for every channel; scrolling touches the shown ones.
    if (mode == RefreshMode::Rewrite && !shown(c)) continue;
    FillCurve(ring, mode, c, FRecorder.definitionOf(c), FValues);
    setCurve(c, FValues);
  }
  showCurves();
  followCurves();
  // updateInterval's result is shown as the elapsed time; the ring's interval may change with it,
  // which triggers the label rebuild below.
  const int64_t elapsed = FRecorder.updateInterval();
  LabTime->setText(ElapsedText(static_cast<double>(elapsed)));
  // The time labels follow the interval measured.
  if (ring.interval != FLabelInterval) rebuildXLabels();
  Chart->replot();
}

// Channel is 0-based; the 1-based row is channel + 1.
void ScopeChart::setChannelTexts(int channel, const TOsc_Rec& def) {
  setCell(channel + 1, ColName, def.name1);
  setCell(channel + 1, ColUnit, def.unit1);
}

void ScopeChart::setChannelDrive(int channel, const QString& drive) {
  // Here channel is used directly as the table row, so channel 0 is the first row of items.
  for (int c = 0; c < kColumns; ++c)
    if (QTableWidgetItem* item = Grid->item(channel, c)) item->setToolTip(drive);
  Curves[static_cast<size_t>(channel)]->setName(drive);
}

void ScopeChart::replot() {
  Chart->replot();
}

SampleRing& ScopeChart::view() {
  return FRecorder.ring();
}

const SampleRing& ScopeChart::view() const {
  return FRecorder.ring();
}

bool ScopeChart::shown(int channel) const {
  return FRecorder.shown(channel);
}

}  // namespace kelvara
