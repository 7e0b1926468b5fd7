/*
 * Shows the shared message list as a grid of fault records and communication messages, refreshed
 * each second while the modal log is open. Reading runs through a FaultReadSequence: ReadFaults
 * starts it and takes a ReceiveLease, receive and timedOut feed it, and endReading or done drop
 * both. FShownKeys remembers which entry each row showed, so a double click on the Shown column
 * toggles the right entry even after the list has moved on. Column widths and the window size go
 * to the session settings, and FShownOnce and FApplyingWidths keep sizes set by the code out of
 * them.
 */
#include "device/ui/FaultLogWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "app/GridLayout.h"
#include "desktop/ui/DesktopHost.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

// The least height of a row: the default section size, and the floor fitRow keeps when word wrap
// would make a row lower.
constexpr int kRowHeight = 22;
// The list changes while the log is open (the banner counts entries down
// and drops them, the link reports): the grid follows it this often.
constexpr int kRefreshMs = 1000;
// Added to a sample text's width in defaultWidths, so the cell's margins do not cut its text.
constexpr int kCellPadding = 16;

// Numbers read best right-aligned: the entry number, the delay and every column from RunHz
// onwards.
bool rightAligned(int column) {
  return column == FaultCol::No || column == FaultCol::Delay || column >= FaultCol::RunHz;
}

}  // namespace

// Builds the widgets and wires them up; the settings-dependent layout waits for firstShowing,
// because the saved settings are restored only there.
TfaultF::TfaultF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  setModal(true);
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setWindowTitle(ZhEn(en, "故障查询", "fault query"));

  LabDevice = new QLabel(this);
  BtnClear = new QPushButton(ZhEn(en, "清除全部故障", "Clear all faults"), this);
  BtnRead = new QPushButton(ZhEn(en, "读变频器故障", "Read inverter faults"), this);
  // With auto-default off, Enter in the modal dialog presses neither button, so a keystroke can
  // never clear the list or start a read.
  for (QPushButton* b : {BtnClear, BtnRead}) b->setAutoDefault(false);

  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(LabDevice, 1);
  top->addWidget(BtnClear);
  top->addWidget(BtnRead);

  // One row from the start, because refreshGrid always keeps at least one, even while the list is
  // empty.
  Grid1 = new QTableWidget(1, FaultCol::kFaultColumns, this);
  Grid1->setHorizontalHeaderLabels(FaultLogHeaders(en));
  Grid1->verticalHeader()->hide();
  Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Grid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
  Grid1->horizontalHeader()->setHighlightSections(false);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // The words wrap within their column: a row is as high as they need.
  Grid1->setWordWrap(true);
  // A wider or narrower Words column changes how its text wraps, so every row's height is fitted
  // again.
  connect(Grid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
    if (column == FaultCol::Words)
      for (int r = 0; r < Grid1->rowCount(); ++r) fitRow(r);
  });

  LabState = new QLabel(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  layout->addLayout(top);
  layout->addWidget(Grid1, 1);
  layout->addWidget(LabState);

  // Started by showFor and stopped by done, so the grid follows the list only while the log is
  // open.
  Timer1 = new QTimer(this);
  Timer1->setInterval(kRefreshMs);
  connect(Timer1, &QTimer::timeout, this, [this] { refreshGrid(); });
  connect(BtnRead, &QPushButton::clicked, this, [this] { ReadFaults(); });
  connect(BtnClear, &QPushButton::clicked, this, [this] { ClearFaults(); });
  // The logic counts grid rows from 1, as cell does, so the table's 0-based row is shifted here.
  connect(Grid1, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { cellDoubleClicked(row + 1, column); });
  // Only widths the user drags are stored: those firstShowing applies, or any set before the first
  // showing, are skipped.
  connect(Grid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    if (FApplyingWidths || !FShownOnce) return;
    markLayoutChanged();
    storeLayout();
  });
  refreshGrid();
}

// Each column gets the wider of its sample text plus padding and the header's own size hint. For
// example, a sample 40 px wide under a 70 px header gives 70.
std::vector<int> TfaultF::defaultWidths() const {
  // Wide enough for what each column holds, and for its header.
  static const char* const samples[FaultCol::kFaultColumns] = {
      "999",
      "1号变频器 V7111_1",
      "站号 1（1号变频器 V7111）在 80 ms 内没有应答「读 12 个寄存器 0x7000–0x700B",
      "01 03 18 00 00 13 88 00",
      "12-31 23:59:59",
      "False",
      "100",
      "12-31 23:59:59",
      "600.00",
      "6553.5",
      "6553.5",
      "65535",
      "65535",
      "6553.5"};
  const QFontMetrics fm(Grid1->font());
  std::vector<int> widths;
  for (int c = 0; c < FaultCol::kFaultColumns; ++c)
    widths.push_back(std::max(fm.horizontalAdvance(QString::fromUtf8(samples[c])) + kCellPadding,
                              Grid1->horizontalHeader()->sectionSizeHint(c)));
  return widths;
}

// Runs once, before the first exec. It restores the saved window settings and applies them to the
// grid and the window.
void TfaultF::firstShowing() {
  AppSession& s = FHost.session();
  RestoreWindowSettings(s.settingsFile(), QStringLiteral("fault"), s.settings);
  const SysSettings saved = s.settings;
  QFont f = font();
  f.setFamily(FHost.hostWindow()->font().family());
  setFont(f);
  QString grid = saved.faultGrid;
  // A layout kept before the words had a column: it goes in at its place,
  // and the others keep their widths.
  constexpr int kDigits = 4;  // per column
  // A saved text of 4 digits per column that is exactly one column short has the Words column's
  // four digits inserted at its place, so the columns after it keep their widths.
  if (grid.size() == kDigits * (FaultCol::kFaultColumns - 1))
    grid.insert(kDigits * FaultCol::Words, QStringLiteral("0000"));
  std::vector<int> widths = TextToColWidths(grid, FaultCol::kFaultColumns);
  // When the text was widened this way, the inserted "0000" is no real width, so Words gets its
  // default width.
  if (!widths.empty() && grid != saved.faultGrid) widths[FaultCol::Words] = defaultWidths()[FaultCol::Words];
  const bool ownWidths = !widths.empty();
  if (!ownWidths) widths = defaultWidths();
  // Set while the widths are applied, so the sectionResized handler does not store them as the
  // user's choice.
  FApplyingWidths = true;
  for (int c = 0; c < FaultCol::kFaultColumns; ++c) Grid1->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  FApplyingWidths = false;
  int width = saved.faultWid;
  if (!ownWidths) {
    // Until the user chose a layout, every column is in view.
    const int needed = std::accumulate(widths.begin(), widths.end(), 0) +
                       Grid1->verticalScrollBar()->sizeHint().width() + 2 * Grid1->frameWidth() + 12;
    width = std::max(width, needed);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      width = std::min(width, screen->availableGeometry().width());
  }
  resize(width, saved.faultHei);
  // The size the window opens with is no change of the user's.
  s.settings.faultWid = this->width();
  s.settings.faultHei = height();
  FShownOnce = true;
}

void TfaultF::showFor(TDeviceClass* device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  // Only the first showing restores the layout; later showings keep whatever size and widths the
  // window has.
  if (!FShownOnce) firstShowing();
  FDevice = device;
  if (device)
    LabDevice->setText(ZhEn(en, "变频器：", "Drive: ") +
                       DeviceCaption(device->DevName(), s.types.displayName(device->typeIndex(), device->sType()),
                                     device->DevID(), en));
  else
    LabDevice->setText(ZhEn(en, "设备列表中未选择变频器", "No drive selected in the device list"));
  // The state line of an earlier read is cleared, and the grid is brought up to date before the
  // modal loop starts.
  LabState->clear();
  refreshGrid();
  Timer1->start();
  exec();
}

// Refuses the read with a message box when no drive is selected, when polling is paused, or when
// the drive is a generic one. Otherwise it queues the first read and leases the receive and
// timeout events.
void TfaultF::ReadFaults() {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  if (!FDevice) {
    tell(QStringLiteral("DevClass is NULL\n") +
         ZhEn(en, "请先在设备列表中选择一台变频器", "Select a drive in the device list first"));
    return;
  }
  if (FHost.pollingPaused()) {
    tell(PollingPausedRefusal(en));
    return;
  }
  // The three-digit families' block is shown raw here; a generic drive
  // has none to show.
  if (FDevice->traits().generic) {
    tell(FaultRecordsUnread(*FDevice, en));
    return;
  }
  // start queues the first read on the drive's line and clears the list; its result says whether
  // the command queue took the read.
  const bool queued = FSeq.start(*FDevice, s.lineOf(*FDevice).comm, en);
  // The list was cleared: the log shows only what is read now.
  refreshGrid();
  // A refused read leaves no sequence running, so it is stopped again and the state line is
  // cleared.
  if (!queued) {
    FSeq.stop();
    LabState->clear();
    tell(ZhEn(en, "命令队列拒绝了读取（队列已满或已有相同的命令），没有发送。",
              "The command queue refused the read (full, or the same request is waiting); nothing was sent."));
    return;
  }
  // The lease routes every answer to receive and every unanswered request to timedOut until
  // endReading or done resets it. With no device list, no lease is taken.
  if (s.devices)
    FLease.emplace(
        s.devicesOf(*FDevice), [this](TDeviceClass* d, const LinkAnswer& a) { receive(d, a); },
        [this](const SentRequest& lost) { timedOut(lost); });
  LabState->setText(ZhEn(en, "正在读取故障记录…", "Reading the fault records…"));
}

// Ignores answers that arrive when no sequence is running or no drive is set.
void TfaultF::receive(TDeviceClass* device, const LinkAnswer& answer) {
  if (!FSeq.active() || !FDevice) return;
  // onAnswer returns true once the sequence is over. The grid is refreshed after each answer, so
  // records show as they are read.
  const bool ended = FSeq.onAnswer(device, FHost.session().lineOf(*FDevice).comm, answer);
  refreshGrid();
  if (!ended) return;
  const bool en = FHost.english();
  const int n = FSeq.recordsAdded();
  // The state line gives the count when any record was added. A three-digit family that answered
  // but added none gets its own text, and any other drive is reported as holding no records.
  if (n > 0)
    endReading(n == 1 ? ZhEn(en, "已读取 1 条故障记录", "1 fault record read")
                      : ZhEn(en, "已读取 %1 条故障记录", "%1 fault records read").arg(n));
  else if (FDevice && FDevice->traits().threeDigitCodes)
    endReading(
        ZhEn(en, "本型号的故障记录无法解读，没有列出", "This model's fault records cannot be decoded; none listed"));
  else
    endReading(ZhEn(en, "变频器没有故障记录", "The drive holds no fault records"));
}

void TfaultF::timedOut(const SentRequest& lost) {
  if (!FSeq.active() || !FDevice) return;
  // Only a read of this sequence that went unanswered ends it.
  const uint16_t reg = lost.reg;
  // Only a function code 0x03 request to this drive's station, for one of the four fault-record
  // registers, ends the read; any other lost request belongs to polling.
  if (lost.station != FDevice->DevID() || lost.function != 0x03) return;
  if (reg != FaultRegs::Codes && reg != FaultRegs::Second && reg != FaultRegs::Third &&
      reg != FaultRegs::ThreeDigitFirst)
    return;
  endReading(ZhEn(FHost.english(), "变频器没有应答，读取中止", "No answer from the drive; reading stopped"));
}

// The sequence stops before the lease goes, so no answer after this point reaches receive.
void TfaultF::endReading(const QString& state) {
  FSeq.stop();
  FLease.reset();
  LabState->setText(state);
  refreshGrid();
}

// Empties the whole message list, communication messages included, not only the fault records.
void TfaultF::ClearFaults() {
  FHost.session().comm.messages.ClearMessages();
  refreshGrid();
}

// Rebuilds the rows from the message list and records each row's entry in FShownKeys. Cells are
// changed only where their text differs, and only changed rows are fitted again.
void TfaultF::refreshGrid() {
  const MessageList& list = FHost.session().comm.messages;
  const std::vector<QStringList> rows = FaultLogRows(list, FHost.english());
  // With an empty list one empty row stays.
  const int count = std::max(1, static_cast<int>(rows.size()));
  Grid1->setRowCount(count);
  // FShownKeys is rebuilt in the same order as the rows, so index r-1 is the entry of grid row r.
  FShownKeys.clear();
  const QColor faultColour(0xB0, 0x00, 0x00);
  const QColor offColour(0x90, 0x90, 0x90);
  for (int r = 0; r < count; ++r) {
    const bool entry = r < static_cast<int>(rows.size());
    const TMess* m = entry ? list.GetMessage(r) : nullptr;
    if (m) FShownKeys.push_back({m->sName, m->sInfo, m->bFault, m->dTime, m->w_Val, m->problem, m->station});
    // Drive faults stand out; entries switched out of the banner are grey.
    QVariant colour;
    // An empty QVariant resets the foreground to the default colour. Grey, for an entry switched
    // out of the banner, wins over red, which marks entries without info text.
    if (m && !m->ISShow)
      colour = offColour;
    else if (m && m->sInfo.isEmpty())
      colour = faultColour;
    bool changed = false;
    for (int c = 0; c < FaultCol::kFaultColumns; ++c) {
      QTableWidgetItem* item = Grid1->item(r, c);
      // Items are created once per cell and keep their alignment; later refreshes only change
      // their text and colour.
      if (!item) {
        item = new QTableWidgetItem;
        if (rightAligned(c)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid1->setItem(r, c, item);
      }
      // A row list shorter than the column count leaves the rest of the row empty, as it does for
      // the spare row.
      const QString text =
          entry && c < rows[static_cast<size_t>(r)].size() ? rows[static_cast<size_t>(r)][c] : QString();
      if (item->text() != text) {
        changed = true;
        item->setText(text);
        // Long sources and frames can be read whole.
        item->setToolTip(c == FaultCol::Name || c == FaultCol::Words || c == FaultCol::Info ? text : QString());
      }
      // The colour is set on every refresh, because an entry can be switched out of the banner
      // without any change to its text.
      item->setData(Qt::ForegroundRole, colour);
    }
    if (changed) fitRow(r);
  }
}

// resizeRowToContents can make a single-line row lower than kRowHeight, so kRowHeight is kept as
// the floor.
void TfaultF::fitRow(int row) {
  Grid1->resizeRowToContents(row);
  if (Grid1->rowHeight(row) < kRowHeight) Grid1->setRowHeight(row, kRowHeight);
}

QString TfaultF::cell(int row, int column) const {
  const QTableWidgetItem* item = Grid1->item(row - 1, column);
  return item ? item->text() : QString();
}

// Toggles whether the entry of a row shows in the banner. It acts only on the Shown column and on
// rows that held an entry at the last refresh.
void TfaultF::cellDoubleClicked(int row, int column) {
  if (column != FaultCol::Shown || row < 1 || row > static_cast<int>(FShownKeys.size())) return;
  MessageList& list = FHost.session().comm.messages;
  // The row shows the entry it showed at the last refresh; the list may have
  // moved on since (entries counted down and dropped), so the entry is found
  // again rather than taken by position.
  const EntryKey& key = FShownKeys[static_cast<size_t>(row - 1)];
  const auto same = [&](int i) {
    const TMess* m = list.GetMessage(i);
    if (!m || m->problem != key.problem || m->dTime != key.created) return false;
    // A link problem is matched by its kind, creation time and station; any other entry also needs
    // its name, info, fault flag and words to match.
    if (key.problem != LinkProblem::None) return m->station == key.station;
    return m->sName == key.name && m->sInfo == key.info && m->bFault == key.fault && m->w_Val == key.words;
  };
  // The row's own position is tried first, then the list from the start, and the first match wins.
  // If nothing matches, nothing is toggled and the grid just shows the list again.
  int index = same(row - 1) ? row - 1 : -1;
  for (int i = 0; index < 0 && i < list.Count(); ++i)
    if (same(i)) index = i;
  // ToggleFaultLogEntry counts entries from 1.
  if (index >= 0) ToggleFaultLogEntry(list, index + 1);
  refreshGrid();
}

void TfaultF::markLayoutChanged() {
  // Sets the fault group's bit in SettingsChanged, leaving the other groups' bits as they are.
  FHost.session().SettingsChanged |= SettingsGroup::Fault;
}

void TfaultF::storeLayout() {
  // Before the first showing the window has no layout of the user's, so nothing is stored.
  if (!FShownOnce) return;
  SysSettings& s = FHost.session().settings;
  s.faultWid = width();
  s.faultHei = height();
  std::vector<int> widths;
  for (int c = 0; c < FaultCol::kFaultColumns; ++c) widths.push_back(Grid1->columnWidth(c));
  s.faultGrid = ColWidthsToText(widths);
}

void TfaultF::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (!isVisible() || !FShownOnce) return;
  const SysSettings& s = FHost.session().settings;
  // A size equal to the stored one is no change; this skips the resize that opening the window
  // itself causes.
  if (width() == s.faultWid && height() == s.faultHei) return;
  markLayoutChanged();
  storeLayout();
}

// Every way the dialog closes stops the timer, the read and the lease before the modal loop ends.
void TfaultF::done(int r) {
  Timer1->stop();
  FSeq.stop();
  FLease.reset();
  QDialog::done(r);
}

void TfaultF::tell(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

}  // namespace kelvara
