/*
 * The panel of one drive on the desktop. It has a 6×4 grid of twelve monitored values, a status
 * bar with the state, the fault and the command status, and buttons, a frequency field and a
 * slider that send commands through the drive and the session. Answers are first noted
 * (noteAnswer, noteState) and then drawn by showNoted, either at once through FlashGrid or just
 * after the grid's viewport paints. ShowEx must run each time the panel opens and CloseEx each
 * time it closes, as they mark the panel open and connect or disconnect the slider. The jog
 * buttons run only while held: eventFilter feeds presses and releases to a JogControl, which
 * JogTimer polls while it is busy.
 */
#include "desktop/ui/DisplayFrame.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "app/AppSession.h"
#include "app/FaultNameEdit.h"
#include "app/GridLayout.h"
#include "app/ui/ScanBus.h"
#include "desktop/GridRowEdit.h"
#include "desktop/ui/DesktopHost.h"
#include "desktop/ui/RowEditor.h"
#include "device/DeviceClass.h"
#include "device/Maintenance.h"
#include "link/DevListClass.h"
#include "link/Exchange.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// A label that calls `clicked` on a left-button release; the frequency caption uses it to open the
// fault-code lookup.
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> clicked;

 protected:
  // The handler runs before the release is passed on; with no handler set it behaves as a plain
  // label.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && clicked) clicked();
    QLabel::mouseReleaseEvent(e);
  }
};

}  // namespace

// The JogControl is made only when the session has a device list, so FJog may stay null and every
// jog path checks it first.
TDisplayFr::TDisplayFr(DesktopHost& host, TDeviceClass* device, QWidget* parent)
    : QWidget(parent), D5(device), FHost(host) {
  const bool en = host.english();
  const AppSession& s = host.session();
  resize(kWidth, kHeight);
  QFont f = font();
  f.setPixelSize(15);
  setFont(f);

  // Item k (1..12) sits in row (k-1)/2, with its name in column 0 for odd k and column 2 for even
  // k, and its value one column to the right. Example: k=5 is row 2, columns 0 and 1; k=6 is row
  // 2, columns 2 and 3.
  RGrid = new QTableWidget(6, 4, this);
  RGrid->setHorizontalHeaderLabels(en ? QStringList{QStringLiteral("Parameter name"), QStringLiteral("Value"),
                                                    QStringLiteral("Parameter name"), QStringLiteral("Value")}
                                      : QStringList{QStringLiteral("实时参数名称"), QStringLiteral("值"),
                                                    QStringLiteral("参数名称"), QStringLiteral("值")});
  RGrid->verticalHeader()->hide();
  RGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RGrid->setSelectionMode(QAbstractItemView::NoSelection);
  RGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RGrid->verticalHeader()->setDefaultSectionSize(22);
  RGrid->horizontalHeader()->setFixedHeight(24);
  // A 24-pixel header, six rows of 22 and 4 for the frame make 160 pixels, so all rows show
  // without a scroll bar.
  RGrid->setFixedHeight(24 + 6 * 22 + 4);
  std::vector<int> widths{134, 98, 160, 93};
  // Widths kept in the settings replace the defaults 134, 98, 160, 93 when the text yields a
  // non-empty list.
  if (const std::vector<int> saved = TextToColWidths(s.settings.DispGrid, 4); !saved.empty()) widths = saved;
  for (int c = 0; c < 4; ++c) RGrid->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 4; ++c) {
      // Every cell gets an item here, so the later item(r, c) calls always find one; the value
      // columns (odd c) are right-aligned.
      auto* item = new QTableWidgetItem;
      if (c % 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      RGrid->setItem(r, c, item);
    }
  // Only a user's resize marks the shared widths for saving; widths taken
  // from another panel are not the user's move here.
  connect(RGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    // FApplyingWidths is set only inside applyColumnWidths, so widths handed over from another
    // panel do not come back as a new change.
    if (!FApplyingWidths) gridMouseReleased();
  });
  connect(RGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) { editGridRow(row, column); });
  // A grid drawn while answers wait (it was covered) shows them next.
  RGrid->viewport()->installEventFilter(this);

  // SBar[0] holds the caption "current state", [1] the state or the communication text, [2] the
  // fault caption and [3] the fault name; LabJog shows the command status.
  auto* bar = new QWidget(this);
  SBarPanel = bar;
  bar->installEventFilter(this);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(2, 0, 2, 0);
  barLayout->setSpacing(2);
  const int barWidths[4] = {110, 120, 110, 50};
  for (int i = 0; i < 4; ++i) {
    SBar[i] = new QLabel(bar);
    SBar[i]->setFrameShape(QFrame::Panel);
    SBar[i]->setFrameShadow(QFrame::Sunken);
    QFont sf = SBar[i]->font();
    sf.setPointSize(10);
    SBar[i]->setFont(sf);
    SBar[i]->setMinimumWidth(barWidths[i]);
    SBar[i]->installEventFilter(this);
    // Only the last panel, the fault name, stretches.
    barLayout->addWidget(SBar[i], i == 3 ? 1 : 0);
  }
  SBar[0]->setText(en ? QStringLiteral("current state") : QStringLiteral("当前状态"));
  LabJog = new QLabel(bar);
  LabJog->setFrameShape(QFrame::Panel);
  LabJog->setFrameShadow(QFrame::Sunken);
  LabJog->setAlignment(Qt::AlignCenter);
  {
    QFont jf = LabJog->font();
    jf.setPointSize(10);
    jf.setBold(true);
    LabJog->setFont(jf);
  }
  // Stays hidden until showCommandStatus or jogPressed has something to say.
  LabJog->hide();
  barLayout->addWidget(LabJog);

  // Two rows: the command buttons, then the frequency row; ShowEx sets the height to 66 with the
  // frequency row and 36 without it.
  Panel1 = new QWidget(this);
  Panel1->setFixedHeight(66);
  auto* rows = new QGridLayout(Panel1);
  rows->setContentsMargins(2, 2, 2, 2);
  rows->setSpacing(3);
  const auto button = [&](const char* zh, const char* english) {
    auto* b = new QPushButton(ZhEn(en, zh, english), Panel1);
    b->setAutoDefault(false);
    return b;
  };
  Button3 = button("更多▼", "More▼");
  Button3->setToolTip(en ? QStringLiteral("Shortcuts to commonly used actions") : QStringLiteral("常用操作的快捷方式"));
  Button1 = button("正转", "FWD");
  Button2 = button("停止", "Stop");
  Button4 = button("反转", "REV");
  Button5 = button("正转点动", "P_FWD");
  Button6 = button("反转点动", "P_REV");
  Button7 = button("自由停车", "FStop");
  // Without the oscilloscope (compressor installations) the fourth button
  // loads the compressor; the caption follows the action, not the reverse.
  if (!en && !s.settings.oscill) {
    Button1->setText(QStringLiteral("启动"));
    Button4->setText(QStringLiteral("加载"));
    FFourthAction = PanelAction::Load;
  }
  auto* top = new QHBoxLayout;
  for (QPushButton* b : {Button3, Button1, Button2, Button4, Button5, Button6, Button7}) top->addWidget(b);
  rows->addLayout(top, 0, 0);
  auto* label = new ClickLabel(en ? QStringLiteral("Set frequency") : QStringLiteral("频率调节(Hz)"), Panel1);
  label->clicked = [this] { findFault(); };
  label->setCursor(Qt::PointingHandCursor);
  Label1 = label;
  Ed_Hz = new QLineEdit(Panel1);
  Ed_Hz->setFixedWidth(80);
  But_Hz = button("设置", "Set");
  TrackBar1 = new QSlider(Qt::Horizontal, Panel1);
  // Positions run 0..100, starting at 20; FrequencySetter::SliderText turns a position into field
  // text.
  TrackBar1->setRange(0, 100);
  TrackBar1->setValue(20);
  auto* second = new QHBoxLayout;
  second->addWidget(Label1);
  second->addWidget(Ed_Hz);
  second->addWidget(But_Hz);
  second->addWidget(TrackBar1, 1);
  rows->addLayout(second, 1, 0);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(RGrid);
  layout->addWidget(bar);
  layout->addWidget(Panel1);
  layout->addStretch(1);

  // Debounces the slider: at 280 ms per tick, debounceTick sends on the third tick, about 840 ms
  // after the last move.
  Timer1 = new QTimer(this);
  Timer1->setInterval(280);
  connect(Timer1, &QTimer::timeout, this, [this] { debounceTick(); });

  PMenu = new QMenu(this);
  // entries and actions are paired by index, eight of each.
  const std::pair<const char*, const char*> entries[] = {{"复位", "Reset"},
                                                         {"恢复出厂设置", "Default set"},
                                                         {"自由停车", "Free parking"},
                                                         {"反转", "Reverse"},
                                                         {"正转点动", "Jog forward"},
                                                         {"反转点动", "Jog reverse"},
                                                         {"电机自学习", "Self-learn"},
                                                         {"调试参数", "Debug parameters"}};
  // N1, N2, N6, N7 (as the fourth button), N3, N4, N5, and the debug dump.
  const PanelAction actions[] = {
      PanelAction::Reset,      PanelAction::FactoryValues, PanelAction::FreeStop,     FFourthAction,
      PanelAction::JogForward, PanelAction::JogReverse,    PanelAction::SelfLearning, PanelAction::DebugDump};
  for (int i = 0; i < 8; ++i) {
    QAction* a = PMenu->addAction(QString::fromUtf8(en ? entries[i].second : entries[i].first));
    const PanelAction action = actions[i];
    connect(a, &QAction::triggered, this, [this, action] {
      // A menu entry cannot be held: the jog entries open a button that can.
      if (action == PanelAction::JogForward || action == PanelAction::JogReverse)
        openHoldToJog(action == PanelAction::JogForward ? JogDirection::Forward : JogDirection::Reverse);
      else
        command(action);
    });
    // Kept so that aboutToShow can enable or disable the factory-values entry.
    if (action == PanelAction::FactoryValues) N2 = a;
  }
  // The drive's type may change while the program runs (device management).
  connect(PMenu, &QMenu::aboutToShow, this, [this] { N2->setEnabled(FactoryResetOffered(*D5)); });

  const std::pair<QPushButton*, PanelAction> buttons[] = {{Button1, PanelAction::Run},
                                                          {Button2, PanelAction::Stop},
                                                          {Button4, FFourthAction},
                                                          {Button7, PanelAction::FreeStop}};
  // The action is bound again by init-capture, because a structured binding cannot be captured
  // directly before C++20.
  for (auto [b, action] : buttons)
    connect(b, &QPushButton::clicked, this, [this, action = action] { command(action); });
  // The jog buttons run while held (eventFilter), never on a click; no key
  // works them, as a held key repeats.
  for (QPushButton* b : {Button5, Button6}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->installEventFilter(this);
  }
  // Every 100 ms it polls the JogControl and stops itself once the control is idle or absent;
  // jogPressed, letGoJog and jogChanged start it again.
  JogTimer = new QTimer(this);
  JogTimer->setInterval(100);
  connect(JogTimer, &QTimer::timeout, this, [this] {
    if (FJog) FJog->poll();
    if (!FJog || !FJog->busy()) JogTimer->stop();
  });
  if (s.devices) {
    // lineUp lets the control ask whether the drive's line stands; onChanged redraws the command
    // status and sends notes to the banner.
    FJog = std::make_unique<JogControl>(*device, s.devicesOf(*device));
    FJog->lineUp = [this] { return FHost.lineStands(*D5); };
    FJog->onChanged = [this] { jogChanged(); };
  }
  // The menu opens on press, just below the button.
  connect(Button3, &QPushButton::pressed, this,
          [this] { PMenu->popup(Button3->mapToGlobal(QPoint(0, Button3->height()))); });
  connect(But_Hz, &QPushButton::clicked, this, [this] { SetStep(); });
  connect(Ed_Hz, &QLineEdit::returnPressed, this, [this] { SetStep(); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this](int p) { sliderChanged(p); });
}

bool TDisplayFr::frequencyRowShown() const {
  return D5->showsFrequencyRow();
}

void TDisplayFr::ShowEx() {
  // The title of item 3 is empty only until the grid rows load, so the type and rows are read at
  // the first opening and again at later openings while loading keeps failing.
  if (RGrid->item(1, 0)->text().isEmpty()) {
    TypeS = D5->sType();
    LoadGridRows();
  }
  // What the link decided while the panel was closed shows at once.
  noteState(kFaultChanged | kStateChanged);
  // Notes an answer and draws at once, so values already held show without waiting for the next
  // poll.
  FlashGrid(7);
  showCommandStatus();
  // Slider moves count only while the panel is open; CloseEx clears this again.
  FSliderConnected = true;
  Button4->setVisible(D5->showsReverseButton());
  Button6->setVisible(D5->showsReverseJog());
  Button5->setVisible(D5->showsForwardJog());
  Button7->setVisible(D5->showsFreeStop());
  const bool frequencyRow = D5->showsFrequencyRow();
  Label1->setVisible(frequencyRow);
  Ed_Hz->setVisible(frequencyRow);
  But_Hz->setVisible(frequencyRow);
  // The slider needs both the frequency row and PanelHasSlider.
  TrackBar1->setVisible(frequencyRow && PanelHasSlider(*D5));
  Panel1->setFixedHeight(frequencyRow ? 66 : 36);
  setPanelOpenBit(true);
  QueuePanelShowRead(*D5);
}

// The four current widths as text, the form in which they are stored.
QString TDisplayFr::columnWidthsText() const {
  std::vector<int> widths;
  for (int c = 0; c < 4; ++c) widths.push_back(RGrid->columnWidth(c));
  return ColWidthsToText(widths);
}

// setColumnWidth emits sectionResized, and the flag keeps that from counting as a user's resize.
// Extra entries are ignored; a shorter list leaves the remaining columns as they are.
void TDisplayFr::applyColumnWidths(const std::vector<int>& widths) {
  FApplyingWidths = true;
  for (int c = 0; c < 4 && c < static_cast<int>(widths.size()); ++c)
    RGrid->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  FApplyingWidths = false;
}

void TDisplayFr::CloseEx() {
  // A jog held while the panel closes is let go first, so it does not keep running unseen.
  letGoJog();
  // The widths the user chose were taken into the settings when chosen.
  setPanelOpenBit(false);
  FSliderConnected = false;
}

// The device list is marked for saving only when setPanelOpen reports a change and the session has
// devices.
void TDisplayFr::setPanelOpenBit(bool open) {
  // The device list file remembers which panels were open.
  if (D5->setPanelOpen(open) && FHost.session().devices) FHost.session().devicesOf(*D5).setSaveData(true);
}

// A database failure goes to reportDatabaseProblem, which says it only once; any other message
// becomes a notice. When nothing loaded, the titles stay as they were.
void TDisplayFr::LoadGridRows() {
  const GridLoad r = kelvara::LoadGridRows(FHost.session().database, TypeS, FHost.english(), grid, &FHost.gridRows());
  if (r.databaseFailed)
    FHost.reportDatabaseProblem(r.message);
  else if (!r.message.isEmpty())
    FHost.showNotice(r.message);
  if (!r.loaded) return;
  for (int k = 1; k <= 12; ++k)
    RGrid->item((k - 1) / 2, (k % 2) ? 0 : 2)->setText(grid.titles[static_cast<size_t>(k - 1)]);
}

// Reads row ind/4, column 1 when ind is a multiple of 4 and column 3 otherwise. For example, 8
// gives row 2, column 1 and 9 gives row 2, column 3. A text whose third character is '-' comes
// back empty.
QString TDisplayFr::GridCellStr(int ind) const {
  const QString t = RGrid->item(ind / 4, ind % 4 == 0 ? 1 : 3)->text();
  return t.size() >= 3 && t[2] == QLatin1Char('-') ? QString() : t;
}

void TDisplayFr::FlashGrid(uint16_t SendA) {
  noteAnswer(SendA);
  showNoted();
}

// The bits gather here until showNoted hands them to ShowStateAndFault in one call.
void TDisplayFr::noteState(int bits) {
  FNotedBits |= bits;
  FNoted = true;
}

// An answer to kPanelReadStart only takes the maximum frequency; any other answer sets FNotedOther
// so that showNoted may fill the frequency field.
void TDisplayFr::noteAnswer(uint16_t SendA) {
  if (SendA == kPanelReadStart)
    TakeMaxFrequency(*D5);
  else
    FNotedOther = true;
  FNoted = true;
}

void TDisplayFr::showNoted() {
  // Returns at once when nothing was noted since the last drawing.
  if (!FNoted) return;
  FNoted = false;
  for (int k = 1; k <= 12; ++k) {
    // An unchanged cell is not drawn again.
    QTableWidgetItem* cell = RGrid->item((k - 1) / 2, (k % 2) ? 1 : 3);
    if (const QString text = grid.valueText(*D5, k); cell->text() != text) cell->setText(text);
  }
  // std::exchange reads the bits and resets them to 0 in one step.
  if (const int bits = std::exchange(FNotedBits, 0)) ShowStateAndFault(bits);
  refreshCommunication();
  // The panel's read of the maximum frequency alone leaves the field.
  if (!std::exchange(FNotedOther, false)) return;
  // Only an empty field gets the automatic text. The slider moves only when that text parses and
  // SliderPosition gives a position.
  if (!Ed_Hz->text().isEmpty()) return;
  Ed_Hz->setText(AutoFrequencyText(grid, *D5));
  double f = 0;
  if (PanelHasSlider(*D5) && ParseDecimalText(Ed_Hz->text(), f))
    if (const auto p = FrequencySetter::SliderPosition(f, D5->maxFrequency())) placeSlider(*p);
}

void TDisplayFr::refreshCommunication() {
  const bool en = FHost.english();
  // During a bus scan all values turn grey and the state panel says so, whatever the link says.
  if (BusScanRunning(D5->line())) {
    // A bus scan has the line: the drive is not asked, so its values are
    // old, but it is not lost. The first refresh after the scan shows the
    // truth again.
    for (int r = 0; r < 6; ++r)
      for (int c : {1, 3}) RGrid->item(r, c)->setForeground(QColor(0x90, 0x90, 0x90));
    SBar[1]->setText(en ? QStringLiteral("scanning, polling paused") : QStringLiteral("扫描中，轮询暂停"));
    SBar[1]->setStyleSheet(QString());
    // FLost is set to the opposite of the current state, so the first refresh after the scan sees
    // a change and redraws. Example: the drive still counts as answering (lost false), so FLost
    // becomes true; after the scan lost is false, which differs, so colours and text are restored.
    FLost = !CommunicationLost(*D5);
    return;
  }
  const bool lost = CommunicationLost(*D5);
  // Outside a scan, nothing is redrawn unless the lost state changed.
  if (lost == FLost) return;
  FLost = lost;
  const QColor text = lost ? QColor(0x90, 0x90, 0x90) : RGrid->palette().color(QPalette::Text);
  for (int r = 0; r < 6; ++r)
    for (int c : {1, 3}) RGrid->item(r, c)->setForeground(text);
  SBar[1]->setText(lost ? (en ? QStringLiteral("No communication") : QStringLiteral("通讯中断")) : D5->getState(en));
  SBar[1]->setStyleSheet(lost ? QStringLiteral("color: #B00000;") : QString());
  // A drive that does not answer is not shown running.
  FHost.UpdateAnimation(*D5);
}

// The blocker keeps valueChanged from reaching sliderChanged, which would rewrite the field and
// start the debounce again.
void TDisplayFr::placeSlider(int position) {
  const QSignalBlocker quiet(TrackBar1);
  TrackBar1->setValue(position);
}

// True, after a notice, while the polling is paused for a manual test.
bool TDisplayFr::refusedWhilePaused() {
  if (!FHost.pollingPaused()) return false;
  FHost.showNotice(PollingPausedRefusal(FHost.english()));
  return true;
}

// The fault bit redraws the caption and the name; an empty name clears the caption too. While
// FLost is set, the state text is left alone so that "No communication" stays.
void TDisplayFr::ShowStateAndFault(int bits) {
  const bool en = FHost.english();
  if (bits & kFaultChanged) {
    const QString name = D5->CurrentFaultName(en);
    SBar[2]->setText(name.isEmpty() ? QString() : en ? QStringLiteral("current fault") : QStringLiteral("当前故障"));
    SBar[3]->setText(name);
    SBar[3]->setToolTip(name);  // a long name is cut in the narrow panel
    fitStatusBar();
  }
  if (bits & (kStateChanged | kRunStopChanged)) {
    if (!FLost) SBar[1]->setText(D5->getState(en));
    FHost.UpdateAnimation(*D5);
  }
}

// Each move resets the tick count and restarts the timer, so only the last position of a drag is
// sent.
void TDisplayFr::sliderChanged(int position) {
  if (!FSliderConnected) return;
  Ed_Hz->setText(FrequencySetter::SliderText(D5->maxFrequency(), position, D5->sType()));
  FTimerTicks = 0;
  Timer1->start();
}

// Example: ticks 1 and 2 wait, tick 3 sends, and tick 10 stops the timer; a move during that time
// resets the count, so there is a new send three ticks later.
void TDisplayFr::debounceTick() {
  ++FTimerTicks;
  if (FTimerTicks == 3) SetStep();
  if (FTimerTicks > 9) Timer1->stop();
}

// In this order: an input error gives only a notice. Otherwise panel 7 always gets the maximum
// text, then a refusal stops with a notice, else panel 6 gets the send text and the field and
// slider are updated.
void TDisplayFr::SetStep() {
  if (refusedWhilePaused()) return;
  const FrequencySetter::Result r =
      setter.SetStep(Ed_Hz->text(), *D5, FHost.session().lineOf(*D5).comm, FHost.english());
  if (r.inputError) {
    FHost.showNotice(QStringLiteral("input error"));
    return;
  }
  FHost.setStatusText(7, r.statusMax);
  if (!r.refused.isEmpty()) {
    FHost.showNotice(r.refused);
    return;
  }
  if (!r.statusSend.isEmpty()) FHost.setStatusText(6, r.statusSend);
  if (r.fieldText) Ed_Hz->setText(*r.fieldText);
  // The typed value was written as typed; placing the slider sends nothing.
  if (r.slider) placeSlider(*r.slider);
}

void TDisplayFr::command(PanelAction action) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  // Windows of their own (factory values, self-learning, the dump) refuse
  // their own sends.
  const bool sends =
      action != PanelAction::FactoryValues && action != PanelAction::SelfLearning && action != PanelAction::DebugDump;
  // A stop is never refused: it takes up a line paused for a manual test.
  const bool stops = action == PanelAction::Stop || action == PanelAction::FreeStop;
  // The factory-values, self-learning and dump windows, and both stops, pass even while the
  // polling is paused.
  if (sends && !stops && refusedWhilePaused()) return;
  // The jog control is brought up to date before any command.
  if (FJog) FJog->poll();
  // A command the queue refused went nowhere: the user is told, never left
  // believing the drive got it.
  const auto told = [&](const CommandResult& r) {
    if (r.refused()) FHost.showNotice(CommandRefusedText(en));
  };
  switch (action) {
    case PanelAction::Run: {
      const CommandResult run = D5->Run();
      // The run's hint goes to the message list, whether or not the run was queued.
      if (!run.hint.isEmpty()) s.comm.messages.AddMessage(run.hint, MessageSource::Hint, 0, kShowHint);
      told(run);
      break;
    }
    case PanelAction::Stop: stop(false); break;
    case PanelAction::Reverse: told(D5->RunRev()); break;
    case PanelAction::Load: told(D5->addLoad()); break;
    case PanelAction::JogForward: jogPressed(JogDirection::Forward); break;
    case PanelAction::JogReverse: jogPressed(JogDirection::Reverse); break;
    case PanelAction::FreeStop:
      // Only a queued free stop clears the fault panels.
      if (stop(true)) {
        SBar[2]->clear();
        SBar[3]->clear();
      }
      break;
    case PanelAction::Reset:
      // Three outcomes: refused (the user is told), not queued without a refusal (no fault to
      // reset), or queued (the fault panels are cleared and the banner reports it).
      if (const CommandResult r = D5->Reset(); r.refused()) {
        told(r);
      } else if (!r.queued()) {
        FHost.showNotice(en ? QStringLiteral("not faults and cannot be reset button！")
                            : QStringLiteral("没有故障不能按复位操作！"));
      } else {
        SBar[2]->clear();
        SBar[3]->clear();
        reportFaultInBanner();
      }
      break;
    case PanelAction::FactoryValues:
      // Drives without it are not offered the entry.
      if (FactoryResetOffered(*D5)) FHost.showFactoryReset(*D5);
      break;
    case PanelAction::SelfLearning:
      if (D5->traits().noSelfLearning)
        FHost.showNotice(en ? QStringLiteral("This converter not support motor self-learning")
                            : QStringLiteral("本款变频器不支持电机自学习"));
      else
        FHost.showSelfLearning(*D5);
      break;
    case PanelAction::DebugDump: FHost.showDebugDump(*D5); break;
  }
}

// True only when the stop was queued. On failure the notice tells a line missing from the settings
// apart from a type table without that stop.
bool TDisplayFr::stop(bool coast) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  if (s.stopDrive(*D5, coast).queued()) {
    showCommandStatus();
    return true;
  }
  // Nothing to send it on, or nothing to send: said, never left unsaid.
  const SessionLine& l = s.lineOf(*D5);
  FHost.showNotice(
      !l.present
          ? ZhEn(en, "线路 %1 不在设置中：停止命令无法发出", "Line %1 is not in the settings: the stop cannot be sent")
                .arg(D5->line())
          : ZhEn(en, "本款变频器的类型表没有这个停止命令", "This drive's type table has no such stop command"));
  return false;
}

void TDisplayFr::showCommandStatus() {
  const bool en = FHost.english();
  // Without a jog control the status is built as if idle with no note, so the stop phase alone
  // decides it.
  const JogControl::State st = FJog ? FJog->state() : JogControl::State::Idle;
  const JogControl::Note note = FJog ? FJog->note() : JogControl::Note::None;
  const CommandStatus c = JogControl::Status(st, note, FHost.session().devicesOf(*D5).stopPhase(D5->DevID()), en);
  if (c.tone == CommandStatus::Tone::Hidden) {
    LabJog->hide();
  } else {
    // Whole, in the room of the fault's caption while no fault is shown.
    LabJog->setText(c.text);
    // The minimum width comes from sizeHint so the text always shows whole.
    LabJog->setMinimumWidth(LabJog->sizeHint().width());
    LabJog->setToolTip(c.tip);
    // Busy is amber and Done is green; every other shown tone is red.
    LabJog->setStyleSheet(c.tone == CommandStatus::Tone::Busy   ? QStringLiteral("background: #FFB000; color: black;")
                          : c.tone == CommandStatus::Tone::Done ? QStringLiteral("background: #1E7B34; color: white;")
                                                                : QStringLiteral("background: #B00000; color: white;"));
    LabJog->show();
  }
  fitStatusBar();
  // The hold window, while open, mirrors the status text in its "jogState" label, or shows nothing
  // while LabJog is hidden.
  if (FHoldWindow)
    FHoldWindow->findChild<QLabel*>(QStringLiteral("jogState"))
        ->setText(LabJog->isVisible() ? LabJog->text() : QString());
}

void TDisplayFr::fitStatusBar() {
  // The fault's caption keeps its room only while it says something.
  SBar[2]->setVisible(!SBar[2]->text().isEmpty() || LabJog->isHidden());
}

void TDisplayFr::findFault() {
  bool ok = false;
  const QString code = QInputDialog::getText(this, QStringLiteral("find fault"), QStringLiteral("input fault code"),
                                             QLineEdit::Normal, QString(), &ok);
  // Cancel or anything but digits leaves the fault unchanged.
  if (!ok || !IsDigitsText(code)) return;
  D5->setFault(static_cast<uint16_t>(code.toUInt()));
  SBar[3]->setText(D5->FaultName(D5->Fault(), FHost.english()));
}

void TDisplayFr::editFaultName() {
  // Nothing is redrawn unless the editor reports a saved name.
  if (!FHost.editFaultName(FaultTableType(*D5, FHost.english()))) return;
  // The panel and the banner show the name as the table now holds it.
  ShowStateAndFault(kFaultChanged);
  reportFaultInBanner();
}

void TDisplayFr::reportFaultInBanner() {
  FHost.session().liveFaults.report(*D5, FHost.english());
}

// The hold window's button counts only while FHoldButton is set, that is, while openHoldToJog
// runs.
bool TDisplayFr::jogButton(QObject* watched, JogDirection* direction) const {
  if (watched == Button5)
    *direction = JogDirection::Forward;
  else if (watched == Button6)
    *direction = JogDirection::Reverse;
  else if (FHoldButton && watched == FHoldButton)
    *direction = FHoldDirection;
  else
    return false;
  return true;
}

bool TDisplayFr::eventFilter(QObject* watched, QEvent* event) {
  // A paint with pending notes posts a single showNoted, and FShowPosted blocks duplicates until
  // it runs. The paint itself goes on (false).
  if (watched == RGrid->viewport() && event->type() == QEvent::Paint && FNoted && !FShowPosted) {
    FShowPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          FShowPosted = false;
          showNoted();
        },
        Qt::QueuedConnection);
    return false;
  }
  // Any way a hold can end (release, leaving the button, hide, focus or window loss, lost grab,
  // disabling) lets the jog go, so it never outlives the press.
  if (JogDirection direction; jogButton(watched, &direction)) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:  // the second press of a double click
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) jogPressed(direction);
        break;
      case QEvent::MouseMove:
        // Pressed, and the pointer left the button.
        if (!static_cast<QWidget*>(watched)->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
          letGoJog();
        break;
      case QEvent::MouseButtonRelease:
      case QEvent::Leave:
      case QEvent::Hide:
      case QEvent::FocusOut:
      case QEvent::WindowDeactivate:
      case QEvent::UngrabMouse:
      case QEvent::EnabledChange: letGoJog(); break;
      default: break;
    }
    return false;  // the button still looks pressed and released
  }
  // Fault names are edited, like the grid rows, while the monitor-grid edit
  // switch of the layout window is on.
  if (event->type() == QEvent::MouseButtonDblClick && FHost.monitorGridEdit() &&
      (watched == SBarPanel || std::find(std::begin(SBar), std::end(SBar), watched) != std::end(SBar))) {
    editFaultName();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TDisplayFr::jogPressed(JogDirection direction) {
  // Nothing happens without a jog control or while the polling is paused.
  if (!FJog || refusedWhilePaused()) return;
  const bool en = FHost.english();
  const JogControl::Press r = FJog->press(direction);
  // A non-empty PressText means the press was not sent: LabJog says so in red, with the reason in
  // its tooltip and in status panel 6.
  if (const QString why = JogControl::PressText(r, en); !why.isEmpty()) {
    // Said where the user looks, without a box that would take the mouse.
    LabJog->setText(JogControl::NotSentText(en));
    LabJog->setToolTip(why);
    LabJog->setStyleSheet(QStringLiteral("color: #B00000;"));
    LabJog->show();
    FHost.setStatusText(6, why);
  }
  if (FJog->busy()) JogTimer->start();
}

void TDisplayFr::letGoJog() {
  // Safe to call repeatedly; the timer restarts while the control is busy, so the stop is followed
  // through.
  if (!FJog) return;
  FJog->letGo();
  if (FJog->busy()) JogTimer->start();
}

void TDisplayFr::commandEnded(const RequestEnd& end) {
  if (FJog) FJog->onCommandEnd(end);
}

void TDisplayFr::jogChanged() {
  const bool en = FHost.english();
  const JogControl::State st = FJog->state();
  const JogControl::Note note = FJog->note();
  // Panel 6 gets the note at every change, but the banner gets it only when it differs from the
  // last one said. FNoteSaid also records None, so the same note after a pause in notes is said
  // again.
  if (note != JogControl::Note::None) {
    const QString full = JogControl::NoteText(note, st == JogControl::State::Stopping, en);
    FHost.setStatusText(6, full);
    // The banner says it once per ending, named by the drive.
    if (note != FNoteSaid)
      FHost.session().comm.messages.AddMessage(D5->DevName() + QStringLiteral(": ") + full, MessageSource::Jog, 0,
                                               kShowHint);
  }
  FNoteSaid = note;
  showCommandStatus();
  if (FJog->busy()) JogTimer->start();
}

void TDisplayFr::openHoldToJog(JogDirection direction) {
  const bool en = FHost.english();
  // A drive without a jog value in that direction gets the "not offered" notice and no window.
  if (!D5->jogValue(direction == JogDirection::Reverse)) {
    FHost.showNotice(JogControl::PressText(JogControl::Press::NotOffered, en));
    return;
  }
  QDialog box(this);
  box.setWindowTitle(JogControl::HoldTitle(direction, en) + QStringLiteral(" - ") + D5->DevName());
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(new QLabel(JogControl::HoldHint(en), &box));
  auto* hold = new QPushButton(JogControl::HoldButton(direction, en), &box);
  hold->setMinimumHeight(60);
  hold->setAutoDefault(false);
  hold->setFocusPolicy(Qt::NoFocus);
  // The hold button goes through eventFilter just like Button5 and Button6, via FHoldButton.
  hold->installEventFilter(this);
  layout->addWidget(hold);
  auto* state = new QLabel(&box);
  state->setObjectName(QStringLiteral("jogState"));
  layout->addWidget(state);
  auto* close = new QPushButton(ZhEn(en, "关闭", "Close"), &box);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, &box, &QDialog::reject);
  layout->addWidget(close);
  FHoldWindow = &box;
  FHoldButton = hold;
  FHoldDirection = direction;
  box.exec();
  // Once the modal box closes, the jog is let go and both pointers are cleared before the box on
  // the stack is destroyed.
  letGoJog();
  FHoldButton = nullptr;
  FHoldWindow = nullptr;
}

void TDisplayFr::editGridRow(int row, int column) {
  if (!FHost.monitorGridEdit()) return;
  // GridItemAt turns the clicked cell into item k (1..12).
  const int k = GridItemAt(row, column);
  if (!TDisplayParaF::of(FHost)->editRow(TypeS, k, grid.titles[static_cast<size_t>(k - 1)], grid.reg(k), grid.dot(k)))
    return;
  // The cached rows of this type are forgotten, so LoadGridRows reads them again with the change.
  FHost.gridRows().forget(TypeS);
  LoadGridRows();
  // The changed item shows its register's value at once.
  for (int i = 1; i <= 12; ++i) RGrid->item((i - 1) / 2, (i % 2) ? 1 : 3)->setText(grid.valueText(*D5, i));
}

void TDisplayFr::gridMouseReleased() {
  // Only a visible panel's resize marks the settings and spreads the widths to the other panels.
  if (!isVisible()) return;
  FHost.session().SettingsChanged |= SettingsGroup::DispGrid;
  FHost.gridWidthsChanged(this);
}

}  // namespace kelvara
