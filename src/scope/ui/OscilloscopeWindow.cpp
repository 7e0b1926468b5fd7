#include "scope/ui/OscilloscopeWindow.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/AppSession.h"
#include "app/DeviceManagement.h"
#include "app/DeviceTypes.h"
#include "app/GridLayout.h"
#include "desktop/ui/DesktopHost.h"
#include "desktop/ui/SaveName.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "link/WholeFile.h"
#include "scope/ChannelChoice.h"
#include "scope/ScopeCsv.h"
#include "scope/TriggerFile.h"
#include "scope/ui/ChannelDialog.h"

namespace kelvara {

namespace {

constexpr int kRowHeight = 18;
constexpr int kButtonSize = 22;

// The CSV button: its caption, or the export's progress (percent >= 0).
QString csvButtonText(bool en, int percent) {
  if (percent < 0) return ZhEn(en, "导出CSV", "export CSV");
  return ZhEn(en, "导出CSV %1%", "export CSV %1%").arg(percent);
}
// Above the grid: the elapsed time, the two radio buttons, the cursor read-out.
constexpr int kPanelStrip = 20;
constexpr int kDefaultRefreshMs = 500;
// Column widths until the user's are saved.
const int kDefaultWidths[TOscillF::kColumns] = {44, 90, 58, 58, 58, 58, 58, 58, 40};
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
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    static const QColor colours[] = {Qt::red, QColor(0, 128, 0), QColor(0, 0, 128)};
    const int row = index.row() + 1;
    const QString text = index.data().toString();
    if (row < 2 || row > 4 || text.isEmpty()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    painter->save();
    painter->fillRect(option.rect, FBackground);
    painter->setPen(colours[row - 2]);
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(6, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
  }

 private:
  QColor FBackground;
};

QString channelMark(bool shownFlag, int channel) {
  return (shownFlag ? QStringLiteral("√CH") : QStringLiteral("CH")) + QString::number(channel + 1);
}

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

QPushButton* chartButton(const QString& text, const QString& hint, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFixedSize(kButtonSize, kButtonSize);
  b->setToolTip(hint);
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

TOscillF::TOscillF(DesktopHost& host, QWidget* parent)
    : QDialog(parent), FHost(host), FRecorder([this] { return nowMs() * 1000; }) {
  const bool en = host.english();
  setModal(false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);

  BtnStart = new QPushButton(ZhEn(en, "开始", "Start"), this);
  BtnStart->setToolTip(ZhEn(en, "开始录波", "Start/stopping wave recording"));
  BtnSaveWave = new QPushButton(ZhEn(en, "保存波形", "save wave"), this);
  BtnSaveWave->setToolTip(ZhEn(en, "保存波形文件", "Save wave recording to file"));
  BtnOpenWave = new QPushButton(ZhEn(en, "打开波形", "open wave"), this);
  BtnOpenWave->setToolTip(ZhEn(en, "打开波形文件", "Open wave recording from file"));
  // Wide enough for the export's progress, so that nothing moves meanwhile.
  BtnCsv = new QPushButton(csvButtonText(en, 100), this);
  BtnCsv->setMinimumWidth(BtnCsv->sizeHint().width());
  BtnCsv->setText(csvButtonText(en, -1));
  BtnCsv->setToolTip(ZhEn(en, "把录波导出为CSV表格文件", "Export the recording as a CSV file"));
  BtnPicture = new QPushButton(ZhEn(en, "保存图片", "save picture"), this);
  BtnPicture->setToolTip(ZhEn(en, "把图表保存为PNG图片", "Save the chart as a PNG picture"));
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(BtnStart);
  top->addSpacing(16);
  for (QPushButton* b : {BtnSaveWave, BtnOpenWave, BtnCsv, BtnPicture}) top->addWidget(b);
  top->addStretch(1);
  for (QPushButton* b : {BtnStart, BtnSaveWave, BtnOpenWave, BtnCsv, BtnPicture}) b->setAutoDefault(false);

  Chart = new QCustomPlot(this);
  setUpChart();
  top->addWidget(BtnPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addLayout(top);
  layout->addLayout(makeTriggerRow());
  // The trigger's state where the button row has room.
  top->insertSpacing(top->count() - 2, 12);
  top->insertWidget(top->count() - 2, LabTrigState, 4);
  layout->addWidget(Chart, 1);

  OsciTimer = new QTimer(this);
  OsciTimer->setInterval(kDefaultRefreshMs);
  connect(OsciTimer, &QTimer::timeout, this, [this] { RefreshTick(); });

  setUpPanel();

  connect(BtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(); });
  connect(BtnSaveWave, &QPushButton::clicked, this, [this] { BtnSaveWaveClick(); });
  connect(BtnOpenWave, &QPushButton::clicked, this, [this] { BtnOpenWaveClick(); });
  connect(BtnCsv, &QPushButton::clicked, this, [this] { BtnCsvClick(); });
  connect(BtnPicture, &QPushButton::clicked, this, [this] { BtnPictureClick(); });
  // Made in the intake (the link's receive event): only noted there, looked
  // at by the refresh tick.
  FRecorder.onCapture = [this](const ScopeCapture& c) { FPending.push_back(c); };
  resize(950, 450);
}

QLayout* TOscillF::makeTriggerRow() {
  const bool en = FHost.english();
  const auto combo = [this](std::initializer_list<QString> items, const QString& hint) {
    auto* c = new QComboBox(this);
    for (const QString& i : items) c->addItem(i);
    c->setToolTip(hint);
    return c;
  };
  CBTrigMode = combo({ZhEn(en, "自动", "auto"), ZhEn(en, "单次", "single"), ZhEn(en, "正常", "normal")},
                     ZhEn(en, "自动：一直录波；单次：捕获一次后停止；正常：每次触发都捕获",
                          "auto: record until stopped; single: stop after one capture; normal: capture at every "
                          "trigger"));
  CBTrigSource = combo({QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"), QStringLiteral("CH4"),
                        ZhEn(en, "故障", "fault"), ZhEn(en, "运行→停止", "run→stop")},
                       ZhEn(en, "触发源：通道越过电平、变频器故障或由运行到停止",
                            "Trigger on a channel crossing the level, on a drive fault or on run to stop"));
  CBTrigEdge = combo({ZhEn(en, "上升", "rising"), ZhEn(en, "下降", "falling"), ZhEn(en, "双向", "either")},
                     ZhEn(en, "越过电平的方向", "Direction of the crossing"));
  EdTrigLevel = new QDoubleSpinBox(this);
  EdTrigLevel->setRange(-1e6, 1e6);
  EdTrigLevel->setDecimals(2);
  EdTrigLevel->setMaximumWidth(96);
  EdTrigLevel->setToolTip(ZhEn(en, "触发电平，通道的单位", "Trigger level, in the channel's units"));
  EdTrigHyst = new QDoubleSpinBox(this);
  EdTrigHyst->setRange(0, 1e6);
  EdTrigHyst->setDecimals(2);
  EdTrigHyst->setMaximumWidth(80);
  EdTrigHyst->setToolTip(ZhEn(en, "回差：数值须先退回这么多，才可再次触发（抗干扰）",
                              "Hysteresis: how far the value must go back before it can trigger again (noise)"));
  EdTrigFault = new QSpinBox(this);
  EdTrigFault->setRange(0, 0xFFFF);
  EdTrigFault->setSpecialValueText(ZhEn(en, "任意", "any"));
  EdTrigFault->setMaximumWidth(72);
  EdTrigFault->setToolTip(ZhEn(en, "等待的故障码，0为任意故障", "Fault code to wait for; 0: any fault"));
  EdTrigPre = new QSpinBox(this);
  EdTrigPre->setRange(0, kMaxPreTriggerPercent);
  EdTrigPre->setValue(20);
  EdTrigPre->setSuffix(QStringLiteral(" %"));
  EdTrigPre->setToolTip(ZhEn(en, "触发前的数据占一次捕获的比例", "Share of a capture before the trigger"));
  CKTrigSave = new QCheckBox(ZhEn(en, "自动保存", "save captures"), this);
  CKTrigSave->setToolTip(
      ZhEn(en, "每次捕获保存为 Data 文件夹中的 wave_…_trig.dll", "Save each capture as Data/wave_…_trig.dll"));
  LabTrigState = new QLabel(this);
  // A long state (captures, interval) is cut, never widens the window; the
  // hint holds it whole.
  LabTrigState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  LabTrigState->setMinimumWidth(120);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  const auto label = [this, row](const QString& text) { row->addWidget(new QLabel(text, this)); };
  label(ZhEn(en, "触发：", "Trigger:"));
  row->addWidget(CBTrigMode);
  row->addWidget(CBTrigSource);
  row->addWidget(CBTrigEdge);
  label(ZhEn(en, "电平", "level"));
  row->addWidget(EdTrigLevel);
  label(ZhEn(en, "回差", "hyst."));
  row->addWidget(EdTrigHyst);
  label(ZhEn(en, "故障码", "code"));
  row->addWidget(EdTrigFault);
  label(ZhEn(en, "预触发", "pre"));
  row->addWidget(EdTrigPre);
  row->addWidget(CKTrigSave);
  row->addStretch(1);
  for (QComboBox* c : {CBTrigMode, CBTrigSource})
    connect(c, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { enableTriggerRow(); });
  enableTriggerRow();
  return row;
}

TriggerSettings TOscillF::triggerSettings() const {
  TriggerSettings t;
  t.mode = static_cast<TriggerMode>(CBTrigMode->currentIndex());
  const int source = CBTrigSource->currentIndex();
  t.source = source < kScopeChannels    ? TriggerSource::Level
             : source == kScopeChannels ? TriggerSource::Fault
                                        : TriggerSource::RunStop;
  t.channel = source < kScopeChannels ? source : 0;
  t.edge = static_cast<TriggerEdge>(CBTrigEdge->currentIndex());
  t.level = EdTrigLevel->value();
  t.hysteresis = EdTrigHyst->value();
  t.faultCode = static_cast<uint16_t>(EdTrigFault->value());
  t.prePercent = EdTrigPre->value();
  return t;
}

void TOscillF::setTriggerSettings(const TriggerSettings& t) {
  CBTrigMode->setCurrentIndex(static_cast<int>(t.mode));
  CBTrigSource->setCurrentIndex(t.source == TriggerSource::Level   ? std::clamp(t.channel, 0, kScopeChannels - 1)
                                : t.source == TriggerSource::Fault ? kScopeChannels
                                                                   : kScopeChannels + 1);
  CBTrigEdge->setCurrentIndex(static_cast<int>(t.edge));
  EdTrigLevel->setValue(t.level);
  EdTrigHyst->setValue(t.hysteresis);
  EdTrigFault->setValue(t.faultCode);
  EdTrigPre->setValue(t.prePercent);
  enableTriggerRow();
}

void TOscillF::enableTriggerRow() {
  // The trigger of a recording is fixed at its start.
  const bool idle = !FRecorder.recording();
  const TriggerSettings t = triggerSettings();
  const bool triggered = t.mode != TriggerMode::Auto;
  CBTrigMode->setEnabled(idle);
  for (QWidget* w : std::initializer_list<QWidget*>{CBTrigSource, EdTrigPre, CKTrigSave})
    w->setEnabled(idle && triggered);
  const bool level = triggered && t.source == TriggerSource::Level;
  for (QWidget* w : std::initializer_list<QWidget*>{CBTrigEdge, EdTrigLevel, EdTrigHyst}) w->setEnabled(idle && level);
  EdTrigFault->setEnabled(idle && triggered && t.source == TriggerSource::Fault);
}

void TOscillF::setUpChart() {
  const bool en = FHost.english();
  Chart->legend->setVisible(false);
  Chart->setInteractions(QCP::Interactions());
  Chart->setBackground(palette().color(QPalette::Window));
  Chart->axisRect()->setBackground(Qt::white);
  for (QCPAxis* a : {Chart->xAxis, Chart->yAxis}) {
    a->setBasePen(QPen(kMaroon));
    a->setTickPen(QPen(kMaroon));
    a->setSubTickPen(QPen(kMaroon));
    a->setTickLabelColor(kMaroon);
    // Room for the buttons beside the axes.
    a->setPadding(kButtonSize + 2);
  }
  Chart->axisRect()->setMinimumMargins(QMargins(0, kButtonSize + 4, 12, 0));
  for (int c = 0; c < kScopeChannels; ++c) {
    Curves[static_cast<size_t>(c)] = Chart->addGraph();
    Curves[static_cast<size_t>(c)]->setPen(QPen(kChannelColours[c], 1));
    Curves[static_cast<size_t>(c)]->setAdaptiveSampling(true);
  }
  // The cursors have a buffer of their own: dragging one repaints only it,
  // never the curves. The lines are plain yellow: the toolkit has no XOR pen.
  Chart->addLayer(QStringLiteral("cursors"), Chart->layer(QStringLiteral("main")), QCustomPlot::limAbove);
  Chart->layer(QStringLiteral("cursors"))->setMode(QCPLayer::lmBuffered);
  for (QCPItemLine*& line : FCursorLines) {
    line = new QCPItemLine(Chart);
    line->setLayer(QStringLiteral("cursors"));
    line->setPen(QPen(Qt::yellow, 1));
    line->setAntialiased(false);
    line->setSelectable(false);
    line->setClipToAxisRect(true);
    line->start->setType(QCPItemPosition::ptAbsolute);
    line->end->setType(QCPItemPosition::ptAbsolute);
    line->setVisible(false);
  }
  // The trigger instant: a dashed line at time 0 of a capture.
  FTriggerLine = new QCPItemStraightLine(Chart);
  FTriggerLine->setPen(QPen(QColor(255, 128, 0), 1, Qt::DashLine));
  FTriggerLine->setSelectable(false);
  FTriggerLine->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
  FTriggerLine->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
  FTriggerLine->setVisible(false);
  Chart->setSelectionRectMode(QCP::srmNone);
  // The labels follow every change of the value range, whoever made it;
  // the horizontal cursors read what lies under them after every redraw.
  connect(Chart->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { applyYLabels(); });
  connect(Chart, &QCustomPlot::afterReplot, this, [this] { readLevels(false); });
  connect(Chart->selectionRect(), &QCPSelectionRect::accepted, this,
          [this](const QRect& rect, QMouseEvent* e) { selectionZoom(rect, e); });
  connect(Chart, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
    FPressAt = e->pos();
    if (e->button() != Qt::LeftButton) {
      Chart->setSelectionRectMode(QCP::srmNone);
      return;
    }
    chartPress(e->pos());
  });
  connect(Chart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { chartMove(e->pos()); });
  connect(Chart, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) { chartRelease(); });
  Chart->installEventFilter(this);

  BtnUp = chartButton(QStringLiteral("∧"), QString(), Chart);
  BtnDown = chartButton(QStringLiteral("∨"), QString(), Chart);
  BtnAuto = chartButton(QStringLiteral("※"),
                        ZhEn(en, "自动匹配合适尺寸", "Y-axis automatic matching with appropriate size"), Chart);
  BtnZoomIn = chartButton(QStringLiteral("⊕"), ZhEn(en, "放大波形", "X-axis amplify waveform"), Chart);
  BtnZoomOut = chartButton(QStringLiteral("⊙"), ZhEn(en, "缩小波形", "X-axis reduce waveform"), Chart);
  BtnLeft = chartButton(QStringLiteral("<"), ZhEn(en, "向后移动", "Waveform moves to the left"), Chart);
  BtnRight = chartButton(QStringLiteral(">"), ZhEn(en, "向前移动", "Waveform moves to the right"), Chart);
  // In the button row: on the chart it would hide under the panel it shows.
  BtnPanel = chartButton(QStringLiteral("□"), ZhEn(en, "显示/隐藏通道分析窗口", "Display analysis window"), this);
  connect(BtnUp, &QPushButton::clicked, this, [this] { BtnUpClick(); });
  connect(BtnDown, &QPushButton::clicked, this, [this] { BtnDownClick(); });
  connect(BtnAuto, &QPushButton::clicked, this, [this] { BtnAutoClick(); });
  connect(BtnZoomIn, &QPushButton::clicked, this, [this] { BtnZoomInClick(); });
  connect(BtnZoomOut, &QPushButton::clicked, this, [this] { BtnZoomOutClick(); });
  connect(BtnLeft, &QPushButton::clicked, this, [this] { BtnLeftClick(); });
  connect(BtnRight, &QPushButton::clicked, this, [this] { BtnRightClick(); });
  connect(BtnPanel, &QPushButton::clicked, this, [this] { BtnPanelClick(); });
}

void TOscillF::setUpPanel() {
  const bool en = FHost.english();
  Panel = new QFrame(Chart);
  Panel->setFrameShape(QFrame::StyledPanel);
  QPalette white = Panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel->setPalette(white);
  Panel->setAutoFillBackground(true);
  LabTime = new QLabel(Panel);
  LabCursor = new QLabel(Panel);
  RBVertical = new QRadioButton(ZhEn(en, "垂直", "vertical"), Panel);
  RBLevel = new QRadioButton(ZhEn(en, "水平", "level"), Panel);
  RBVertical->setChecked(true);
  BtnHide = new QPushButton(QStringLiteral("X"), Panel);
  BtnHide->setToolTip(ZhEn(en, "隐藏测量数据表", "Hide measurement data grid"));
  BtnHide->setFixedSize(20, 18);
  BtnHide->setAutoDefault(false);
  BtnHide->setFocusPolicy(Qt::NoFocus);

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
  Grid->setItemDelegate(new MeasureDelegate(palette().color(QPalette::Window), Grid));
  for (int r = 0; r < kScopeChannels; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem;
      // The channel's mark, name and unit change only through their actions.
      if (c == ColCh || c == ColName || c == ColUnit) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      Grid->setItem(r, c, item);
    }
  }
  FApplyingWidths = true;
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
          [this](int row, int column) { cellDoubleClicked(row + 1, column); });
  connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    if (FApplyingWidths) return;
    if (FShownOnce) markLayoutChanged();
    fitPanelToGrid();
  });
  for (QWidget* w : {static_cast<QWidget*>(Panel), static_cast<QWidget*>(LabTime), static_cast<QWidget*>(LabCursor)})
    w->installEventFilter(this);
  fitPanelToGrid();
}

// ------------------------------------------------------------ showing

void TOscillF::readDefinitions() {
  AppSession& s = FHost.session();
  FRecorder.definitions().clear();
  FDefsFile = ChannelDefsFile(s.lstPath(QStringLiteral("OscillRec.dll")), FHost.english());
  QString error;
  if (!FDefsFile.load(FRecorder.definitions(), &error))
    s.comm.messages.AddMessage(error, MessageSource::DeviceListRead, 0, kShowPermanent);
}

void TOscillF::firstShowing() {
  readDefinitions();
  AppSession& s = FHost.session();
  RestoreWindowSettings(s.settingsFile(), QStringLiteral("Osci"), s.settings);
  const SysSettings saved = s.settings;
  QFont f = font();
  f.setFamily(FHost.hostWindow()->font().family());
  setFont(f);
  resize(saved.OsciWidth, saved.OsciHeight);
  ScopeChannels channels;
  channels.defIndex = {saved.Osci_Val1, saved.Osci_Val2, saved.Osci_Val3, saved.Osci_Val4};
  for (int& i : channels.defIndex) i = std::clamp(i, 0, 255);
  channels.shown = {saved.OsciCB_CH1, saved.OsciCB_CH2, saved.OsciCB_CH3, saved.OsciCB_CH4};
  FRecorder.setChannels(channels);
  FChannelsChosen = ChannelsChosen(channels.defIndex);
  const std::vector<int> widths = TextToColWidths(saved.OsciGrid, kColumns);
  FApplyingWidths = true;
  for (int c = 0; c < static_cast<int>(widths.size()); ++c) Grid->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  FApplyingWidths = false;
  fitPanelToGrid();
  Panel->move(saved.OsciPanL, saved.OsciPanT);
  OsciTimer->setInterval(std::clamp(saved.OsciTimer, TOscillSetF::kShortestRefreshMs, TOscillSetF::kLongestRefreshMs));

  // Axes and cursors. The saved range is where the axis starts; a
  // recording widens it to take in its curves.
  Chart->yAxis->setRange(0, 10);
  YRange(saved.MinY / 100.0, saved.MaxY / 100.0);
  XPoints(saved.MaxX);
  X1 = saved.X1Pos < 6 ? width() / 3 : saved.X1Pos;
  X2 = saved.X2Pos;
  if (X1 >= X2) X2 = X1 + 30;
  Y1 = saved.Y1Pos < 6 ? height() / 3 : saved.Y1Pos;
  Y2 = 2 * Y1;
  RBVertical->setChecked(true);
  b_cursor = Vertical;
  LabTime->clear();
  LabCursor->clear();

  view().w = 0;
  view().s = 0;
  fillChannelColumns();
  FShownOnce = true;
}

void TOscillF::showFor(TDeviceClass& device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  if (!FShownOnce) firstShowing();
  FRecorder.setDevice(&device);
  // A recording on the chart keeps the channels it was made with.
  if (!FChannelsChosen && !hasWave()) applyDefaultChannels(device);
  setWindowTitle(
      ZhEn(en, "示波器", "oscilloscope") + QStringLiteral("  ") +
      DeviceCaption(device.DevName(), s.types.displayName(device.typeIndex(), device.sType()), device.DevID(), en));
  FRecorder.stop();
  BtnStart->setText(ZhEn(en, "开始", "Start"));
  show();
  takeReceiveEvent();
  OsciTimer->start();
  placeChartButtons();
  keepPanelInside();
  drawCursors();
  raise();
  activateWindow();
}

void TOscillF::applyDefaultChannels(const TDeviceClass& device) {
  AppSession& s = FHost.session();
  ScopeChannels channels = FRecorder.channels();
  channels.defIndex =
      DefaultChannels(FRecorder.definitions(), s.database.GridRows(device.sType()),
                      ScopeMainBlock(TypeCommandList(s.settingsFile(), device.sType()), device.traits()));
  if (channels.defIndex == FRecorder.channels().defIndex) return;
  FRecorder.setChannels(channels);
  fillChannelColumns();
  applyYLabels();
}

void TOscillF::takeReceiveEvent() {
  TDevList* devices = FHost.session().devices.get();
  if (!isVisible() || !devices) return;
  if (FLease && FLease->linked()) {
    FLease->renew();
    return;
  }
  FLease.emplace(*devices, [this](TDeviceClass* d, const LinkAnswer& a) { RecPro(d, a.reg); });
}

void TOscillF::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // A window that borrowed the receive event meanwhile may not have given
  // it back; recording needs every answer.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) takeReceiveEvent();
}

void TOscillF::done(int r) {
  // Escape and the window's close come here too: a recording, or one no
  // file holds, is not given up without a question.
  const CloseQuestion question = QuestionOnClose(FRecorder.recording(), FShown);
  if (question != CloseQuestion::None &&
      QMessageBox::question(this, windowTitle(), CloseQuestionText(question, FHost.english()),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // Stopped as by its button: a capture under way is kept and shown.
  if (FRecorder.recording()) BtnStartClick();
  restorePolling();
  if (TDevList* devices = FHost.session().devices.get()) {
    devices->setTimeEnable(true);
  }
  FLease.reset();
  OsciTimer->stop();
  SelFlag = 0;
  storeSettings();
  FHost.setToolWindowOpen(false);
  QDialog::done(r);
}

void TOscillF::restorePolling() {
  AppSession& s = FHost.session();
  if (s.devices) FRecorder.restorePolling(s.comm, *s.devices, s.settingsFile());
}

void TOscillF::programClosing() {
  stopCsvExport();
  OsciTimer->stop();
  FRecorder.stop();
  FRecorder.setDevice(nullptr);
}

void TOscillF::storeSettings() {
  if (!FShownOnce) return;
  SysSettings& s = FHost.session().settings;
  // A size the user gave the window is kept for the next run.
  if (width() != s.OsciWidth || height() != s.OsciHeight) markLayoutChanged();
  s.Osci_Val1 = FRecorder.definitionIndex(0);
  s.Osci_Val2 = FRecorder.definitionIndex(1);
  s.Osci_Val3 = FRecorder.definitionIndex(2);
  s.Osci_Val4 = FRecorder.definitionIndex(3);
  s.OsciHeight = height();
  s.OsciWidth = width();
  std::vector<int> widths;
  for (int c = 0; c < kColumns; ++c) widths.push_back(Grid->columnWidth(c));
  s.OsciGrid = ColWidthsToText(widths);
  s.OsciCB_CH1 = shown(0);
  s.OsciCB_CH2 = shown(1);
  s.OsciCB_CH3 = shown(2);
  s.OsciCB_CH4 = shown(3);
  s.OsciPanL = Panel->x();
  s.OsciPanT = Panel->y();
  s.OsciTimer = OsciTimer->interval();
  s.X1Pos = X1;
  s.X2Pos = X2;
  s.MaxY = static_cast<int>(RoundHalfEven(Chart->yAxis->range().upper * 100.0));
  s.MinY = static_cast<int>(RoundHalfEven(Chart->yAxis->range().lower * 100.0));
  s.MaxX = view().N;
}

bool TOscillF::saveDefinitions(QString* error) {
  // A file not read whole at the first showing is kept as it is.
  return FDefsFile.save(FRecorder.definitions(), error);
}

// ------------------------------------------------------------ recording

void TOscillF::BtnStartClick() {
  const bool en = FHost.english();
  if (FRecorder.recording()) {
    // The narrowed polling stays until the window closes.
    FRecorder.stop();
    // A capture under way is kept as far as it got.
    // (One stopped before any sample from its trigger on shows nothing of it.)
    if (std::optional<ScopeCapture> rest = FRecorder.cutShort(); rest && rest->size() > rest->triggerIndex)
      FPending.push_back(std::move(*rest));
    takeCaptures();
    BtnStart->setText(ZhEn(en, "开始", "Start"));
    enableTriggerRow();
    FShown.recorded(FRecorder.taken());
    // A triggered recording leaves its last capture on the chart.
    if (FRecorder.trigger().mode != TriggerMode::Auto && FLastCapture) showCapture(*FLastCapture);
    showTriggerState();
    return;
  }
  BtnStart->setText(ZhEn(en, "停止", "Stop"));
  // The curves of a new recording are always on the chart: the axis widens
  // for them unless "※" fits it to them anyway.
  if (FYFollow != YFollow::Fit) FYFollow = YFollow::Grow;
  for (QCPGraph* g : Curves) g->data()->clear();
  FPending.clear();
  FLastCapture.reset();
  FLastCaptureSaved = false;
  FShown.recorded(0);
  FShownTimesUs.clear();
  FRecorder.setTrigger(triggerSettings());
  // A capture is what the chart shows at once.
  FRecorder.setCaptureLength(view().N);
  FRecorder.start(&FHost.session().comm);
  enableTriggerRow();
  rebuildXLabels();  // no trigger mark until a capture is shown
  showTriggerState();
  Chart->replot();
}

void TOscillF::takeCaptures() {
  if (FPending.empty()) return;
  std::vector<ScopeCapture> pending;
  pending.swap(FPending);
  for (ScopeCapture& c : pending) {
    FLastCaptureSaved = CKTrigSave->isChecked() && saveCapture(c);
    FLastCapture = std::move(c);
  }
  // A single capture ended the recording in the intake.
  if (!FRecorder.recording() && BtnStart->text() != ZhEn(FHost.english(), "开始", "Start")) {
    BtnStart->setText(ZhEn(FHost.english(), "开始", "Start"));
    enableTriggerRow();
    showCapture(*FLastCapture);
  }
}

bool TOscillF::saveCapture(const ScopeCapture& capture) {
  const bool en = FHost.english();
  const QString folder = FHost.session().programFolder() + QStringLiteral("Data/");
  QString error;
  if (!QDir().mkpath(folder)) {
    error = ZhEn(en, "无法创建文件夹 %1", "cannot make the folder %1").arg(QDir::toNativeSeparators(folder));
  } else {
    // Captures of one second each get a name of their own.
    const QString stem = folder + proposedName();
    QString path = stem + QStringLiteral("_trig.dll");
    for (int k = 2; QFileInfo::exists(path); ++k) path = stem + QStringLiteral("-%1_trig.dll").arg(k);
    if (!FScratch) FScratch = std::make_unique<SampleRing>();
    if (WriteCaptureFiles(path, capture, *FScratch, &error, en)) {
      FSavedCaptures << path;
      setStatus(QDir::toNativeSeparators(path));
      return true;
    }
  }
  // No box in the middle of a recording: the status bar and the message list.
  const QString text = ZhEn(en, "捕获 %1 未能保存：%2", "Capture %1 was not saved: %2").arg(capture.number).arg(error);
  setStatus(text);
  FHost.session().comm.messages.AddMessage(text, MessageSource::None, 0, kShowPermanent);
  return false;
}

void TOscillF::showCapture(const ScopeCapture& capture) {
  LoadCapture(view(), capture);
  // Only the last capture is ever shown.
  FShown.recorded(capture.size());
  if (FLastCaptureSaved) FShown.saved(FShown.generation());
  FShownTimesUs = capture.timesUs;
  FRecorder.setChannels(capture.channels);
  fillChannelColumns();
  drawLoaded();
}

void TOscillF::showTriggerState() {
  // The resolution of the trigger instant: the capture's own interval, or
  // while waiting the one measured so far (once there are samples enough).
  double interval = FLastCapture ? FLastCapture->intervalMs() : 0;
  if (FRecorder.recording()) interval = FRecorder.taken() > 100 ? view().interval : 0;
  const QString text = TriggerStateText(FRecorder.triggerState(), FRecorder.captures(), interval, FHost.english());
  LabTrigState->setText(text);
  LabTrigState->setToolTip(text);
}

void TOscillF::RecPro(TDeviceClass* device, uint16_t reg) {
  FRecorder.takeAnswer(device, reg);
}

void TOscillF::RefreshTick() {
  takeCaptures();
  showTriggerState();
  SampleRing& ring = view();
  if (!FRecorder.recording() || ring.counter <= 0) return;
  const RefreshMode mode = ring.planRefresh();
  for (int c = 0; c < kScopeChannels; ++c) {
    // Growing curves grow for every channel; scrolling touches the shown ones.
    if (mode == RefreshMode::Rewrite && !shown(c)) continue;
    FillCurve(ring, mode, c, defOf(c), FValues);
    setCurve(c, FValues);
  }
  showCurves();
  followCurves();
  const int64_t elapsed = FRecorder.updateInterval();
  LabTime->setText(ElapsedText(elapsed));
  // The time labels follow the interval measured.
  if (ring.interval != FLabelInterval) rebuildXLabels();
  Chart->replot();
}

void TOscillF::setCurve(int channel, const std::vector<double>& y) {
  QSharedPointer<QCPGraphDataContainer> data = Curves[static_cast<size_t>(channel)]->data();
  if (data->size() == static_cast<int>(y.size())) {
    // Scrolling: the same points take new values, keys unchanged.
    auto it = data->begin();
    for (double v : y) (it++)->value = v;
    return;
  }
  QVector<QCPGraphData> points(static_cast<int>(y.size()));
  for (int i = 0; i < points.size(); ++i) points[i] = QCPGraphData(i, y[static_cast<size_t>(i)]);
  data->set(points, true);
}

void TOscillF::showCurves() {
  for (int c = 0; c < kScopeChannels; ++c) Curves[static_cast<size_t>(c)]->setVisible(shown(c));
}

void TOscillF::fillChannelColumns() {
  for (int r = 1; r <= kScopeChannels; ++r)
    for (int c = 0; c < kColumns; ++c) setCell(r, c, QString());
  for (int c = 0; c < kScopeChannels; ++c) {
    Curves[static_cast<size_t>(c)]->data()->clear();
    setCell(c + 1, ColCh, channelMark(shown(c), c));
    setCell(c + 1, ColName, hasDefinition(c) ? defOf(c).name1 : QString());
    setCell(c + 1, ColUnit, hasDefinition(c) ? defOf(c).unit1 : QString());
  }
}

int TOscillF::curvePoints(int channel) const {
  return Curves[static_cast<size_t>(channel)]->dataCount();
}

std::vector<double> TOscillF::curveValues(int channel) const {
  std::vector<double> out;
  const QSharedPointer<QCPGraphDataContainer> data = Curves[static_cast<size_t>(channel)]->data();
  out.reserve(static_cast<size_t>(data->size()));
  for (auto it = data->constBegin(); it != data->constEnd(); ++it) out.push_back(it->value);
  return out;
}

// ------------------------------------------------------------ grid

QString TOscillF::cell(int row, int column) const {
  if (row == 0) {
    const QTableWidgetItem* h = Grid->horizontalHeaderItem(column);
    return h ? h->text() : QString();
  }
  const QTableWidgetItem* item = Grid->item(row - 1, column);
  return item ? item->text() : QString();
}

void TOscillF::setCell(int row, int column, const QString& text) {
  if (QTableWidgetItem* item = Grid->item(row - 1, column)) item->setText(text);
}

void TOscillF::cellDoubleClicked(int row, int column) {
  if (row < 1 || row > kScopeChannels) return;
  if (column == ColCh) {
    toggleChannel(row);
  } else if (column == ColName) {
    editChannel(row);
  } else if (row == 1 && column == ColMax) {
    lookUpSample();
  }
}

void TOscillF::toggleChannel(int row) {
  const int c = row - 1;
  FRecorder.setShown(c, !shown(c));
  setCell(row, ColCh, channelMark(shown(c), c));
  markLayoutChanged();
  showCurves();
  applyYLabels();  // the axis speaks of the channels shown
  Chart->replot();
}

TOscillSetF* TOscillF::setDialog() {
  if (!FSetDialog) FSetDialog = new TOscillSetF(FHost, FRecorder.definitions(), *OsciTimer, this);
  return FSetDialog;
}

void TOscillF::editChannel(int row) {
  TOscillSetF* d = setDialog();
  d->setParameterType(device() ? device()->sType() : QString());
  d->prepare(cell(row, ColName));
  if (d->exec() != QDialog::Accepted) return;
  const int index = d->remembered();
  const std::vector<TOsc_Rec>& defs = FRecorder.definitions();
  if (index < 0 || index >= static_cast<int>(defs.size())) return;
  // The channel samples the definition just saved, so that its name and
  // unit are those of what it records.
  FRecorder.setDefinitionIndex(row - 1, index);
  FChannelsChosen = true;
  // Every channel on that definition shows its new name and unit.
  for (int c = 0; c < kScopeChannels; ++c) {
    if (FRecorder.definitionIndex(c) != index) continue;
    setCell(c + 1, ColName, defs[static_cast<size_t>(index)].name1);
    setCell(c + 1, ColUnit, defs[static_cast<size_t>(index)].unit1);
  }
  d->fillNames();
  markLayoutChanged();
  applyYLabels();
  Chart->replot();
}

void TOscillF::lookUpSample() {
  const QString channelText = cell(1, ColMax), slotText = cell(1, ColMin);
  if (!IsDigitsText(channelText) || !IsDigitsText(slotText) || channelText.size() > 9 || slotText.size() > 9) return;
  const int channel = channelText.toInt(), slot = slotText.toInt();
  if (channel >= kScopeChannels || slot >= kRingSamples) return;
  setCell(2, ColMax, QString::number(view().at(channel, slot)));
}

void TOscillF::fitPanelToGrid() {
  int sum = 0;
  for (int c = 0; c < kColumns; ++c) sum += Grid->columnWidth(c);
  const int frame = Grid->frameWidth();
  const int gridHeight = Grid->horizontalHeader()->sizeHint().height() + kScopeChannels * kRowHeight + 2 * frame;
  Panel->resize(sum + 14 + (kColumns <= 7 ? 10 : 0), gridHeight + kPanelStrip);
  Grid->setGeometry(3, kPanelStrip - 1, sum + 2 * frame, gridHeight);
  // The strip above the grid: elapsed time, radio buttons, read-out, "X".
  const int h = kPanelStrip - 2;
  LabTime->setGeometry(6, 1, 52, h);
  int x = 62;
  for (QRadioButton* rb : {RBVertical, RBLevel}) {
    const int w = rb->sizeHint().width();
    rb->setGeometry(x, 1, w, h);
    x += w + 6;
  }
  BtnHide->move(Panel->width() - 24, 1);
  LabCursor->setGeometry(x + 4, 1, std::max(0, Panel->width() - 24 - x - 8), h);
}

void TOscillF::keepPanelInside() {
  const int x = std::clamp(Panel->x(), 0, std::max(0, Chart->width() - Panel->width()));
  const int y = std::clamp(Panel->y(), 0, std::max(0, Chart->height() - Panel->height()));
  if (x != Panel->x() || y != Panel->y()) Panel->move(x, y);
}

// ------------------------------------------------------------ axes

void TOscillF::YRange(double min, double max) {
  double lo = Chart->yAxis->range().lower, hi = Chart->yAxis->range().upper;
  if (!ApplyYRange(min, max, lo, hi)) return;
  FYFollow = YFollow::Fixed;
  Chart->yAxis->setRange(lo, hi);
  FYMin = Chart->yAxis->range().lower;
  FYMax = Chart->yAxis->range().upper;
  applyYLabels();
  Chart->replot();
}

YAxisUnits TOscillF::yUnits() const {
  std::vector<TOsc_Rec> defs;
  for (int c = 0; c < kScopeChannels; ++c)
    if (shown(c) && hasDefinition(c)) defs.push_back(defOf(c));
  return YAxisUnitsOf(defs);
}

void TOscillF::applyYLabels() {
  const YAxisUnits units = yUnits();
  QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
  for (const AxisLabel& l : YAxisLabels(Chart->yAxis->range().lower, Chart->yAxis->range().upper, units.decimals))
    ticker->addTick(l.position, l.text);
  Chart->yAxis->setTicker(ticker);
  Chart->yAxis->setLabel(units.title);
}

void TOscillF::XPoints(int a) {
  if (FShownOnce && a == view().N) {
    setStatus(QStringLiteral("same paramet"));
    return;
  }
  view().N = XPointsFor(a);
  applyXAxis();
}

void TOscillF::applyXAxis() {
  const int n = view().N;
  idx1 = n / 3;
  idx2 = n - n / 3;
  moveStep = n / 10;
  Chart->xAxis->setRange(0, n);
  rebuildXLabels();
}

void TOscillF::rebuildXLabels() {
  QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
  const SampleRing& ring = view();
  // With a trigger, time 0 is its sample: display point 0 is s - trigger
  // samples after it.
  const std::vector<AxisLabel> labels = ring.trigger >= 0
                                            ? TriggerXAxisLabels(ring.N, ring.interval, ring.s - ring.trigger)
                                            : XAxisLabels(ring.N, ring.interval);
  for (const AxisLabel& l : labels) ticker->addTick(l.position, l.text);
  Chart->xAxis->setTicker(ticker);
  FLabelInterval = ring.interval;
  markTrigger();
}

void TOscillF::markTrigger() {
  const SampleRing& ring = view();
  FTriggerLine->setVisible(ring.trigger >= 0);
  const double x = ring.trigger - ring.s;
  FTriggerLine->point1->setCoords(x, 0);
  FTriggerLine->point2->setCoords(x, 1);
}

void TOscillF::BtnUpClick() {
  const QCPRange r = Chart->yAxis->range();
  YRange(0, r.upper + (r.upper - r.lower) / 10);
  markLayoutChanged();
}

void TOscillF::BtnDownClick() {
  const QCPRange r = Chart->yAxis->range();
  YRange(0, r.upper - (r.upper - r.lower) / 10);
}

void TOscillF::BtnAutoClick() {
  for (int c = 0; c < kScopeChannels; ++c) {
    if (shown(c) && curvePoints(c) > 2) {
      FYFollow = YFollow::Fit;
      followCurves();
      Chart->replot();
      return;
    }
  }
}

void TOscillF::followCurves() {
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
  if (to.lo == now.lower && to.hi == now.upper) return;
  Chart->yAxis->setRange(to.lo, to.hi);
  FYMin = Chart->yAxis->range().lower;
  FYMax = Chart->yAxis->range().upper;
}

void TOscillF::BtnZoomInClick() {
  const std::optional<int> a = ZoomInRequest(view().N);
  if (!a) return;
  ApplyZoom(view(), XPointsFor(*a), false, curvePoints(0));
  applyXAxis();
  rewriteFromS();
}

void TOscillF::BtnZoomOutClick() {
  const std::optional<int> a = ZoomOutRequest(view().N);
  if (!a) return;
  ApplyZoom(view(), XPointsFor(*a), true, curvePoints(0));
  applyXAxis();
  rewriteFromS();
}

void TOscillF::rewriteFromS() {
  // The trigger's time 0 moves with the curves.
  if (view().trigger >= 0) rebuildXLabels();
  // While recording the next tick redraws; stopped, nothing else would.
  if (view().stepFlag && (!FRecorder.recording() || view().state != RingState::Growing)) {
    for (int c = 0; c < kScopeChannels; ++c) {
      if (!shown(c)) continue;
      FillCurve(view(), RefreshMode::Rewrite, c, defOf(c), FValues);
      setCurve(c, FValues);
    }
    showCurves();
    followCurves();
  }
  Chart->replot();
}

void TOscillF::BtnLeftClick() {
  if (!view().stepFlag) return;
  view().s = MoveLeft(view(), moveStep);
  rewriteFromS();
}

void TOscillF::BtnRightClick() {
  if (!view().stepFlag) return;
  view().s = MoveRight(view(), moveStep);
  rewriteFromS();
}

void TOscillF::selectionZoom(const QRect& rect, QMouseEvent* event) {
  const QRect r = rect.normalized();
  if (r.width() < 4 || r.height() < 4) return;
  if (event->pos().x() < FPressAt.x()) {
    // Dragged to the left: back to the whole display window.
    Chart->xAxis->setRange(0, view().N);
    Chart->yAxis->setRange(FYMin, FYMax);
  } else {
    FYFollow = YFollow::Fixed;
    Chart->axisRect()->zoom(QRectF(r));
  }
  Chart->replot();
}

// ------------------------------------------------------------ cursors

void TOscillF::setCursorMode(int mode) {
  b_cursor = mode;
  drawCursors();
  // Both lines read what lies under them at once, not once dragged.
  if (b_cursor == Horizontal) readLevels(true);
}

void TOscillF::readLevels(bool measure) {
  const double v1 = Chart->yAxis->pixelToCoord(Y1), v2 = Chart->yAxis->pixelToCoord(Y2);
  const bool moved = v1 != y1 || v2 != y2;
  y1 = v1;
  y2 = v2;
  if (b_cursor != Horizontal || !(measure || moved)) return;
  LabCursor->setText(LevelCursorText(y1, y2, yUnits()));
  measureHorizontal();
}

void TOscillF::BtnPanelClick() {
  Panel->setVisible(Panel->isHidden());
  if (Panel->isVisible()) Panel->raise();
  setCursorMode(Panel->isVisible() ? (RBVertical->isChecked() ? Vertical : Horizontal) : NoCursor);
}

void TOscillF::BtnHideClick() {
  Panel->hide();
  setCursorMode(NoCursor);
}

void TOscillF::drawCursors() {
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
  Chart->layer(QStringLiteral("cursors"))->replot();
}

void TOscillF::chartPress(const QPoint& at) {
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

void TOscillF::chartMove(const QPoint& at) {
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
    const double c = Chart->xAxis->pixelToCoord(at.x());
    if (c > -1) {
      const int d = static_cast<int>(RoundHalfEven(c));
      (Sel_Line == 1 ? idx1 : idx2) = d;
      measureVertical();
      const int base = view().cursorBase();
      if (view().interval > 0.1f) LabCursor->setText(CursorTimeText(idx1, idx2, base, view().interval));
      setStatus(QString::number(d + base));
    }
  } else if (b_cursor == Horizontal) {
    // A level reads whatever lies under it, negative values too (a
    // signed channel's reverse torque).
    (Sel_Line == 1 ? Y1 : Y2) = at.y();
    readLevels(true);
    setStatus(QStringLiteral("Y = ") + AxisValueText(Sel_Line == 1 ? y1 : y2, yUnits()));
  }
  drawCursors();
}

void TOscillF::chartRelease() {
  SelFlag = 0;
}

void TOscillF::measureVertical() {
  if (!Panel->isVisible()) return;
  for (int c = 0; c < kScopeChannels; ++c) {
    if (!shown(c) || !hasDefinition(c)) continue;
    FValues = curveValues(c);
    if (const std::optional<MeasureCells> m = VerticalMeasure(FValues, defOf(c), idx1, idx2)) applyMeasure(c, *m);
  }
}

void TOscillF::measureHorizontal() {
  if (!Panel->isVisible()) return;
  for (int c = 0; c < kScopeChannels; ++c) {
    if (!shown(c) || !hasDefinition(c)) continue;
    FValues = curveValues(c);
    if (const std::optional<MeasureCells> m = HorizontalMeasure(FValues, defOf(c), y1, y2)) applyMeasure(c, *m);
  }
}

void TOscillF::applyMeasure(int channel, const MeasureCells& m) {
  for (size_t i = 0; i < m.cells.size(); ++i)
    if (m.cells[i]) setCell(channel + 1, ColLine1 + static_cast<int>(i), *m.cells[i]);
}

// ------------------------------------------------------------ files

bool TOscillF::hasWave() const {
  for (int c = 0; c < kScopeChannels; ++c)
    if (shown(c) && curvePoints(c) > 2) return true;
  return false;
}

QString TOscillF::proposedName() const {
  return QStringLiteral("wave") + QDateTime::currentDateTime().toString(QStringLiteral("_yyMMdd_HHmmss"));
}

QString TOscillF::askSaveName(const QString& filter, const QString& suffix) {
  // A wave file is the chosen name with ".dll" appended, not the file the
  // dialog would ask about.
  return AskSaveName(this, FHost.session().programFolder(), filter, proposedName() + suffix, !suffix.isEmpty());
}

void TOscillF::BtnSaveWaveClick() {
  if (!hasWave()) {
    tell(ZhEn(FHost.english(), "没有保存的波形！", "not have find wave！"));
    return;
  }
  const QString chosen = askSaveName(QStringLiteral("*.dll"), QString());
  if (!chosen.isEmpty()) saveWave(chosen);
}

bool TOscillF::saveWave(const QString& chosen) {
  const bool en = FHost.english();
  if (!hasWave()) {
    tell(ZhEn(en, "没有保存的波形！", "not have find wave！"));
    return false;
  }
  // Always appended, also to a name that ends in ".dll" already.
  const QString path = chosen + QStringLiteral(".dll");
  QString error;
  if (!WriteWaveFile(path, view(), channels(), &error, en)) {
    tell(ZhEn(en, "波形文件未能保存：%1", "The wave file was not saved: %1").arg(error));
    return false;
  }
  FShown.saved(FShown.generation());
  setStatus(QDir::toNativeSeparators(path));
  return true;
}

void TOscillF::BtnOpenWaveClick() {
  const bool en = FHost.english();
  if (FRecorder.recording()) {
    tell(ZhEn(en, "停止当前录波，才可以打开波形文件！", "frist stop the recording wave!"));
    return;
  }
  const QString path =
      QFileDialog::getOpenFileName(this, BtnOpenWave->text(), FHost.session().programFolder() + QStringLiteral("Data/"),
                                   ZhEn(en, "波形文件 (*.dll);;所有文件 (*)", "Wave files (*.dll);;All files (*)"));
  if (!path.isEmpty()) openWave(path);
}

bool TOscillF::openWave(const QString& path) {
  const bool en = FHost.english();
  if (FRecorder.recording()) {
    tell(ZhEn(en, "停止当前录波，才可以打开波形文件！", "frist stop the recording wave!"));
    return false;
  }
  ScopeChannels read;
  WaveFileInfo info;
  QString error;
  if (!ReadWaveFile(path, static_cast<int>(FRecorder.definitions().size()), view(), read, info, &error, en)) {
    tell(ZhEn(en, "波形文件无法打开：%1", "The wave file cannot be opened: %1").arg(error));
    return false;
  }
  setStatus(WaveSizeText(info));
  // A capture's trigger is in the small file beside its wave; a wave
  // without one is a plain recording, and one that cannot be read is said.
  WaveTrigger trigger;
  FShownTimesUs.clear();
  if (ReadTriggerFile(path, info.samples, trigger, &error, en)) {
    view().trigger = trigger.index;
    FShownTimesUs = std::move(trigger.timesUs);
  } else if (!error.isEmpty())
    setStatus(WaveSizeText(info) + QStringLiteral("  ") + error);
  FRecorder.setChannels(read);
  FChannelsChosen = true;
  FShown.opened();
  fillChannelColumns();
  drawLoaded();
  return true;
}

void TOscillF::drawLoaded() {
  for (int c = 0; c < kScopeChannels; ++c) {
    FillCurve(view(), RefreshMode::Append, c, defOf(c), FValues);
    setCurve(c, FValues);
  }
  showCurves();
  // A file's curves are on the chart too.
  if (FYFollow != YFollow::Fit) FYFollow = YFollow::Grow;
  followCurves();
  applyYLabels();
  // The file's interval, not the last recording's, times the points.
  rebuildXLabels();
  LabTime->setText(ElapsedText(RoundHalfEven(static_cast<double>(view().w) * view().interval)));
  Chart->replot();
}

void TOscillF::BtnCsvClick() {
  if (!hasWave()) {
    tell(ZhEn(FHost.english(), "没有保存的波形！", "not have find wave！"));
    return;
  }
  const QString chosen = askSaveName(QStringLiteral("*.csv"), QStringLiteral(".csv"));
  if (!chosen.isEmpty()) exportCsv(chosen);
}

bool TOscillF::exportCsv(const QString& chosen) {
  const bool en = FHost.english();
  if (!hasWave()) {
    tell(ZhEn(en, "没有保存的波形！", "not have find wave！"));
    return false;
  }
  if (FCsvThread) {
    tell(ZhEn(en, "上一个CSV文件还在导出，请稍候", "The previous CSV export is still being written"));
    return false;
  }
  const QString path =
      chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".csv");
  // A copy of the recording, taken here: the ring goes on recording while
  // the file is written on another thread. The file is opened here too, so a
  // folder that cannot take it is said at once.
  struct Job {
    explicit Job(const QString& path, bool english) : out(path, english) {}
    ScopeCsvSnapshot snapshot;
    WholeFileWriter out;
    bool ok = false;
    QString error;
  };
  auto job = std::make_shared<Job>(path, en);
  QString error;
  if (!TakeScopeCsvSnapshot(view(), channels(), FRecorder.definitions(), job->snapshot, &error, en))
    error = CannotWriteText(QDir::toNativeSeparators(path), error, en);
  // A capture's rows keep their measured times from its trigger.
  if (view().trigger >= 0 && FShownTimesUs.size() == static_cast<size_t>(job->snapshot.samples()))
    job->snapshot.timesUs = FShownTimesUs;
  if (error.isEmpty()) job->out.open(&error);
  if (!error.isEmpty()) {
    tell(ZhEn(en, "文件未能保存：%1", "The file was not saved: %1").arg(error));
    return false;
  }
  FCsvCancel = false;
  FCsvThread = QThread::create([this, job] {
    const CsvProgress progress{
        [this](int percent) { QMetaObject::invokeMethod(this, [this, percent] { csvProgress(percent); }); },
        &FCsvCancel};
    job->ok = WriteScopeCsv(job->out, job->snapshot, progress, &job->error);
  });
  connect(FCsvThread, &QThread::finished, this, [this, job, path, shown = FShown.generation()] {
    FCsvThread->deleteLater();
    FCsvThread = nullptr;
    // A file holds what the chart showed when the export started.
    if (job->ok && !FCsvCancel) FShown.saved(shown);
    csvFinished(job->ok, path, job->error);
  });
  BtnCsv->setEnabled(false);
  csvProgress(0);
  FCsvThread->start();
  return true;
}

void TOscillF::csvProgress(int percent) {
  if (FCsvThread) BtnCsv->setText(csvButtonText(FHost.english(), percent));
}

void TOscillF::csvFinished(bool ok, const QString& path, const QString& error) {
  const bool en = FHost.english();
  BtnCsv->setText(csvButtonText(en, -1));
  BtnCsv->setEnabled(true);
  if (FCsvCancel) return;  // the program is closing
  if (ok)
    setStatus(QDir::toNativeSeparators(path));
  else
    tell(ZhEn(en, "文件未能保存：%1", "The file was not saved: %1").arg(error));
}

void TOscillF::stopCsvExport() {
  if (!FCsvThread) return;
  FCsvCancel = true;
  FCsvThread->wait();
}

TOscillF::~TOscillF() {
  // The export thread calls back into the window; it ends before the window.
  stopCsvExport();
  delete FCsvThread;
}

void TOscillF::BtnPictureClick() {
  if (!hasWave()) {
    tell(ZhEn(FHost.english(), "没有保存的波形！", "not have find wave！"));
    return;
  }
  const QString chosen = askSaveName(QStringLiteral("*.png"), QStringLiteral(".png"));
  if (!chosen.isEmpty()) savePicture(chosen);
}

bool TOscillF::savePicture(const QString& chosen) {
  const bool en = FHost.english();
  if (!hasWave()) {
    tell(ZhEn(en, "没有保存的波形！", "not have find wave！"));
    return false;
  }
  const QString path =
      chosen.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".png");
  // The chart alone, as drawn; written whole or not at all.
  const QPixmap picture = Chart->toPixmap();
  QByteArray png;
  QBuffer buffer(&png);
  QString error;
  if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
    error = CannotWriteText(QDir::toNativeSeparators(path),
                            ZhEn(en, "图片无法编码", "the picture could not be encoded"), en);
  else
    WriteFileWhole(path, png, &error, en);
  if (!error.isEmpty()) {
    tell(ZhEn(en, "图片未能保存：%1", "The picture was not saved: %1").arg(error));
    return false;
  }
  setStatus(QDir::toNativeSeparators(path));
  return true;
}

// ------------------------------------------------------------ window

void TOscillF::placeChartButtons() {
  const int w = Chart->width(), h = Chart->height();
  BtnRight->move(w - 26, h - 26);
  BtnLeft->move(w - 26 - kButtonSize - 4, h - 26);
  BtnZoomOut->move(w / 2 - 50, h - 26);
  BtnZoomIn->move(w / 2 - 50 + 95, h - 26);
  BtnDown->move(0, h - 25);
  BtnAuto->move(0, h / 2 - 22);
  BtnUp->move(0, 0);
}

void TOscillF::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (FShownOnce && isVisible() &&
      (width() != FHost.session().settings.OsciWidth || height() != FHost.session().settings.OsciHeight))
    markLayoutChanged();
}

bool TOscillF::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Chart) {
    if (event->type() == QEvent::Resize) {
      placeChartButtons();
      keepPanelInside();
    }
    return QDialog::eventFilter(watched, event);
  }
  // The panel is dragged by itself or by one of its two labels.
  if (watched == Panel || watched == LabTime || watched == LabCursor) {
    // Only a mouse event may be taken as one.
    const auto* m = dynamic_cast<const QMouseEvent*>(event);
    switch (m ? event->type() : QEvent::None) {
      case QEvent::MouseButtonPress:
        if (m->button() != Qt::LeftButton) break;
        FDraggingPanel = true;
        FPanelGrab = m->globalPosition().toPoint() - Panel->pos();
        Panel->raise();
        return true;
      case QEvent::MouseMove:
        if (!FDraggingPanel) break;
        Panel->move(m->globalPosition().toPoint() - FPanelGrab);
        keepPanelInside();
        markLayoutChanged();
        return true;
      case QEvent::MouseButtonRelease:
        if (!FDraggingPanel) break;
        FDraggingPanel = false;
        return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TOscillF::markLayoutChanged() {
  FHost.session().SettingsChanged |= SettingsGroup::Scope;
}

int64_t TOscillF::nowMs() const {
  const TDevList* devices = FHost.session().devices.get();
  return devices ? devices->nowMs() : 0;
}

void TOscillF::setStatus(const QString& text) {
  FHost.setStatusText(6, text);
}

void TOscillF::tell(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

}  // namespace kelvara
