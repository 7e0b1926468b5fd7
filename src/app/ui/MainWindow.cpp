#include "app/ui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/Attention.h"
#include "app/DeviceTree.h"
#include "app/GridLayout.h"
#include "app/PanelPlace.h"
#include "app/ui/AboutBox.h"
#include "app/ui/ChartWindows.h"
#include "app/ui/DevManage.h"
#include "app/ui/DeviceTypesWindow.h"
#include "app/ui/FactoryResetWindow.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/LayoutWindow.h"
#include "app/ui/LinesWindow.h"
#include "app/ui/ScanBus.h"
#include "app/ui/SelfLearningWindow.h"
#include "desktop/Animations.h"
#include "desktop/ui/AnimationImages.h"
#include "desktop/ui/DesktopItems.h"
#include "desktop/ui/DesktopLabels.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "device/ui/DebugDumpWindow.h"
#include "device/ui/FaultLogWindow.h"
#include "device/ui/FaultNameEditor.h"
#include "history/HistoryReader.h"
#include "journal/ui/JournalWindow.h"
#include "link/HexText.h"
#include "link/PortFactory.h"
#include "link/Texts.h"
#include "link/ui/SerialMonitorPanel.h"
#include "paramedit/ui/BatchWindow.h"
#include "paramedit/ui/KeyboardBrowser.h"
#include "paramedit/ui/ParameterEditor.h"
#include "paramlist/ui/DefinitionEditor.h"
#include "paramlist/ui/ParameterListWindow.h"
#include "report/ui/ReportWindow.h"
#include "sim/SimSerialPort.h"
#include "telemetry/TelemetryService.h"

namespace kelvara {

namespace {

QColor fromBgr(int bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

void setTextColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

}  // namespace

TMainF::TMainF(const QString& programFolder, QWidget* parent) : QMainWindow(parent), FSession(programFolder) {
  startUp();
}

TMainF::~TMainF() {
  if (!FClosed) close();
  // A scan gives the line back as it ends: before the link goes.
  delete FScanBus;
  FScanBus = nullptr;
}

void TMainF::startUp() {
  // The demo drives' line is a port like any other, offered by name.
  sim::RegisterSimPort();
  RegisterNetworkPorts();
  AppSession& s = FSession;
  s.openSettings();       // steps 1-2
  s.readStartupValues();  // steps 3 and 16
  setWindowTitle(s.caption);
  // The window's own widgets come first: the database driver may still be
  // loading on its thread (main.cpp) meanwhile.
  createWidgets();
  s.readDeviceTypes();   // step 5
  s.createDeviceList();  // step 6
  s.applyDeviceTypes();  // step 7
  // Every write that reaches a drive from here on is journaled, named by
  // the window it came from.
  s.writeOrigin = [this] { return writeOrigin(); };
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && !qobject_cast<QMessageBox*>(now->window())) FWorkWindow = now->window();
  });
  // Opened on its thread once the window is up (buildPanelTurn): the
  // database driver and the disk are no part of the first paint.
  s.journal.holdThread();
  s.openJournalInBackground();
  // The panels' jogs follow the ends of their jog and stop writes.
  s.commandEnded = [this](const SessionLine& line, const RequestEnd& end) {
    for (TPanelEx* p : panels)
      if (p->DisplayFr1->D5->line() == line.number()) p->DisplayFr1->commandEnded(end);
  };
  // The link decides each drive's state once an answer; the banner and the
  // fault log have it already (AppSession), a panel redraws it once a
  // frame, and a trip asks for the user's attention.
  s.driveStateChanged = [this](const SessionLine&, const TDeviceClass& device, const DriveStateChange& change) {
    if (TPanelEx* p = builtPanel(&device)) {
      p->DisplayFr1->noteState(change.flags);
      if (p->isVisible() && !FFrame->isActive()) FFrame->start();
    }
    if ((change.flags & kFaultChanged) && IsTrip(change.faultBefore, device.Fault())) tripped(device);
  };
  s.stopChanged = [this](const SessionLine& line, uint8_t station, StopPhase) {
    if (TPanelEx* p = builtPanel(line.devices->GetDeviceInd(station))) p->DisplayFr1->showCommandStatus();
  };
  s.pauseEndedForStop = [this](const SessionLine& line) {
    if (FMonitor && monitorLine() == &line)
      FMonitor->AddMonitorLine(ZhEn(english(), "手动测试已结束：停止命令优先，轮询恢复",
                                    "Manual test ended: a stop goes first, polling resumes"));
  };
  // Step 8: the link's events, of every line.
  for (auto& line : s.lines)
    if (line->present) wireLine(*line);
  s.applySerialSettings();  // step 9
  // Step 10: the tree.
  Tree1->setVisible(s.settings.ShowTree);
  Splitter1->setSizes({s.settings.TreeWidth, std::max(100, s.settings.FormWidth - s.settings.TreeWidth)});
  // Steps 11-12: background picture or colour. The desktop stays silver
  // until the window shows; a picture that does not load is forgotten.
  {
    const QPixmap picture = s.settings.Background.isEmpty() ? QPixmap() : QPixmap(s.lstPath(s.settings.Background));
    const DesktopBackground bk =
        ChooseBackground(s.settings.Background, s.settings.Stretch, s.settings.colorBG, !picture.isNull());
    if (bk.forgetName) s.clearBackground();
    if (bk.picture) {
      Img_BK->setPixmap(picture);
      Img_BK->setScaledContents(bk.stretch);
      Img_BK->show();
    }
    FStartColour = bk.colour;
    FColorBGAtStart = s.settings.colorBG;
    QPalette p = DetailPan->palette();
    p.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    DetailPan->setPalette(p);
  }
  // Step 13: the desktop labels; the animations are placed at the first showing.
  MarkDesktopBackground(Img_BK);
  Animations = new TAnimationImages(*this, DetailPan);
  Labels = new TDesktopLabels(*this, DetailPan);
  Labels->LoadLabels(s.lstPath(QStringLiteral("DisplayLab.dll")));
  // Step 14: size.
  if (s.settings.FormMax) {
    setWindowState(Qt::WindowMaximized);
  } else {
    resize(s.settings.FormWidth, s.settings.FormHeight);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  }
  // Step 15, the serial monitor's place, is taken when the monitor is made.
  // Step 17: a private font of the installation.
  if (!s.settings.FontTTF.isEmpty()) {
    const int id = QFontDatabase::addApplicationFont(s.lstPath(s.settings.FontTTF + QStringLiteral(".TTF")));
    if (id >= 0) {
      QFont f = font();
      f.setFamily(s.settings.FontTTF);
      setFont(f);
    }
  }
  // Step 21: the ports; the monitor panel helps when line 1's does not
  // open (the others say so in the banner, named by their line).
  if (!ConncetSerial()) serialMonitor()->show();
  for (size_t i = 1; i < s.lines.size(); ++i)
    if (s.lines[i]->present) openLine(*s.lines[i]);
  s.queueStartupRead();  // step 22

  FPanelBuilder = new QTimer(this);
  FPanelBuilder->setSingleShot(true);
  connect(FPanelBuilder, &QTimer::timeout, this, [this] { buildPanelTurn(); });
  FFrame = new QTimer(this);
  FFrame->setSingleShot(true);
  FFrame->setInterval(kFrameMs);
  connect(FFrame, &QTimer::timeout, this, [this] { showAnswers(); });

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
}

void TMainF::createWidgets() {
  const bool en = english();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Pa_bar = new QWidget(central);
  Pa_bar->setFixedHeight(41);
  auto* barLayout = new QHBoxLayout(Pa_bar);
  barLayout->setContentsMargins(4, 2, 4, 2);
  barLayout->addStretch(1);
  Panel3 = new QWidget(Pa_bar);
  auto* p3 = new QHBoxLayout(Panel3);
  p3->setContentsMargins(8, 0, 8, 0);
  La_Fault = new QLabel(Panel3);
  QFont bannerFont = La_Fault->font();
  bannerFont.setBold(true);
  bannerFont.setPointSize(18);
  La_Fault->setFont(bannerFont);
  // Colours by palette: a style sheet would build a style of its own for
  // each label before the window first shows.
  setTextColour(La_Fault, QColor(0xB0, 0x00, 0x00));
  La_Raw = new QLabel(Panel3);
  QFont rawFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  rawFont.setPointSize(9);
  La_Raw->setFont(rawFont);
  setTextColour(La_Raw, QColor(0x60, 0x00, 0x00));
  La_Raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
  p3->setSpacing(12);
  p3->addWidget(La_Fault, 1);
  p3->addWidget(La_Raw);
  barLayout->addWidget(Panel3);
  Panel3->hide();
  Pa_bar->installEventFilter(this);
  Panel3->installEventFilter(this);
  La_Fault->installEventFilter(this);
  La_Raw->installEventFilter(this);
  layout->addWidget(Pa_bar);

  Splitter1 = new QSplitter(Qt::Horizontal, central);
  Tree1 = new QTreeWidget(Splitter1);
  Tree1->setHeaderHidden(true);
  Tree1->setIndentation(19);
  Tree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DetailPan = new QWidget(Splitter1);
  DetailPan->setAutoFillBackground(true);
  Img_BK = new QLabel(DetailPan);
  Img_BK->hide();
  Splitter1->setStretchFactor(1, 1);
  layout->addWidget(Splitter1, 1);
  setCentralWidget(central);
  DetailPan->installEventFilter(this);

  const int widths[8] = {80, 60, 90, 60, 90, 100, 300, 50};
  for (int i = 0; i < 8; ++i) {
    SBar1[static_cast<size_t>(i)] = new QLabel(this);
    SBar1[static_cast<size_t>(i)]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(SBar1[static_cast<size_t>(i)], i == 7 ? 1 : 0);
  }
  SBar1[0]->setText(ZhEn(en, "串口发送", "serial send"));
  SBar1[2]->setText(ZhEn(en, "正确接收包", "serial receive"));
  SBar1[4]->setText(ZhEn(en, "超时包", "serial overtime"));
  FTelemetryLabel = new QLabel(this);
  FTelemetryLabel->setObjectName(QStringLiteral("telemetryStatus"));
  FTelemetryLabel->hide();
  // Before the last field, which takes what room is left: a crowded bar
  // cuts that one short, not the broker's state.
  statusBar()->insertWidget(7, FTelemetryLabel);

  connect(Tree1, &QTreeWidget::itemSelectionChanged, this, [this] { treeSelectionChanged(); });
  connect(Tree1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) { treeDoubleClicked(it); });
  connect(Tree1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) {
    setStatusText(7, it->text(0) + QStringLiteral(" index= ") + QString::number(Tree1->indexOfTopLevelItem(it)) +
                         QStringLiteral(" Expanded ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
  });
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { FSession.SettingsChanged |= SettingsGroup::Layout; });
  createMenus();

  // "全部停止" / "Stop all": red, at the top, always there; the key works
  // in every window of the program, a modal one included (eventFilter).
  auto* bar = new QToolBar(ZhEn(en, "工具栏", "Toolbar"), this);
  bar->setObjectName(QStringLiteral("mainToolBar"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->toggleViewAction()->setEnabled(false);
  StopAllButton = new QToolButton(bar);
  StopAllButton->setObjectName(QStringLiteral("stopAll"));
  StopAllButton->setText(ZhEn(en, "全部停止", "Stop all"));
  StopAllButton->setToolTip(ZhEn(en, "停止所有线路上的全部变频器（F12，在任何窗口都可用）",
                                 "Stop every drive on every line (F12, from any window)"));
  StopAllButton->setStyleSheet(
      QStringLiteral("QToolButton { background: #C00000; color: white; font-weight: bold; "
                     "padding: 3px 14px; border: 1px solid #700000; border-radius: 3px; }"
                     "QToolButton:pressed { background: #800000; }"));
  StopAllButton->setFocusPolicy(Qt::NoFocus);
  connect(StopAllButton, &QToolButton::clicked, this, [this] { stopAll(); });
  bar->addWidget(StopAllButton);
  addToolBar(Qt::TopToolBarArea, bar);
  qApp->installEventFilter(this);
}

void TMainF::createMenus() {
  const bool en = english();
  QMenu* settings = menuBar()->addMenu(ZhEn(en, "设置", "Settings"));
  ActMonitor = settings->addAction(ZhEn(en, "监视串口", "Monitor Serial Port"), this, [this] { toggleMonitor(); });
  settings->addAction(ZhEn(en, "设备管理", "Device Management"), this, [this] { showDevManage(); });
  settings->addAction(ZhEn(en, "扫描总线", "Scan bus"), this, [this] { showScanBus(); });
  settings->addAction(ZhEn(en, "线路", "Lines"), this, [this] { showLines(); });
  settings->addAction(ZhEn(en, "设备类型", "Device types"), this, [this] { showDeviceTypes(); });
  settings->addAction(ZhEn(en, "桌面数据显示", "Desktop Data Display"), this, [this] { Labels->showDialog(); });
  settings->addAction(ZhEn(en, "调试报告", "Commissioning report"), this, [this] { showReport(); });
  settings->addSeparator();
  // The key is the program's own (eventFilter): shown, not set, so it is
  // not taken twice.
  ActStopAll =
      settings->addAction(ZhEn(en, "全部停止", "Stop all") + QStringLiteral("\tF12"), this, [this] { stopAll(); });
  settings->addSeparator();
  settings->addAction(ZhEn(en, "退出", "Exit"), this, [this] { close(); });
  QMenu* window = menuBar()->addMenu(ZhEn(en, "窗口", "Window"));
  window->addAction(ZhEn(en, "桌面布局设置", "Desktop Layout Settings"), this, [this] { showLayout(); });
  ActTree = window->addAction(ZhEn(en, "显示设备列表", "Left Menu Bar"), this, [this] { toggleTree(); });
  window->addAction(ZhEn(en, "显示故障信息", "Display Fault Information"), this, [this] { showFaultLog(); });
  window->addAction(ZhEn(en, "修改记录", "Change journal"), this, [this] { showJournal(); });
  window->addAction(ZhEn(en, "历史趋势", "History trend"), this, [this] { showTrend(); });
  QMenu* help = menuBar()->addMenu(ZhEn(en, "帮助", "Help"));
  help->addAction(ZhEn(en, "关于", "About"), this, [this] { showAbout(); });
  help->addAction(ZhEn(en, "帮助", "Help"), this, [this] { showHelp(); });
}

void TMainF::setStatusText(int panel, const QString& text) {
  if (panel >= 0 && panel < 8) SBar1[static_cast<size_t>(panel)]->setText(text);
}

void TMainF::showNotice(const QString& text) {
  // One box, not modal: the link, the timers and the other panels go on.
  if (!FNotice) {
    FNotice = new QMessageBox(QMessageBox::Information, windowTitle(), QString(), QMessageBox::Ok, this);
    FNotice->setWindowModality(Qt::NonModal);
  }
  FNotice->setText(text);
  ++FNoticeCount;
  FNotice->show();
  FNotice->raise();
}

QString TMainF::noticeText() const {
  return FNotice && FNotice->isVisible() ? FNotice->text() : QString();
}

void TMainF::reportDatabaseProblem(const QString& text) {
  if (FDatabaseReported) return;
  FDatabaseReported = true;
  showNotice(text);
}

void TMainF::gridWidthsChanged(TDisplayFr* from) {
  const QString widths = from->columnWidthsText();
  FSession.settings.DispGrid = widths;
  for (TPanelEx* p : panels)
    if (p->DisplayFr1 != from) p->DisplayFr1->applyColumnWidths(TextToColWidths(widths, 4));
}

bool TMainF::pollingPaused() const {
  return FSession.anyLinePaused();
}

bool TMainF::lineStands(const TDeviceClass& device) const {
  return FSession.lineOf(device).stands();
}

void TMainF::wireLine(SessionLine& line) {
  SessionLine* l = &line;
  TDevList& link = *line.devices;
  link.OnSendEvent = [this, l](const std::array<uint8_t, 256>&) { SendPro(*l); };
  link.OnReceiveMainEvent = [this, l](TDeviceClass* d, uint16_t reg) { APPRecPro(*l, d, reg); };
  link.OnOutTimeMainEvent = [this, l] { OutTimePro(*l); };
  // A line the monitor does not show (not made, hidden, or another line's)
  // goes where the link puts it otherwise: the message list.
  link.OnMonitorLine = [this, l](const QString& text, const QString& words) {
    return FMonitor && monitorLine() == l && FMonitor->AddMonitorLine(text, words);
  };
  link.OnTrace = [this, l](TraceKind kind, const uint8_t* bytes, int count) { traceToMonitor(*l, kind, bytes, count); };
  line.keeper = std::make_unique<PortKeeper>(line.comm, link);
  link.OnPortFailure = [this, l](const QString& why) {
    if (l->keeper) l->keeper->lineFailed(why);
    if (FMonitor && monitorLine() == l) FMonitor->showPortState(false);
    showKeeper();
    askAttention(LineLostNotice(l->number(), l->comm.serialSettings.portName,
                                l->keeper ? l->keeper->reasonWords() : why, english()));
  };
}

SessionLine* TMainF::monitorLine() const {
  SessionLine* chosen = FMonitor ? FSession.line(FMonitor->shownLine()) : nullptr;
  return chosen && chosen->present ? chosen : FSession.lines.front().get();
}

TKeyboardF* TMainF::keyboardBrowser() {
  if (!FKeyboard) FKeyboard = new TKeyboardF(*this, this);
  return FKeyboard;
}

TUpdateParamF* TMainF::parameterEditor() {
  if (!FUpdateParam) FUpdateParam = new TUpdateParamF(*this, this);
  return FUpdateParam;
}

TSerialF* TMainF::parameterList() {
  if (!FParamList) FParamList = new TSerialF(*this, this);
  return FParamList;
}

TDebugF* TMainF::batchWindow() {
  if (!FBatch) FBatch = new TDebugF(*this, this);
  return FBatch;
}

ScopeWindowFace* TMainF::oscilloscope() {
  if (!FOscill)
    if (const ChartWindows* charts = chartWindows()) FOscill = charts->makeOscilloscope(*this, this);
  return FOscill;
}

TfaultF* TMainF::faultLog() {
  if (!FFaultLog) FFaultLog = new TfaultF(*this, this);
  return FFaultLog;
}

TFaultDataF* TMainF::faultNameEditor() {
  if (!FFaultData) FFaultData = new TFaultDataF(*this, this);
  return FFaultData;
}

TFactoryResetF* TMainF::factoryReset() {
  if (!FFactoryReset) FFactoryReset = new TFactoryResetF(*this, this);
  return FFactoryReset;
}

TSelfLearningF* TMainF::selfLearning() {
  if (!FSelfLearning) FSelfLearning = new TSelfLearningF(*this, this);
  return FSelfLearning;
}

TDebugDataF* TMainF::debugDump() {
  if (!FDebugData) FDebugData = new TDebugDataF(*this, this);
  return FDebugData;
}

void TMainF::showFaultLog() {
  faultLog()->showFor(FCurrent);
}

TJournalF* TMainF::journalWindow() {
  if (!FJournal) FJournal = new TJournalF(FSession, english(), this);
  return FJournal;
}

TReportF* TMainF::reportWindow() {
  if (!FReport) FReport = new TReportF(FSession, english(), this);
  return FReport;
}

const ChartWindows* TMainF::chartWindows() {
  QString why;
  const ChartWindows* charts = LoadChartWindows(&why, english());
  if (!charts) showNotice(why);
  return charts;
}

QWidget* TMainF::trendWindow() {
  if (!FTrend) {
    const ChartWindows* charts = chartWindows();
    if (!charts) return nullptr;
    // The reader is opened on the trend window's own thread.
    const QString data = FSession.programFolder() + QStringLiteral("Data/");
    FTrend = charts->makeTrend([folder = data + QStringLiteral("history/"),
                                en = english()](QString* error) { return OpenHistoryReader(folder, error, en); },
                               data, english(), this);
  }
  return FTrend;
}

void TMainF::showTrend() {
  QWidget* trend = trendWindow();
  if (!trend) return;
  trend->show();
  trend->raise();
  trend->activateWindow();
}

void TMainF::showJournal() {
  journalWindow()->show();
  journalWindow()->raise();
  journalWindow()->activateWindow();
}

void TMainF::showReport() {
  reportWindow()->show();
  reportWindow()->raise();
  reportWindow()->activateWindow();
}

QString TMainF::writeOrigin() const {
  // Writes follow the user's action within a period or two: the window the
  // user worked in then is the one that made it (a notice it opened does
  // not count). The desktop's panels live in the main window. The journal
  // keeps a key and shows it in the language of the day (OriginText).
  struct Named {
    const char* className;
    const char* key;
  };
  static const Named named[] = {
      {"kelvara::TMainF", "panel"},
      {"kelvara::TUpdateParamF", "single-editor"},
      {"kelvara::TKeyboardF", "browser"},
      {"kelvara::TDebugF", "batch"},
      {"kelvara::TFactoryResetF", "factory-reset"},
      {"kelvara::TSelfLearningF", "self-learning"},
      {"kelvara::TSerialF", "param-list"},
      {"kelvara::TTabelF", "definition-editor"},
      {"kelvara::TOscillF", "oscilloscope"},
  };
  QWidget* w = FWorkWindow ? FWorkWindow.data() : QApplication::activeWindow();
  if (!w) return {};
  for (const Named& n : named)
    if (qstrcmp(w->metaObject()->className(), n.className) == 0) return QString::fromLatin1(n.key);
  return w->windowTitle();
}

bool TMainF::editFaultName(const QString& type) {
  return faultNameEditor()->editFor(type);
}

void TMainF::showFactoryReset(TDeviceClass& device) {
  factoryReset()->showFor(device);
}

void TMainF::showSelfLearning(TDeviceClass& device) {
  selfLearning()->showFor(device);
}

void TMainF::showDebugDump(TDeviceClass& device) {
  debugDump()->showFor(device);
}

TTabelF* TMainF::definitionEditor() {
  if (!FDefinitionEditor) FDefinitionEditor = new TTabelF(*this, this);
  return FDefinitionEditor;
}

DefinitionEdit TMainF::editDefinition(TDeviceClass& device, uint16_t& reg, QString* code) {
  return definitionEditor()->edit(device, reg, code);
}

void TMainF::showParameterList(TDeviceClass& device) {
  parameterList()->showFor(device);
}

bool TMainF::editParameterValue(TDeviceClass& device, const QString& code, QString& value) {
  return parameterEditor()->editModal(device, code, value);
}

bool TMainF::ConncetSerial() {
  return openLine(*FSession.lines.front());
}

bool TMainF::openLine(SessionLine& line) {
  AppSession& s = FSession;
  // Opened by the user (or the start): no try of the keeper's may follow.
  if (line.keeper) {
    line.keeper->stop();
    showKeeper();
  }
  s.applySerialSettings();
  CommLayer& comm = line.comm;
  comm.setPort(CreateSerialPort(comm.serialSettings.portName, s.programFolder()));
  const bool ok = comm.port()->open(comm.serialSettings);
  if (!ok) {
    comm.messages.AddMessage(english() ? QStringLiteral("Serial port failed to open! Please check wiring or reset")
                                       : QStringLiteral("串口打开失败！请检查接线或重新设置"),
                             MessageSource::PortOpen, 0, kShowError);
    // And why, as the system said it: a port held by another program, or
    // by Kelvara itself, is named so.
    const FrameNames none;
    const FrameWords words =
        line.devices ? line.devices->words() : FrameWords(none, english(), LineKindOf(comm.serialSettings.portName));
    comm.messages.Report({LinkProblem::PortFailed, 0, MessageSource::PortOpen, comm.port()->errorString(),
                          words.portFailed(comm.port()->errorWords(english())), kShowError});
  }
  if (FMonitor && monitorLine() == &line) FMonitor->showPortState(ok);
  return ok;
}

void TMainF::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The colour chosen at start, or since in the layout window; 0 leaves silver.
  if (const int colour = ShownDesktopColour(FStartColour, FColorBGAtStart, FSession.settings.colorBG); colour > 0) {
    QPalette p = DetailPan->palette();
    p.setColor(QPalette::Window, fromBgr(colour));
    DetailPan->setPalette(p);
  }
  if (FShownOnce) return;
  FShownOnce = true;
  // The tree and the panels it opens are built after the first paint, so
  // that the window is on the screen at once, however many drives it has.
  FTreeWaiting = true;
  if (!FPanelBuilder->isActive()) FPanelBuilder->start(FPainted ? 0 : kFirstPaintWaitMs);
  for (TDeviceClass* d : FSession.allDevices())
    if (AnimationNumber(*d) != 0) Animations->PlaceAnimation(*d);
}

namespace {

// Each node carries its drive's line and station (-1 on a line node), so
// that stations repeated from line to line are told apart.
constexpr int kLineRole = Qt::UserRole;
constexpr int kStationRole = Qt::UserRole + 1;

QTreeWidgetItem* treeItem(const TreeNode& n, QTreeWidgetItem* parent, QTreeWidget* tree) {
  auto* item = parent ? new QTreeWidgetItem(parent, {n.text}) : new QTreeWidgetItem(tree, {n.text});
  item->setData(0, kLineRole, n.line);
  item->setData(0, kStationRole, n.entry == TreeEntry::Line ? -1 : int(n.station));
  if (n.greyed) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
  return item;
}

}  // namespace

void TMainF::BuildDeviceTree() {
  if (Tree1->isHidden()) return;
  Tree1->clear();
  const auto nodes = BuildTreeModel(FSession.lines, FSession.settings, english());
  std::vector<TDeviceClass*> open;
  const auto addDrive = [&](const TreeNode& n, QTreeWidgetItem* parent) {
    QTreeWidgetItem* item = treeItem(n, parent, Tree1);
    for (const TreeNode& c : n.children) treeItem(c, item, Tree1);
    item->setExpanded(n.expanded);
    if (n.showPanel && !n.greyed) open.push_back(deviceAt(n.line, n.station));
  };
  for (const TreeNode& n : nodes) {
    if (n.entry != TreeEntry::Line) {
      addDrive(n, nullptr);
      continue;
    }
    QTreeWidgetItem* line = treeItem(n, nullptr, Tree1);
    for (const TreeNode& d : n.children) addDrive(d, line);
    line->setExpanded(true);
  }
  openPanelsLater(open);
}

TDeviceClass* TMainF::deviceAt(int line, int station) const {
  return FSession.deviceAt(line, station);
}

std::vector<QTreeWidgetItem*> TMainF::driveItems() const {
  std::vector<QTreeWidgetItem*> out;
  for (int i = 0; i < Tree1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = Tree1->topLevelItem(i);
    if (top->data(0, kStationRole).toInt() >= 0) {
      out.push_back(top);
      continue;
    }
    for (int k = 0; k < top->childCount(); ++k) out.push_back(top->child(k));
  }
  return out;
}

TPanelEx* TMainF::FindDevicePanel(const TDeviceClass* device) {
  if (TPanelEx* p = builtPanel(device)) return p;
  const auto waiting =
      std::find_if(FPending.begin(), FPending.end(), [&](const PendingPanel& w) { return w.device == device; });
  if (waiting == FPending.end()) return nullptr;
  const PendingPanel w = *waiting;
  FPending.erase(waiting);
  TPanelEx* p = buildPanel(w.device, w.place);
  p->ShowEx();
  return p;
}

TPanelEx* TMainF::ShowDevicePanel(TDeviceClass* device) {
  if (!device) return nullptr;
  if (TPanelEx* p = builtPanel(device)) {
    p->ShowEx();
    return p;
  }
  if (TPanelEx* p = FindDevicePanel(device)) return p;  // was waiting: built and shown now
  TPanelEx* p = buildPanel(device, openingPlace(device));
  p->ShowEx();
  return p;
}

QPoint TMainF::openingPlace(const TDeviceClass* device) const {
  if (const auto stored = StoredPanelPlace(*device)) return *stored;
  // Keyed by the drive, not by the order the panels open in: the tree
  // opens them in list order, whatever order the user opened them in.
  std::vector<QPoint> taken;
  for (const TPanelEx* q : panels) taken.push_back(q->pos());
  for (const PendingPanel& w : FPending) taken.push_back(w.place);
  for (const TDeviceClass* d : FSession.allDevices())
    if (d != device && d->panelOpen())
      if (const auto place = StoredPanelPlace(*d)) taken.push_back(*place);
  std::vector<QPoint> places;
  for (int i = 0; i <= static_cast<int>(taken.size()); ++i)
    places.push_back(PanelPlace(i, TPanelEx::openingSize(), DetailPan->size()));
  return OpeningPanelPlace(*device, places, taken);
}

TPanelEx* TMainF::buildPanel(TDeviceClass* device, QPoint place) {
  auto* p = new TPanelEx(*this, DetailPan, device, static_cast<int>(panels.size()) + 1);
  p->move(place);
  panels.push_back(p);
  return p;
}

void TMainF::openPanelsLater(const std::vector<TDeviceClass*>& devices) {
  // The places taken, gathered once: a start opening hundreds of panels
  // does not gather them again for each. A panel without a place of its
  // own takes the first free one of the row of panels, as openingPlace.
  const auto key = [](QPoint p) { return std::pair{p.x(), p.y()}; };
  std::set<std::pair<int, int>> taken;
  for (const TPanelEx* q : panels) taken.insert(key(q->pos()));
  for (const PendingPanel& w : FPending) taken.insert(key(w.place));
  for (const TDeviceClass* d : FSession.allDevices())
    if (d->panelOpen())
      if (const auto place = StoredPanelPlace(*d)) taken.insert(key(*place));
  int slot = 0;
  for (TDeviceClass* device : devices) {
    if (!device) continue;
    if (TPanelEx* p = builtPanel(device)) {
      p->ShowEx();
      continue;
    }
    if (std::any_of(FPending.begin(), FPending.end(), [device](const PendingPanel& w) { return w.device == device; }))
      continue;
    QPoint place;
    if (const auto stored = StoredPanelPlace(*device)) {
      place = *stored;
    } else {
      while (taken.count(key(PanelPlace(slot, TPanelEx::openingSize(), DetailPan->size())))) ++slot;
      place = PanelPlace(slot, TPanelEx::openingSize(), DetailPan->size());
    }
    taken.insert(key(place));
    FPending.push_back({device, place});
  }
  if (FPending.empty()) return;
  if (FPainted)
    FPanelBuilder->start(0);
  else if (!FPanelBuilder->isActive())
    FPanelBuilder->start(kFirstPaintWaitMs);
}

void TMainF::buildPanelTurn() {
  if (FTreeWaiting) {
    // A turn of its own: the panels it opens follow in the next ones.
    FTreeWaiting = false;
    FSession.journal.startThread();
    if (!FHistory) {
      FHistory = std::make_unique<HistoryKeeper>(FSession);
      FHistory->start();
    }
    startTelemetry();
    BuildDeviceTree();
    if (!FPending.empty()) FPanelBuilder->start(0);
    return;
  }
  QElapsedTimer turn;
  turn.start();
  int built = 0, seen = 0;
  while (!FPending.empty()) {
    // Those the user can see first, in device-list order, which is also the
    // order they lie on each other in.
    const QRect desktop = DetailPan->rect();
    auto next = std::find_if(FPending.begin(), FPending.end(), [&](const PendingPanel& w) {
      return desktop.intersects(QRect(w.place, TPanelEx::openingSize()));
    });
    if (next == FPending.end())
      next = FPending.begin();
    else
      ++seen;
    const PendingPanel w = *next;
    FPending.erase(next);
    buildPanel(w.device, w.place)->ShowEx();
    ++built;
    // A panel that can be seen is drawn after the turn, which costs more
    // than building it.
    if (FPanelsPerTurn > 0 ? built >= FPanelsPerTurn : turn.elapsed() >= kPanelTurnMs || seen >= kSeenPanelsPerTurn)
      break;
  }
  if (!FPending.empty()) FPanelBuilder->start(0);
}

TPanelEx* TMainF::builtPanel(const TDeviceClass* device) const {
  for (TPanelEx* p : panels)
    if (p->DisplayFr1->D5 == device) return p;
  return nullptr;
}

TSerialMonitorPanel* TMainF::serialMonitor() {
  if (FMonitor) return FMonitor;
  AppSession& s = FSession;
  FMonitor = new TSerialMonitorPanel(s, english(), DetailPan);
  FMonitor->connectSerial = [this] { return openLine(*monitorLine()); };
  FMonitor->status = [this](int panel, const QString& t) { setStatusText(panel, t); };
  FMonitor->treeNodeCount = [this] {
    int n = 0;
    for (int i = 0; i < Tree1->topLevelItemCount(); ++i) n += 1 + Tree1->topLevelItem(i)->childCount();
    return n;
  };
  FMonitor->keepingLine = [this] { return monitorLine()->keeper && monitorLine()->keeper->keeping(); };
  FMonitor->stopKeeping = [this] {
    if (monitorLine()->keeper) monitorLine()->keeper->stop();
    showKeeper();
  };
  FMonitor->move(s.settings.PanelLeft, s.settings.PanelTop);
  FMonitor->showPortState(monitorLine()->comm.isPortOpen());
  return FMonitor;
}

bool TMainF::monitorShown() const {
  return FMonitor && FMonitor->isVisible();
}

void TMainF::showAnswers() {
  // A panel covered by others, or beyond the desktop's edge, keeps its
  // answers until it can be seen (its grid's next paint asks for them).
  for (TPanelEx* p : panels)
    if (p->DisplayFr1->answersNoted() && p->isVisible() && !p->visibleRegion().isEmpty()) p->DisplayFr1->showNoted();
}

void TMainF::keepPanelPlace(TPanelEx* p) {
  // Every panel's place, dragged or not: an undragged one would otherwise
  // come back at the place of its turn, which another drive may take.
  if (StorePanelPlace(*p->DisplayFr1->D5, p->pos())) FSession.devicesOf(*p->DisplayFr1->D5).setSaveData(true);
}

bool TMainF::RemoveDevicePanel(TDeviceClass* device) {
  // One still to be built goes from the waiting list, its place kept.
  if (const auto waiting = std::find_if(FPending.begin(), FPending.end(),
                                        [device](const PendingPanel& w) { return w.device == device; });
      waiting != FPending.end()) {
    if (StorePanelPlace(*device, waiting->place)) FSession.devicesOf(*device).setSaveData(true);
    FPending.erase(waiting);
    return true;
  }
  const auto it =
      std::find_if(panels.begin(), panels.end(), [device](TPanelEx* p) { return p->DisplayFr1->D5 == device; });
  if (it == panels.end()) return false;
  TPanelEx* p = *it;
  const bool shown = p->isVisible();
  keepPanelPlace(p);
  // No Set step may follow: the debounce timer goes with the panel, now.
  p->DisplayFr1->Timer1->stop();
  // A jog held meanwhile ends with its stop.
  if (JogControl* jog = p->DisplayFr1->jog()) jog->letGo();
  panels.erase(it);
  delete p;
  return shown;
}

void TMainF::forgetDevice(TDeviceClass* device) {
  if (FCurrent == device) FCurrent = nullptr;
  FSession.liveFaults.forget(device);
  Animations->forget(device);
  if (FOscill) FOscill->forgetDevice(device);
}

void TMainF::RebuildDeviceTree() {
  const auto key = [](const QTreeWidgetItem* it) {
    return std::pair{it->data(0, kLineRole).toInt(), it->data(0, kStationRole).toInt()};
  };
  std::vector<std::pair<int, int>> expanded;
  for (const QTreeWidgetItem* it : driveItems())
    if (it->isExpanded()) expanded.push_back(key(it));
  BuildDeviceTree();
  for (QTreeWidgetItem* it : driveItems())
    if (std::find(expanded.begin(), expanded.end(), key(it)) != expanded.end()) it->setExpanded(true);
}

bool TMainF::toolWindowsOpen() const {
  return ShowDlg || (FUpdateParam && FUpdateParam->isVisible());
}

std::optional<QRect> TMainF::animationPlace(const TDeviceClass& device) const {
  return Animations->place(device);
}

void TMainF::placeAnimation(TDeviceClass& device) {
  Animations->applyRecord(device);
}

void TMainF::openDeviceManagement(TDeviceClass& device) {
  FCurrent = &device;
  showDevManage();
}

void TMainF::UpdateAnimation(const TDeviceClass& device) {
  Animations->UpdateAnimation(device);
}

TDevManageF* TMainF::devManage() {
  if (!FDevManage) FDevManage = new TDevManageF(*this, this);
  return FDevManage;
}

TScanBusF* TMainF::scanBus() {
  if (!FScanBus) FScanBus = new TScanBusF(*this, this);
  return FScanBus;
}

TLayoutF* TMainF::layoutWindow() {
  if (!FLayout) FLayout = new TLayoutF(*this, this);
  return FLayout;
}

THelpF* TMainF::helpWindow() {
  if (!FHelp) FHelp = new THelpF(FSession.lstPath(QString()), english(), font(), this);
  return FHelp;
}

TAboutF* TMainF::aboutBox() {
  if (!FAbout) FAbout = new TAboutF(FSession.titleText, english(), font(), this);
  return FAbout;
}

void TMainF::showDevManage() {
  devManage()->showModal();
}

void TMainF::showLines() {
  DrivesByLine drives;
  for (const TDeviceClass* d : FSession.allDevices()) drives[d->line()].push_back({d->DevName(), d->DevID()});
  TLinesF dialog(FSession.lineSettings(), drives, english(), this);
  if (dialog.exec() == QDialog::Accepted) applyLines(dialog.lines());
}

void TMainF::showDeviceTypes() {
  TDeviceTypesF dialog(FSession, english(), this);
  dialog.exec();
  // A replaced type may carry another name, which the tree's captions show.
  if (dialog.changed()) RebuildDeviceTree();
}

bool TMainF::applyLines(const std::vector<LineSettings>& after) {
  AppSession& s = FSession;
  std::vector<SessionLine*> changed;
  QString why;
  if (!s.applyLines(after, &changed, &why)) {
    showNotice(why);
    return false;
  }
  for (auto& line : s.lines)
    if (line->present && !line->keeper) wireLine(*line);
  // The panels of drives whose line went: nothing of theirs is polled now.
  for (TDeviceClass* d : s.allDevices())
    if (!s.lineOf(*d).present) RemoveDevicePanel(d);
  for (SessionLine* line : changed) openLine(*line);
  if (FMonitor) FMonitor->syncLines();
  showKeeper();
  RebuildDeviceTree();
  return true;
}

void TMainF::showScanBus() {
  scanBus()->showModal();
}

void TMainF::showLayout() {
  layoutWindow()->showModal();
}

void TMainF::showHelp() {
  helpWindow()->LoadFile(english() ? QStringLiteral("helpE.txt") : QStringLiteral("help.txt"));
  helpWindow()->exec();
}

void TMainF::showAbout() {
  aboutBox()->exec();
}

void TMainF::treeSelectionChanged() {
  const auto items = Tree1->selectedItems();
  if (items.isEmpty()) return;
  // A drive's node and its entries carry the drive; a line's node none.
  const QTreeWidgetItem* node = items.front();
  FCurrent = deviceAt(node->data(0, kLineRole).toInt(), node->data(0, kStationRole).toInt());
}

void TMainF::treeDoubleClicked(QTreeWidgetItem* item) {
  const TreeEntry entry = TreeEntryOf(item->text(0));
  if (entry == TreeEntry::RealTime) {
    ShowDevicePanel(FCurrent);
    return;
  }
  if (ShowDlg || !FCurrent) return;
  switch (entry) {
    case TreeEntry::ParamList:
      ShowDlg = true;
      keyboardBrowser()->showFor(*FCurrent);
      break;
    case TreeEntry::Upload: batchWindow()->showFor(*FCurrent); break;
    case TreeEntry::Keyboard:
      // Without the parameter database the editor would know no parameter.
      if (FSession.database.ISConnect()) parameterEditor()->showFor(*FCurrent);
      break;
    case TreeEntry::Oscilloscope:
      // Without its module nothing opens, and the tree stays free.
      if (ScopeWindowFace* scope = oscilloscope()) {
        ShowDlg = true;
        scope->showFor(*FCurrent);
      }
      break;
    case TreeEntry::FaultLog: faultLog()->showFor(FCurrent); break;
    default:
      // The other entries open windows still to come.
      break;
  }
}

void TMainF::toggleTree() {
  Tree1->setVisible(Tree1->isHidden());
  if (!Tree1->isHidden()) BuildDeviceTree();
  FSession.SettingsChanged |= SettingsGroup::Layout;
}

void TMainF::toggleMonitor() {
  TSerialMonitorPanel* m = serialMonitor();
  m->setVisible(m->isHidden());
  if (m->isVisible()) m->raise();
}

QString TMainF::onWire(const SessionLine& line, const std::vector<uint8_t>& frame) const {
  // The link's frames are the wire's: over Modbus TCP and UDP with their
  // MBAP header, shown apart.
  if (line.comm.framing().numbersExchanges()) return WireHex(frame);
  return BytesToHexSpaced(frame.data(), frame.size());
}

bool TMainF::monitorShows(const SessionLine& line) const {
  return monitorShown() && monitorLine() == &line;
}

void TMainF::SendPro(const SessionLine& line) {
  if (!monitorShows(line) || !FMonitor->showSent()) return;
  // Whether the previous write had left the port when this one was made.
  const TDevList& link = *line.devices;
  const bool idle = link.portIdleBeforeLastSend();
  const std::vector<uint8_t>& frame = link.request().wire;
  FMonitor->AddMonitorLine((idle ? QStringLiteral("IS Empty ") : QStringLiteral("NotE ")) +
                               QTime::currentTime().toString(QStringLiteral("ss.zzz ")) + onWire(line, frame),
                           link.words().frameNoCrc(frame));
}

void TMainF::APPRecPro(const SessionLine& line, TDeviceClass* device, uint16_t reg) {
  const TDevList& link = *line.devices;
  const LinkAnswer& answer = link.answer();
  const std::vector<uint8_t>& frame = answer.frame;
  const auto words = [&] { return link.words().answer(answer.request.wire, frame); };
  const bool shown = monitorShows(line);
  if (shown && FMonitor->rawReceive()) FMonitor->AddMonitorLine(onWire(line, frame), words());
  if (frame.size() > 100) return;
  if (shown && FMonitor->showReceived()) {
    const bool idle = !line.comm.port() || !line.comm.port()->writePending();
    FMonitor->AddMonitorLine((idle ? QStringLiteral("Empty ") : QStringLiteral("NotE ")) +
                                 QTime::currentTime().toString(QStringLiteral("ss.zzz ")) + onWire(line, frame),
                             words());
  }
  Labels->RefreshLabels(*device);
  // The drive's state follows every answer; its panel's widgets are redrawn
  // once a frame, however many answers came meanwhile.
  if (TPanelEx* p = builtPanel(device); p && p->isVisible()) {
    p->DisplayFr1->noteAnswer(reg);
    if (!FFrame->isActive()) FFrame->start();
  }
}

void TMainF::OutTimePro(const SessionLine& line) {
  if (!monitorShows(line) || !FMonitor->showSent()) return;
  const std::vector<uint8_t>& lost = line.devices->request().wire;
  FMonitor->AddMonitorLine(QStringLiteral("OutTime  ") + onWire(line, lost));
}

void TMainF::traceToMonitor(const SessionLine& line, TraceKind kind, const uint8_t* bytes, int count) {
  if (kind != TraceKind::Exception && kind != TraceKind::CrcError && kind != TraceKind::NotAFrame &&
      kind != TraceKind::Dropped)
    return;
  if (!monitorShows(line) || !(FMonitor->showReceived() || FMonitor->rawReceive())) return;
  const QString when = QTime::currentTime().toString(QStringLiteral("ss.zzz "));
  const Bytes b(bytes, static_cast<std::size_t>(std::max(0, count)));
  if (kind == TraceKind::Dropped) {
    // Dropped by the port as they came: shown as they came.
    FMonitor->AddMonitorLine(ZhEn(english(), "丢弃 ", "Dropped ") + when + WireHex(b), line.devices->lastDropWords());
    return;
  }
  // The link has just reported it, in words.
  const std::vector<uint8_t> frame(b.begin(), b.end());
  FMonitor->AddMonitorLine(ZhEn(english(), "出错 ", "Error ") + when + onWire(line, frame),
                           line.devices->lastReport().words);
}

namespace {

// The words cut into two lines of at most `room` pixels: the first as long
// as fits, broken after a blank or a mark where one is near; the second cut
// short with "…" (the tooltip holds the whole).
QString twoLines(const QString& words, const QFontMetrics& fm, int room) {
  qsizetype lo = 1, hi = words.size();
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (fm.horizontalAdvance(words.left(mid)) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  qsizetype cut = lo;
  static const QString kBreaks = QStringLiteral(" ，；：、,;:）)」");
  for (qsizetype k = cut; k > cut - 16 && k > 1; --k)
    if (kBreaks.contains(words[k - 1])) {
      cut = k;
      break;
    }
  const QString rest = words.mid(cut).trimmed();
  if (rest.isEmpty()) return words;
  return words.left(cut).trimmed() + QLatin1Char('\n') + fm.elidedText(rest, Qt::ElideRight, room);
}

}  // namespace

void TMainF::showBanner(const QString& words, const QString& raw, const QString& repeats) {
  // Beside the words, in small print: how often it came, and the hex.
  const QString side = repeats.isEmpty() ? raw : raw.isEmpty() ? repeats : repeats + QLatin1Char('\n') + raw;
  La_Raw->setText(side);
  La_Raw->setVisible(!side.isEmpty());
  QStringList tip{words};
  if (!side.isEmpty()) tip << side;
  La_Fault->setToolTip(tip.join(QLatin1Char('\n')));
  // As large as the words fit the bar: one line at the full size, else two
  // lines of a smaller font.
  const QMargins m = Pa_bar->layout()->contentsMargins() + Panel3->layout()->contentsMargins();
  const int room =
      std::max(100, Pa_bar->width() - m.left() - m.right() -
                        (side.isEmpty() ? 0 : La_Raw->sizeHint().width() + Panel3->layout()->spacing()) - 8);
  const int height = Pa_bar->height() - m.top() - m.bottom();
  QFont f = La_Fault->font();
  f.setPointSize(18);
  QString text = words;
  if (QFontMetrics(f).horizontalAdvance(words) > room) {
    for (const int size : {12, 11, 10, 9}) {
      f.setPointSize(size);
      if (2 * QFontMetrics(f).lineSpacing() <= height) break;
    }
    text = twoLines(words, QFontMetrics(f), room);
  }
  La_Fault->setFont(f);
  int width = 0;
  for (const QString& l : text.split(QLatin1Char('\n'))) width = std::max(width, QFontMetrics(f).horizontalAdvance(l));
  La_Fault->setFixedWidth(std::min(room, width + 4));
  La_Fault->setText(text);
}

void TMainF::Timer1Timer() {
  AppSession& s = FSession;
  if (s.comm.messages.NextMessage()) {
    const TMess* m = s.comm.messages.GetMessage(s.comm.messages.RotationIndex());
    // The words, counted over the last minute, with the raw text beside.
    const int recent = s.comm.messages.RecentCount(*m);
    showBanner(MessageText(*m, 1, english()), m->sWords.isEmpty() ? QString() : m->sInfo.trimmed(),
               recent > 1 ? RepeatText(recent, english()) : QString());
    Panel3->show();
  } else {
    Panel3->hide();
  }
  // A line that comes back is opened again here, once a second.
  for (auto& line : s.lines)
    if (line->keeper && line->keeper->tick() && FMonitor && monitorLine() == line.get()) FMonitor->showPortState(true);
  // Polling paused for a manual test must not go unnoticed.
  if (showKeeper()) {
  } else if (pollingPaused()) {
    setStatusText(
        6, ZhEn(english(), "轮询已暂停（串口监视手动测试）", "Polling paused (manual test in the serial monitor)"));
    FPauseShown = true;
  } else if (FPauseShown) {
    setStatusText(6, QString());
    FPauseShown = false;
  }
  for (TPanelEx* p : panels)
    if (p->isVisible()) p->DisplayFr1->refreshCommunication();
  Labels->refreshAll();  // values that stopped coming turn grey
  showCounters();
  if (monitorShown()) FMonitor->setReceiveCount(monitorLine()->comm.counters().frame);
  const QString released = s.tickSecond();
  if (!released.isEmpty()) setStatusText(6, released);
}

void TMainF::showCounters() {
  // Several lines: the sums, each line's own in the tooltip.
  const LineCountsText t = LineCounts(FSession, english());
  SBar1[1]->setText(t.send);
  SBar1[3]->setText(t.good);
  SBar1[5]->setText(t.timeout);
  for (const int i : {0, 1, 2, 3, 4, 5}) SBar1[static_cast<size_t>(i)]->setToolTip(t.perLine);
}

bool TMainF::showKeeper() {
  QStringList texts;
  bool keeping = false;
  for (const auto& line : FSession.lines) {
    if (!line->keeper) continue;
    const QString text = line->keeper->statusText(english());
    if (text.isEmpty()) continue;
    texts << LineLead(line->number(), english()) + text;
    keeping = keeping || line->keeper->keeping();
  }
  const QString text = texts.join(QStringLiteral("; "));
  if (!text.isEmpty()) {
    setStatusText(6, text);
    FKeeperShown = true;
    return keeping;
  }
  if (FKeeperShown) setStatusText(6, QString());
  FKeeperShown = false;
  return false;
}

bool TMainF::eventFilter(QObject* watched, QEvent* event) {
  // Stop all's key, from any window of the program (the filter is the
  // application's): a modal dialog does not hold it off. Each press once,
  // however many widgets the event passes on its way.
  if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == kStopAllKey && !key->isAutoRepeat()) {
      stopAll();
      return true;
    }
  }
  if (watched == DetailPan && event->type() == QEvent::Resize) Img_BK->setGeometry(DetailPan->rect());
  // The desktop's first paint: the window is up; the panels follow.
  if (watched == DetailPan && event->type() == QEvent::Paint && !FPainted) {
    FPainted = true;
    if (!FPending.empty() || FTreeWaiting) FPanelBuilder->start(0);
  }
  if ((watched == Pa_bar || watched == Panel3 || watched == La_Fault || watched == La_Raw) &&
      event->type() == QEvent::MouseButtonDblClick) {
    showFaultLog();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

TMainF::StopAllDone TMainF::stopAll() {
  const bool en = english();
  const AppSession::StopAllResult r = FSession.stopAll();
  for (TPanelEx* p : panels) p->DisplayFr1->showCommandStatus();
  QStringList notSent;
  for (const TDeviceClass* d : r.notSent)
    notSent << LineLead(d->line(), en) +
                   QStringLiteral("%1 (%2 %3)").arg(d->DevName(), ZhEn(en, "站号", "station")).arg(d->DevID());
  const QString said =
      notSent.isEmpty()
          ? ZhEn(en, "全部停止：已向 %1 台变频器发出停止命令", "Stop all: the stop is on its way to %1 drives")
                .arg(r.stopped)
          : ZhEn(en, "全部停止：已向 %1 台变频器发出停止命令；未能发出：%2",
                 "Stop all: the stop is on its way to %1 drives; could not be sent to: %2")
                .arg(r.stopped)
                .arg(notSent.join(ZhEn(en, "、", ", ")));
  setStatusText(6, said);
  FSession.comm.messages.AddMessage(said, MessageSource::Hint, 0, notSent.isEmpty() ? kShowHint : kShowPermanent);
  return {r.stopped, static_cast<int>(r.notSent.size())};
}

bool TMainF::inFront() const {
  return isVisible() && !isMinimized() && isActiveWindow();
}

void TMainF::tripped(const TDeviceClass& device) {
  askAttention(TripNotice(device, english()));
}

void TMainF::askAttention(const AttentionNotice& notice) {
  if (inFront()) return;
  FLastNotice = notice;
  ++FAlerts;
  // The taskbar entry asks for attention until the window is brought up.
  QApplication::alert(this);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  if (!FTray) {
    // The program's icon where it has one; a tray shows no entry without.
    const QIcon icon = windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : windowIcon();
    FTray = new QSystemTrayIcon(icon, this);
    FTray->setToolTip(windowTitle());
    connect(FTray, &QSystemTrayIcon::messageClicked, this, [this] { bringUp(FLastNotice); });
    connect(FTray, &QSystemTrayIcon::activated, this, [this] { bringUp(FLastNotice); });
  }
  FTray->show();
  FTray->showMessage(notice.title, notice.body, QSystemTrayIcon::Warning, 10000);
  ++FNotifications;
}

void TMainF::bringUp(const AttentionNotice& notice) {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  if (notice.station == 0) return;
  if (TDeviceClass* d = deviceAt(notice.line, notice.station)) {
    FCurrent = d;
    if (TPanelEx* p = ShowDevicePanel(d)) p->raise();
  }
}

void TMainF::startTelemetry() {
  const TelemetrySettings settings = ReadTelemetrySettings(FSession.settingsFile());
  if (!settings.enabled) return;
  const bool en = english();
  FTelemetry = std::make_unique<TelemetryService>(FSession.database, TelemetryQueueFile(FSession.programFolder()), en);
  const auto show = [this](const QString& text, const QString& tip) {
    FTelemetryLabel->setText(text);
    FTelemetryLabel->setToolTip(tip);
    // Whole, whatever the other fields hold.
    FTelemetryLabel->setMinimumWidth(FTelemetryLabel->sizeHint().width());
  };
  FTelemetry->statusChanged = [show, en](const TelemetryStatus& st) { show(st.text(en), st.broker); };
  FTelemetry->problem = [this](const QString& text) {
    FSession.comm.messages.AddMessage(text, MessageSource::Telemetry, 0, kShowPermanent);
  };
  FTelemetryLabel->show();
  QString error;
  if (!FTelemetry->start(settings, &error)) {
    FTelemetry.reset();
    show(ZhEn(en, "遥测：未启动", "Telemetry: not started"), error);
    FSession.comm.messages.AddMessage(error, MessageSource::Telemetry, 0, kShowPermanent);
    return;
  }
  for (const auto& line : FSession.lines)
    if (line->present) FTelemetry->attach(*line->devices, line->number());
}

void TMainF::closeEvent(QCloseEvent* e) {
  if (FClosed) {
    e->accept();
    return;
  }
  FClosed = true;
  AppSession& s = FSession;
  Timer1->stop();
  FPanelBuilder->stop();
  FFrame->stop();
  // What the windows hold goes into the settings before they are written.
  s.settings.ShowTree = !Tree1->isHidden();
  if (!Tree1->isHidden()) s.settings.TreeWidth = Tree1->width();
  s.settings.FormHeight = height();
  s.settings.FormWidth = width();
  if (FMonitor) {
    s.settings.PanelLeft = FMonitor->x();
    s.settings.PanelTop = FMonitor->y();
  }
  // The grid widths went into the settings when the user chose them.
  for (TPanelEx* p : panels) p->DisplayFr1->Timer1->stop();  // no Set step after the drives are gone
  for (TPanelEx* p : panels) keepPanelPlace(p);
  // Panels still to be built come back where they were to stand.
  for (const PendingPanel& w : FPending)
    if (StorePanelPlace(*w.device, w.place)) s.devicesOf(*w.device).setSaveData(true);
  FPending.clear();  // their drives go with the device list
  if (FOscill) {
    FOscill->storeSettings();
    FOscill->programClosing();
  }
  QStringList scopeFailures;
  SettingsFileHooks hooks;
  hooks.saveScopeFile = [&] {
    QString why;
    if (!FOscill || FOscill->saveDefinitions(&why)) return;
    s.comm.messages.AddMessage(why, MessageSource::DeviceListWrite, 0, kShowPermanent);
    scopeFailures << why;
  };
  QStringList labelFailures;
  hooks.saveLabels = [&] {
    QString why;
    if (!Labels->SaveLabels(s.lstPath(QStringLiteral("DisplayLab.dll")), &why)) labelFailures << why;
  };
  s.writeChangedSettings(hooks);
  if (Tree1->topLevelItemCount() > 0) {
    const std::vector<QTreeWidgetItem*> drives = driveItems();
    s.storeTreeExpansion([&](const TDeviceClass& d) {
      for (const QTreeWidgetItem* it : drives)
        if (it->data(0, kStationRole).toInt() == d.DevID() && it->data(0, kLineRole).toInt() == d.line())
          return it->isExpanded();
      return false;
    });
  }
  // The last batch of the history is written while its drives are still there.
  FHistory.reset();
  // "offline" while the drives are still there to be looked at.
  if (FTelemetry) FTelemetry->stop(1000);
  s.destroyDeviceList();
  // Changes that could not be kept are said before the window goes.
  const QStringList failures = s.closeFailures() + scopeFailures + labelFailures;
  if (!failures.isEmpty() && FClosingOnSignal) {
    for (const QString& f : failures) std::fprintf(stderr, "kelvara: %s\n", qUtf8Printable(f));
  } else if (!failures.isEmpty()) {
    QMessageBox::warning(this, windowTitle(),
                         ZhEn(english(), "以下文件未能保存，本次的修改没有保留：\n\n",
                              "These files could not be saved; this run's changes to them are lost:\n\n") +
                             failures.join(QStringLiteral("\n\n")));
  }
  e->accept();
}

void TMainF::closeOnSignal() {
  FClosingOnSignal = true;
  // A dialog waits for an answer no one may give: it is cancelled. The
  // window closes only from the outermost loop, once the code that opened
  // the dialog has gone on, so that nothing after it finds the drives gone.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget() ||
      QThread::currentThread()->loopLevel() > 1) {
    QTimer::singleShot(kSignalCloseRetryMs, this, [this] { closeOnSignal(); });
    return;
  }
  // Other windows of their own would keep the program running.
  if (close()) QCoreApplication::exit(0);
}

}  // namespace kelvara
