/*
 * The trend dialog: it builds the range bar, the tree of kept values, the chart and the readings
 * table, and wires them so that any change of choice or range ends in load(), which hands a
 * TrendQuery to the loader. The loader answers through seriesArrived and resultArrived, which
 * rebuild the tree or redraw the chart, readings, empty note and state line. FRange is the range
 * last asked for and FShown the result last handed back; while a read is under way they can
 * differ. FFilling marks tree changes made by the code so itemChanged ignores them. A CSV export
 * copies FShown into a job that runs on its own QThread, one at a time.
 */
#include "history/ui/TrendWindow.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "history/ui/TrendChart.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

// The value items of the tree: the index of their series in the list kept.
constexpr int kSeriesRole = Qt::UserRole;

// A 30-pixel button with its hint as tooltip; autoDefault is off so the dialog's Enter key does
// not press it.
QPushButton* smallButton(const QString& text, const QString& hint, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setToolTip(hint);
  b->setAutoDefault(false);
  b->setFixedWidth(30);
  return b;
}

// The unit in brackets after a value's name, or nothing for a blank unit: "rpm" gives " (rpm)", "
// " gives "".
QString unitSuffix(const QString& unit) {
  return unit.trimmed().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(unit);
}

}  // namespace

TTrendF::TTrendF(TrendLoader::ReaderFactory factory, QString exportFolder, bool english, QWidget* parent)
    : QDialog(parent),
      now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      FEnglish(english),
      FExportFolder(std::move(exportFolder)),
      FLoader(std::make_unique<TrendLoader>(std::move(factory), english)) {
  const bool en = english;
  setWindowTitle(ZhEn(en, "历史趋势", "History trend"));
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(1200, 720);

  // The combo lists kTrendPresets in their order, so a combo index and an index into kTrendPresets
  // are the same number (used by the activated handler and by showFields).
  CbPreset = new QComboBox(this);
  for (const TrendPreset p : kTrendPresets) CbPreset->addItem(PresetText(p, en));
  EdFrom = new QDateTimeEdit(this);
  EdTo = new QDateTimeEdit(this);
  for (QDateTimeEdit* e : {EdFrom, EdTo}) {
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    e->setCalendarPopup(true);
  }
  BtnApply = new QPushButton(ZhEn(en, "应用", "Apply"), this);
  BtnZoomIn = smallButton(QStringLiteral("⊕"), ZhEn(en, "放大", "Zoom in"), this);
  BtnZoomOut = smallButton(QStringLiteral("⊙"), ZhEn(en, "缩小", "Zoom out"), this);
  BtnLeft = smallButton(QStringLiteral("<"), ZhEn(en, "向前（更早）", "Earlier"), this);
  BtnRight = smallButton(QStringLiteral(">"), ZhEn(en, "向后（更晚）", "Later"), this);
  BtnRefresh = new QPushButton(ZhEn(en, "刷新", "Refresh"), this);
  BtnExport = new QPushButton(ZhEn(en, "导出CSV", "Export CSV"), this);
  for (QPushButton* b : {BtnApply, BtnRefresh, BtnExport}) b->setAutoDefault(false);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(ZhEn(en, "时间范围", "Range"), this));
  top->addWidget(CbPreset);
  top->addSpacing(8);
  top->addWidget(new QLabel(ZhEn(en, "从", "From"), this));
  top->addWidget(EdFrom);
  top->addWidget(new QLabel(ZhEn(en, "到", "To"), this));
  top->addWidget(EdTo);
  top->addWidget(BtnApply);
  top->addSpacing(8);
  for (QPushButton* b : {BtnZoomIn, BtnZoomOut, BtnLeft, BtnRight}) top->addWidget(b);
  top->addStretch(1);
  top->addWidget(BtnRefresh);
  top->addWidget(BtnExport);

  TreeSeries = new QTreeWidget(this);
  TreeSeries->setHeaderLabel(ZhEn(en, "设备与数值", "Drives and values"));
  TreeSeries->setMinimumWidth(220);

  auto* right = new QSplitter(Qt::Vertical, this);
  auto* chartPane = new QWidget(right);
  auto* chartLayout = new QVBoxLayout(chartPane);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  FChart = new TrendChart(chartPane, en);
  chartLayout->addWidget(FChart->Chart);
  // The note is a child of the plot widget itself, so placeEmptyNote centres it in the plot's own
  // coordinates; it lets the mouse through so drags and the wheel still reach the chart.
  LabEmpty = new QLabel(FChart->Chart);
  LabEmpty->setAlignment(Qt::AlignCenter);
  LabEmpty->setWordWrap(true);
  LabEmpty->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A note over the grid lines stays legible on its own white.
  LabEmpty->setStyleSheet(QStringLiteral("color: #404040; background: rgba(255, 255, 255, 225); padding: 8px;"));
  auto* readingPane = new QWidget(right);
  auto* readingLayout = new QVBoxLayout(readingPane);
  readingLayout->setContentsMargins(0, 4, 0, 0);
  LabCursors = new QLabel(readingPane);
  GridReadings = new QTableWidget(0, kColumns, readingPane);
  GridReadings->setHorizontalHeaderLabels({ZhEn(en, "数值", "Value"), ZhEn(en, "游标1", "Cursor 1"),
                                           ZhEn(en, "游标2", "Cursor 2"), ZhEn(en, "差值（2−1）", "Difference (2−1)"),
                                           ZhEn(en, "单位", "Unit")});
  GridReadings->verticalHeader()->hide();
  GridReadings->verticalHeader()->setDefaultSectionSize(22);
  GridReadings->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridReadings->setWordWrap(false);
  GridReadings->horizontalHeader()->setStretchLastSection(true);
  GridReadings->setColumnWidth(ColName, 270);
  GridReadings->setColumnWidth(ColCursor1, 230);
  GridReadings->setColumnWidth(ColCursor2, 230);
  GridReadings->setColumnWidth(ColDiff, 120);
  readingLayout->addWidget(LabCursors);
  readingLayout->addWidget(GridReadings);
  right->addWidget(chartPane);
  right->addWidget(readingPane);
  // Extra height goes three parts to the chart and one to the readings.
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 1);
  right->setSizes({480, 170});

  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->addWidget(TreeSeries);
  FSplitter->addWidget(right);
  FSplitter->setStretchFactor(1, 1);
  FSplitter->setSizes({260, 940});

  LabState = new QLabel(this);
  LabState->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(top);
  layout->addWidget(FSplitter, 1);
  layout->addWidget(LabState);

  // The loader's answers go to the two handlers; from the chart, a cursor drag only rereads the
  // table, while a zoom or a pan goes through the window's own range logic with its bounds.
  FLoader->onSeries = [this](bool ok, const QString& error, std::vector<HistorySeries> series) {
    seriesArrived(ok, error, std::move(series));
  };
  FLoader->onResult = [this](TrendResult r) { resultArrived(std::move(r)); };
  FChart->onCursorMoved = [this](int, int64_t) { showReadings(); };
  FChart->onZoom = [this](double factor, int64_t centre) { zoom(factor, centre); };
  FChart->onPan = [this](int64_t delta) { pan(delta); };

  connect(CbPreset, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { choosePreset(kTrendPresets[static_cast<size_t>(i)]); });
  connect(BtnApply, &QPushButton::clicked, this, [this] { applyFields(); });
  // Both zoom buttons centre on the middle of the range: 0.5 halves the span, 2.0 doubles it; for
  // 0..3600000 ms the centre is 1800000.
  connect(BtnZoomIn, &QPushButton::clicked, this, [this] { zoom(0.5, FRange.fromMs + FRange.spanMs() / 2); });
  connect(BtnZoomOut, &QPushButton::clicked, this, [this] { zoom(2.0, FRange.fromMs + FRange.spanMs() / 2); });
  // A quarter of the span each press: on a one-day range that is six hours.
  connect(BtnLeft, &QPushButton::clicked, this, [this] { pan(-FRange.spanMs() / 4); });
  connect(BtnRight, &QPushButton::clicked, this, [this] { pan(FRange.spanMs() / 4); });
  connect(BtnRefresh, &QPushButton::clicked, this, [this] {
    refreshSeries();
    // A preset ends now, and now has moved on.
    if (FPreset != TrendPreset::Custom)
      choosePreset(FPreset);
    else
      load();
  });
  connect(BtnExport, &QPushButton::clicked, this, [this] { chooseExport(); });
  connect(TreeSeries, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { itemChanged(item); });
}

// The window must outlive the export's finished handler, which touches its members, so the
// destructor blocks until the thread has returned.
TTrendF::~TTrendF() {
  // The export's thread reads what this window handed it by value; it is
  // let finish (a file is written whole or not at all).
  if (FExport) {
    FExport->wait();
    delete FExport;
  }
}

void TTrendF::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only the first showing sets the preset's range and asks for the series list; later showings
  // keep what is there.
  if (FShownOnce) return;
  FShownOnce = true;
  choosePreset(FPreset);
  refreshSeries();
  placeEmptyNote();
}

void TTrendF::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  placeEmptyNote();
}

void TTrendF::refreshSeries() {
  FLoader->loadSeries();
  showState();
}

// The series list from the reader replaces FSeries; each chosen series is kept in its place but
// replaced by the reader's fresh copy, so its first and last times, which bounds() uses, are
// current.
void TTrendF::seriesArrived(bool ok, const QString& error, std::vector<HistorySeries> series) {
  FSeriesLoaded = true;
  FOpenError = ok ? QString() : error;
  FSeries = std::move(series);
  // The choice stays, with what the reader now says of each; a series no
  // longer kept leaves it.
  std::vector<HistorySeries> still;
  for (const HistorySeries& c : FChosen) {
    const auto s = std::find_if(FSeries.begin(), FSeries.end(), [&](const HistorySeries& k) { return k.key == c.key; });
    if (s != FSeries.end()) still.push_back(*s);
  }
  // still is built from FChosen, so only a drop can make it smaller; a chosen series that is still
  // listed, even with new times, causes no reload.
  const bool changed = still.size() != FChosen.size();
  FChosen = std::move(still);

  // Creating items with a parent and setting their check state emit itemChanged; FFilling keeps
  // those from being taken as the user's clicks.
  FFilling = true;
  TreeSeries->clear();
  // Group items are found by line, and by line and station, so values of one drive share a parent
  // whatever their order in FSeries; the map reference is filled the first time only.
  std::map<int, QTreeWidgetItem*> lines;
  std::map<std::pair<int, int>, QTreeWidgetItem*> drives;
  for (size_t i = 0; i < FSeries.size(); ++i) {
    const HistorySeries& s = FSeries[i];
    QTreeWidgetItem*& line = lines[s.key.line];
    if (!line) {
      line = new QTreeWidgetItem(TreeSeries,
                                 {(FEnglish ? QStringLiteral("Line %1") : QStringLiteral("线路%1")).arg(s.key.line)});
      line->setExpanded(true);
    }
    QTreeWidgetItem*& drive = drives[{s.key.line, s.key.station}];
    if (!drive) {
      drive = new QTreeWidgetItem(line, {QStringLiteral("#%1 %2").arg(s.key.station).arg(s.driveName).trimmed()});
      drive->setToolTip(0, TrendDriveLabel(s.key.line, s.key.station, s.driveName, FEnglish));
    }
    QString name = s.name(FEnglish).trimmed();
    // A value without a name shows the last space-separated word of its label instead.
    if (name.isEmpty()) name = TrendSeriesLabel(s, FEnglish).section(QLatin1Char(' '), -1);
    auto* value = new QTreeWidgetItem(drive, {name + unitSuffix(s.unit)});
    // Only value items carry kSeriesRole, the index into FSeries; group items return an invalid
    // QVariant, which choose and itemChanged skip. The index holds until the next rebuild, which
    // also replaces FSeries.
    value->setData(0, kSeriesRole, static_cast<int>(i));
    value->setFlags(value->flags() | Qt::ItemIsUserCheckable);
    const auto at =
        std::find_if(FChosen.begin(), FChosen.end(), [&](const HistorySeries& c) { return c.key == s.key; });
    value->setCheckState(0, at != FChosen.end() ? Qt::Checked : Qt::Unchecked);
    if (at != FChosen.end()) {
      // A chosen value is coloured by its position in FChosen, the same position the chart and the
      // readings use.
      value->setForeground(0, TrendChart::colour(static_cast<int>(at - FChosen.begin())));
      drive->setExpanded(true);
    }
  }
  // A few drives are shown open; many stay closed to be looked through.
  if (drives.size() <= 6)
    for (auto& [key, drive] : drives) drive->setExpanded(true);
  FFilling = false;
  if (changed) load();
  placeEmptyNote();
  showState();
}

// Setting the state runs itemChanged, which may refuse and uncheck the item again when kMostSeries
// are chosen; the result compares the state that remains with the one asked for. A key absent from
// the tree gives false.
bool TTrendF::choose(const HistoryKey& key, bool on) {
  for (QTreeWidgetItemIterator it(TreeSeries); *it; ++it) {
    QTreeWidgetItem* item = *it;
    const QVariant v = item->data(0, kSeriesRole);
    if (!v.isValid() || FSeries[static_cast<size_t>(v.toInt())].key != key) continue;
    item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    return (item->checkState(0) == Qt::Checked) == on;
  }
  return false;
}

void TTrendF::itemChanged(QTreeWidgetItem* item) {
  if (FFilling) return;
  const QVariant v = item->data(0, kSeriesRole);
  if (!v.isValid()) return;
  const HistorySeries& s = FSeries[static_cast<size_t>(v.toInt())];
  const auto at = std::find_if(FChosen.begin(), FChosen.end(), [&](const HistorySeries& c) { return c.key == s.key; });
  const bool on = item->checkState(0) == Qt::Checked;
  // State and membership already agree: nothing to do.
  if (on == (at != FChosen.end())) return;
  // A value beyond kMostSeries is unchecked again under FFilling, so that change does not come
  // back here; FNote says why until the next accepted change.
  if (on && static_cast<int>(FChosen.size()) >= kMostSeries) {
    FFilling = true;
    item->setCheckState(0, Qt::Unchecked);
    FFilling = false;
    FNote = (FEnglish ? QStringLiteral("At most %1 values are shown at once") : QStringLiteral("最多同时显示%1个数值"))
                .arg(kMostSeries);
    showState();
    return;
  }
  FNote.clear();
  // A new value goes last; removing one moves every later value up one place and so changes its
  // colour, which is why every item is recoloured below, under FFilling since setForeground also
  // emits itemChanged.
  if (on)
    FChosen.push_back(s);
  else
    FChosen.erase(at);
  // The tree names each chosen value in its curve's colour.
  FFilling = true;
  for (QTreeWidgetItemIterator it(TreeSeries); *it; ++it) {
    const QVariant iv = (*it)->data(0, kSeriesRole);
    if (!iv.isValid()) continue;
    const HistoryKey k = FSeries[static_cast<size_t>(iv.toInt())].key;
    const auto c = std::find_if(FChosen.begin(), FChosen.end(), [&](const HistorySeries& x) { return x.key == k; });
    (*it)->setForeground(0, c != FChosen.end() ? QBrush(TrendChart::colour(static_cast<int>(c - FChosen.begin())))
                                               : palette().brush(QPalette::Text));
  }
  FFilling = false;
  load();
}

void TTrendF::choosePreset(TrendPreset preset) {
  // Custom takes the fields as the range; if they make none, FPreset is left as it was and
  // showFields puts the fields and the combo back to the current range and preset.
  if (preset == TrendPreset::Custom) {
    applyFields();
    showFields();
    return;
  }
  FPreset = preset;
  FNote.clear();
  setRange(PresetRange(preset, now()), true);
}

bool TTrendF::applyFields() {
  // CustomRange judges the fields against now; on failure the range stays and its reason is shown.
  TrendRange r;
  QString why;
  if (!CustomRange(EdFrom->dateTime().toMSecsSinceEpoch(), EdTo->dateTime().toMSecsSinceEpoch(), now(), r, &why,
                   FEnglish)) {
    FNote = why;
    showState();
    return false;
  }
  FPreset = TrendPreset::Custom;
  FNote.clear();
  setRange(r, true);
  return true;
}

void TTrendF::zoom(double factor, int64_t centreMs) {
  // Zoom and pan both leave the preset, and ZoomRange and PanRange keep the result within
  // bounds().
  FPreset = TrendPreset::Custom;
  setRange(ZoomRange(FRange, factor, centreMs, bounds()), false);
}

void TTrendF::pan(int64_t deltaMs) {
  FPreset = TrendPreset::Custom;
  setRange(PanRange(FRange, deltaMs, bounds()), false);
}

// From the earliest first time among chosen series with data to now; a series whose lastMs is not
// above zero or lies before its firstMs is left out, and with none left both ends are now.
TrendBounds TTrendF::bounds() const {
  const int64_t t = now();
  int64_t earliest = t;
  for (const HistorySeries& s : FChosen)
    if (s.lastMs >= s.firstMs && s.lastMs > 0) earliest = std::min(earliest, s.firstMs);
  return {earliest, t};
}

// The chart gets the range before the cursors are set, so its cursors are placed on the new axis.
// A read is asked for when the range changed or when what is shown was read for another range;
// asking again for the same range while it already is shown reads nothing.
void TTrendF::setRange(const TrendRange& r, bool placeCursors) {
  const bool same = r == FRange;
  FRange = r;
  FChart->setRange(r);
  for (int i = 0; i < 2; ++i) {
    // New cursors a third and two thirds in; after a zoom or a move they
    // keep their times while these are shown.
    const int64_t wanted = placeCursors ? r.fromMs + r.spanMs() * (i + 1) / 3 : FChart->cursorMs(i);
    FChart->setCursor(i, std::clamp(wanted, r.fromMs, r.toMs));
  }
  showFields();
  if (!same || FShown.range != r) load();
  showReadings();
}

void TTrendF::setCursor(int which, int64_t ms) {
  FChart->setCursor(which, std::clamp(ms, FRange.fromMs, FRange.toMs));
  showReadings();
}

void TTrendF::showFields() {
  // Signals of the fields and the combo are blocked while they are written back from FRange and
  // FPreset.
  const QSignalBlocker a(EdFrom), b(EdTo), c(CbPreset);
  EdFrom->setDateTime(QDateTime::fromMSecsSinceEpoch(FRange.fromMs));
  EdTo->setDateTime(QDateTime::fromMSecsSinceEpoch(FRange.toMs));
  const auto* p = std::find(std::begin(kTrendPresets), std::end(kTrendPresets), FPreset);
  CbPreset->setCurrentIndex(static_cast<int>(p - std::begin(kTrendPresets)));
}

void TTrendF::load() {
  TrendQuery q;
  q.series = FChosen;
  q.range = FRange;
  // The point budget follows the plot's pixel width and the step follows the span and that budget;
  // the read then runs on the loader's thread and showState reports it under way.
  q.maxPoints = TrendMaxPoints(FChart->plotWidth());
  q.stepMs = TrendStepMs(FRange.spanMs(), q.maxPoints);
  FLoader->load(std::move(q));
  showState();
}

void TTrendF::resultArrived(TrendResult result) {
  FShown = std::move(result);
  // An empty result clears the chart but still hands it the result's range.
  if (FShown.series.empty())
    FChart->clear(FShown.range);
  else
    FChart->draw(FShown.series, FShown.events, FShown.range);
  // Export is possible only while something is shown.
  BtnExport->setEnabled(!FShown.series.empty());
  showReadings();
  placeEmptyNote();
  showState();
}

void TTrendF::showReadings() {
  const bool en = FEnglish;
  const QTimeZone zone = QTimeZone::systemTimeZone();
  // The header line shows both cursor times and their distance, second minus first.
  const int64_t c1 = FChart->cursorMs(0), c2 = FChart->cursorMs(1);
  LabCursors->setText((en ? QStringLiteral("Cursor 1: %1     Cursor 2: %2     Δt: %3")
                          : QStringLiteral("游标1：%1     游标2：%2     间隔：%3"))
                          .arg(TrendTimeText(c1, zone), TrendTimeText(c2, zone), TrendDurationText(c2 - c1, en)));
  const auto& shown = FShown.series;
  // One row for each shown series, in the chart's order, so row n has the colour of series n;
  // setRowCount drops rows left over from a larger result.
  GridReadings->setRowCount(static_cast<int>(shown.size()));
  // A cursor reads only inside the range the last result covers; after a zoom out, before the new
  // read arrives, a cursor may lie outside it.
  const auto inShown = [this](int64_t t) { return t >= FShown.range.fromMs && t <= FShown.range.toMs; };
  for (size_t i = 0; i < shown.size(); ++i) {
    const TrendSeriesData& d = shown[i];
    const int row = static_cast<int>(i);
    const std::optional<HistoryPoint> r1 = inShown(c1) ? TrendReadingAt(d, c1) : std::nullopt;
    const std::optional<HistoryPoint> r2 = inShown(c2) ? TrendReadingAt(d, c2) : std::nullopt;
    // A cursor outside what was read (a read under way) reads nothing yet;
    // a series whose read failed says so.
    const auto reading = [&](int64_t t, const std::optional<HistoryPoint>& r) {
      if (!d.error.isEmpty()) return ZhEn(en, "读取失败", "read failed");
      if (!inShown(t)) return ZhEn(en, "正在读取……", "reading…");
      return TrendReadingText(r, d, t, zone, en);
    };
    const QStringList cells{TrendSeriesLabel(d.series, en), reading(c1, r1), reading(c2, r2),
                            d.error.isEmpty() ? TrendDifferenceText(r1, r2, d) : QString(), d.series.unit};
    for (int c = 0; c < kColumns; ++c) {
      QTableWidgetItem* item = GridReadings->item(row, c);
      // Cells are made once and reused on each later call.
      if (!item) {
        item = new QTableWidgetItem;
        GridReadings->setItem(row, c, item);
      }
      item->setText(cells[c]);
      item->setToolTip(d.error.isEmpty() ? QString() : d.error);
      if (c == ColName) item->setForeground(TrendChart::colour(row));
      if (c == ColDiff) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
  }
}

// The state line joins the open error, the read's progress or its summary, per-series errors and
// FNote; empty parts are removed so no separator stands alone.
void TTrendF::showState() {
  const bool en = FEnglish;
  QStringList parts;
  if (!FOpenError.isEmpty())
    parts << (en ? QStringLiteral("The history cannot be opened: %1") : QStringLiteral("无法打开历史记录：%1"))
                 .arg(FOpenError);
  if (FLoader->loading()) {
    parts << ZhEn(en, "正在读取……", "Reading…");
  } else if (!FShown.series.empty()) {
    QStringList steps;
    int points = 0;
    for (const TrendSeriesData& d : FShown.series) {
      points += static_cast<int>(d.points.size());
      const QString step = TrendStepText(d.stepMs, en);
      // Each step text appears once and failed series add none: two series at one step and one at
      // another give two texts.
      if (!steps.contains(step) && d.error.isEmpty()) steps << step;
    }
    parts << steps.join(QStringLiteral(", "));
    parts << (en ? QStringLiteral("%1 points, %2 events") : QStringLiteral("%1 个点，%2 个事件"))
                 .arg(points)
                 .arg(FShown.events.size());
    for (const TrendSeriesData& d : FShown.series)
      if (!d.error.isEmpty()) parts << TrendSeriesLabel(d.series, en) + QStringLiteral(": ") + d.error;
    // The result's error is not repeated when it is the open error already shown.
    if (!FShown.error.isEmpty() && FShown.error != FOpenError) parts << FShown.error;
  }
  if (!FNote.isEmpty()) parts << FNote;
  parts.removeAll(QString());
  LabState->setText(parts.join(QStringLiteral("  ·  ")));
}

// The first reason that holds wins. The last case needs a finished read whose series all came back
// without points and without error.
void TTrendF::placeEmptyNote() {
  const bool en = FEnglish;
  QString text;
  if (!FOpenError.isEmpty())
    text = ZhEn(en, "无法打开历史记录", "The history cannot be opened") + QLatin1Char('\n') + FOpenError;
  else if (!FSeriesLoaded)
    text = ZhEn(en, "正在读取……", "Reading…");
  else if (FSeries.empty())
    text = ZhEn(en, "还没有保存的历史记录", "No history is kept yet");
  else if (FChosen.empty())
    text = ZhEn(en, "请在左侧选择要显示的数值", "Choose the values to show on the left");
  else if (!FLoader->loading() && !FShown.series.empty() &&
           std::all_of(FShown.series.begin(), FShown.series.end(),
                       [](const TrendSeriesData& d) { return d.points.empty() && d.error.isEmpty(); }))
    text = ZhEn(en, "这段时间没有保存的数值", "Nothing is kept in this range");
  LabEmpty->setText(text);
  LabEmpty->setVisible(!text.isEmpty());
  // The note is centred in the plot inset by 40 pixels on each side, and may be at least 100
  // pixels wide when the plot is smaller.
  const QRect room = FChart->Chart->rect().adjusted(40, 40, -40, -40);
  LabEmpty->setMaximumWidth(std::max(room.width(), 100));
  LabEmpty->adjustSize();
  QRect place(QPoint(), LabEmpty->size());
  place.moveCenter(room.center());
  LabEmpty->setGeometry(place);
}

void TTrendF::chooseExport() {
  if (FShown.series.empty()) {
    FNote = ZhEn(FEnglish, "没有显示的数值", "No value is shown");
    showState();
    return;
  }
  // The proposed name is the export folder followed by trend_ and the local time; an empty name
  // from the dialog (cancelled) exports nothing.
  const QString suggested = FExportFolder + QStringLiteral("trend_") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                            QStringLiteral(".csv");
  const QString file = QFileDialog::getSaveFileName(this, ZhEn(FEnglish, "导出历史趋势", "Export the trend"), suggested,
                                                    QStringLiteral("CSV (*.csv)"));
  if (!file.isEmpty()) exportCsv(file);
}

void TTrendF::exportCsv(const QString& file, bool quiet) {
  const bool en = FEnglish;
  // One export at a time: a second one is refused with a note.
  if (FExport) {
    FNote = ZhEn(en, "上一个导出还在写入", "The previous export is still being written");
    showState();
    return;
  }
  // What is shown is handed over by value: the chart may change meanwhile.
  struct Job {
    std::vector<TrendSeriesData> series;
    std::vector<HistoryEvent> events;
    TrendRange range;
    bool ok = false;
    QString error;
  };
  // The job is shared by the thread's function, which writes ok and error, and by the finished
  // handler, which reads them only after the thread has ended.
  auto job = std::make_shared<Job>();
  job->series = FShown.series;
  job->events = FShown.events;
  job->range = FShown.range;
  FExportError.clear();
  FExport = QThread::create([job, file, en] {
    job->ok = WriteTrendCsv(file, job->series, job->events, job->range, QTimeZone::systemTimeZone(), &job->error, en);
  });
  // With the window as context, the handler runs in the window's thread; clearing FExport makes
  // exporting() false and lets the next export start.
  connect(FExport, &QThread::finished, this, [this, job, file, quiet] {
    FExport->deleteLater();
    FExport = nullptr;
    if (job->ok) {
      FNote = (FEnglish ? QStringLiteral("Exported to %1") : QStringLiteral("已导出到 %1")).arg(file);
    } else {
      FExportError = job->error;
      FNote = job->error;
      if (!quiet) QMessageBox::warning(this, windowTitle(), job->error);
    }
    showState();
  });
  FNote = ZhEn(en, "正在导出……", "Exporting…");
  showState();
  // The thread starts only after its finished handler is connected, so a very short write still
  // reaches it.
  FExport->start();
}

}  // namespace kelvara
