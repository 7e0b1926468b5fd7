/*
 * A modal batch dialog that loads a parameter file into a grid and reads or writes those
 * parameters on one drive, step by step on a timer. showFor loads the drive's definitions and
 * takes a lease that routes link answers and losses to OnResponse and OnLost. It then starts a
 * read cycle and blocks in exec() until done() stops the timer and drops the lease. All rows live
 * in batch.grid, whose row 0 is the header; the QTableWidget mirrors it one row lower, and every
 * batch call is followed by refreshRow, refreshRows or refreshGrid to copy texts and colours
 * across. Window size, interval and column widths are kept in the session settings.
 */
#include "paramedit/ui/BatchWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "desktop/ui/DesktopHost.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/KeyboardBrowse.h"

namespace kelvara {

namespace {

// Fixed height of every grid row.
constexpr int kRowHeight = 24;
// A typed interval below the scheduler's own tick would only fill the
// command queue.
constexpr int kShortestTickMs = 10;
// How long a request the command queue keeps refusing is tried again.
constexpr int kQueueWaitMs = 3000;
// The menu opens this far left of the "▼" button, so it lies under the grid.
constexpr int kMenuLeftOfButton = 138;
// Room beside a cell's text for the grid's margins.
constexpr int kCellPadding = 14;

// A state text counts as good when it is a batch state word other than the fail word. Anything
// else, such as a failure or a refusal reason, is drawn red by refreshRow.
bool isStateWord(const QString& s) {
  return IsBatchStateWord(s) && s != BatchState::kFail;
}

}  // namespace

// Builds and connects the widgets only. Saved sizes and widths are applied later by firstShowing,
// and grid signals add one to the widget row to get the table row.
TDebugF::TDebugF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  setModal(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);

  LabInterval = new QLabel(ZhEn(en, "间隔时间(ms)", "Interval(ms)"), this);
  // Default interval until firstShowing restores the saved one.
  EdInterval = new QLineEdit(QStringLiteral("400"), this);
  EdInterval->setFixedWidth(70);
  BtnOpen = new QPushButton(ZhEn(en, "打开文件", "open file"), this);
  BtnExecute = new QPushButton(ZhEn(en, "执 行", "execute"), this);
  BtnMenu = new QPushButton(QStringLiteral("▼"), this);
  BtnMenu->setToolTip(QStringLiteral("update all rows"));
  QFont small = BtnMenu->font();
  small.setPointSize(8);
  BtnMenu->setFont(small);
  BtnMenu->setFixedWidth(26);
  // Enter in the interval box starts nothing.
  for (QPushButton* b : {BtnOpen, BtnExecute, BtnMenu}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  CBComm = new QCheckBox(ZhEn(en, "写入通讯参数", "Write communication settings"), this);
  CBComm->setToolTip(ZhEn(en, "波特率、数据格式、本机地址和通讯超时：不勾选则不写入",
                          "Baud rate, data format, station address and communication timeout: not written unless "
                          "ticked"));

  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(LabInterval);
  top->addWidget(EdInterval);
  top->addStretch(1);
  top->addWidget(CBComm);
  top->addWidget(BtnOpen);
  top->addWidget(BtnExecute);
  top->addWidget(BtnMenu);

  Grid1 = new QTableWidget(1, BatchCol::kShown, this);
  Grid1->setHorizontalHeaderLabels(BatchHeaders(en));
  Grid1->verticalHeader()->hide();
  Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Grid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
  Grid1->horizontalHeader()->setMinimumSectionSize(1);
  Grid1->horizontalHeader()->setHighlightSections(false);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid1->setWordWrap(false);
  Grid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // The register is the grid's own bookkeeping: one pixel wide.
  Grid1->setColumnWidth(BatchCol::Address, 1);

  LabNotice = new QLabel(this);
  LabNotice->setWordWrap(true);
  LabNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette notice = LabNotice->palette();
  notice.setColor(QPalette::WindowText, QColor(0xB0, 0x3A, 0x00));
  LabNotice->setPalette(notice);
  // Hidden until showNotes is given at least one line.
  LabNotice->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  layout->addLayout(top);
  layout->addWidget(LabNotice);
  layout->addWidget(Grid1, 1);
  LabLegend = new QLabel(BatchStateLegend(en), this);
  LabLegend->setWordWrap(true);
  layout->addWidget(LabLegend);

  PMenu = new QMenu(this);
  N1 = PMenu->addAction(ZhEn(en, "删除一条▼3", "Delete row"));
  N2 = PMenu->addAction(ZhEn(en, "清空全部", "Clear grid"));
  N3 = PMenu->addAction(ZhEn(en, "复位重读▼5", "Repeat read"));
  connect(N1, &QAction::triggered, this, [this] { DeleteRowClick(); });
  connect(N2, &QAction::triggered, this, [this] { ClearGridClick(); });
  connect(N3, &QAction::triggered, this, [this] { RepeatReadClick(); });

  Timer1 = new QTimer(this);
  // One second until StartCycle applies the typed interval.
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { CycleTick(); });

  connect(BtnOpen, &QPushButton::clicked, this, [this] { BtnOpenClick(); });
  connect(BtnExecute, &QPushButton::clicked, this, [this] { BtnExecuteClick(); });
  connect(BtnMenu, &QPushButton::clicked, this,
          [this] { PMenu->popup(BtnMenu->mapToGlobal(QPoint(-kMenuLeftOfButton, BtnMenu->height()))); });
  // Editing the interval marks the batch settings as changed, so storeLayout's value is saved.
  connect(EdInterval, &QLineEdit::textEdited, this, [this] { markLayoutChanged(); });
  // Whether communication settings are included changes which rows are refused, so the refusals
  // are worked out again.
  connect(CBComm, &QCheckBox::toggled, this, [this](bool on) {
    batch.includeComm = on;
    markRefusals();
  });
  connect(Grid1, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { cellDoubleClicked(row + 1, column); });
  connect(Grid1, &QTableWidget::currentCellChanged, this, [this](int row) {
    // Status panel 6 shows the table row, counted from one.
    if (row >= 0) FHost.setStatusText(6, QStringLiteral("Row %1").arg(row + 1));
  });
  connect(Grid1, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) { popupAt(pos); });
  connect(Grid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    // Resizes made by this code (FApplyingWidths) or before the first showing are not the user's
    // and are not recorded.
    if (FApplyingWidths || !FShownOnce) return;
    markLayoutChanged();
  });
  resize(1078, 668);
  refreshGrid();
}

// Runs once, from the first showFor. It restores size, interval and column widths, then lets
// fitHeaders widen any column narrower than its header. FShownOnce is set last, so the resize
// signals raised here are ignored.
void TDebugF::firstShowing() {
  AppSession& s = FHost.session();
  RestoreWindowSettings(s.settingsFile(), QStringLiteral("Debug"), s.settings);
  const SysSettings& saved = s.settings;
  QFont f = font();
  f.setFamily(FHost.hostWindow()->font().family());
  setFont(f);
  resize(saved.DebugWid, saved.DebugHei);
  EdInterval->setText(saved.DebugTime);
  const std::vector<int> widths = TextToColWidths(saved.DebugGrid, BatchCol::kShown);
  FApplyingWidths = true;
  // Only the columns before Address take saved widths; Address is always set back to one pixel.
  for (int c = 0; c < static_cast<int>(widths.size()) && c < BatchCol::Address; ++c)
    Grid1->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  Grid1->setColumnWidth(BatchCol::Address, 1);
  FApplyingWidths = false;
  fitHeaders();
  FShownOnce = true;
}

void TDebugF::fitHeaders() {
  // A width kept from an earlier run may be narrower than its header
  // ("Command" cut to "omman").
  const QFontMetrics fm(Grid1->horizontalHeader()->font());
  FApplyingWidths = true;
  for (int c = 0; c < BatchCol::Address; ++c) {
    const QTableWidgetItem* h = Grid1->horizontalHeaderItem(c);
    // The header text's width plus padding on both sides. A missing header item gives 0, so a
    // column is only ever widened here, never narrowed.
    const int wanted = h ? fm.horizontalAdvance(h->text()) + 2 * kCellPadding : 0;
    if (Grid1->columnWidth(c) < wanted) Grid1->setColumnWidth(c, wanted);
  }
  FApplyingWidths = false;
}

void TDebugF::markRefusals() {
  if (!D7) return;
  // The rows batch newly marks as refused are redrawn, and the state column is widened so their
  // reasons fit.
  refreshRows(batch.MarkRefusals(*D7, FHost.english()));
  fitStateColumn();
}

QString TDebugF::deviceCaption() const {
  if (!D7) return {};
  AppSession& s = FHost.session();
  return DeviceCaption(D7->DevName(), s.types.displayName(D7->typeIndex(), D7->sType()), D7->DevID(), FHost.english());
}

// The order matters: firstShowing before anything is laid out, D7 set before the definitions load,
// and ApplyDefinitions before ClearGridResult, which starts the read cycle. exec() does not return
// until the dialog closes.
void TDebugF::showFor(TDeviceClass& device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  if (!FShownOnce) firstShowing();
  D7 = &device;
  const DefinitionLoad load = LoadDefinitions(s.database, device, en);
  if (!load.problem.isEmpty()) FHost.reportDatabaseProblem(load.problem);
  if (load.loaded) FHost.setStatusText(7, load.status);
  // The lease exists only when the session has devices. While it lives, answers and losses go to
  // OnResponse and OnLost, and done() resets it.
  if (s.devices)
    FLease.emplace(
        s.devicesOf(device), [this](TDeviceClass* d, const LinkAnswer& a) { OnResponse(d, a); },
        [this](const SentRequest& lost) { OnLost(lost); });
  // Communication settings are asked for anew at every showing.
  CBComm->setChecked(false);
  batch.includeComm = false;
  // The rows kept from the last showing, in this drive's terms.
  batch.ApplyDefinitions(device);
  ClearGridResult();
  setWindowTitle(ZhEn(en, "批量修改变频器参数：", "Batch modification parameters：") + deviceCaption());
  exec();
}

void TDebugF::done(int r) {
  AppSession& s = FHost.session();
  // The timer stops first, so no tick runs after the lease is gone and no answer arrives after the
  // layout is stored.
  Timer1->stop();
  FLease.reset();
  // A size the user gave the window is kept for the next run.
  if (width() != s.settings.DebugWid || height() != s.settings.DebugHei) markLayoutChanged();
  storeLayout();
  QDialog::done(r);
}

void TDebugF::openFile(const QString& path) {
  if (!D7) return;
  const bool en = FHost.english();
  setWindowTitle(ZhEn(en, "批量修改变频器参数：", "Batch modification parameters：") + deviceCaption() +
                 QStringLiteral("  ") + QFileInfo(path).fileName());
  // The title already names the file, so a refused file still shows which one was chosen.
  if (BatchFileKindOf(path) == BatchFileKind::Illegal) {
    tell(QStringLiteral("Illegal file!"));
    return;
  }
  QString error;
  ParamFile file;
  if (!ReadParamFile(path, file, en, &error)) {
    // A workbook that cannot be read is told as the reader's exception.
    const bool broken = file.kind == ParamFileKind::Workbook && !file.empty;
    tell(broken ? QStringLiteral("异常类名称：WorkbookError\n异常信息：") + error : error);
    return;
  }
  AppSession& s = FHost.session();
  const QString driveType = D7->sType();
  const QString driveName = s.types.displayName(D7->typeIndex(), driveType);
  QStringList names;
  // Every display name registered under this drive's type name is passed to SameDriveType together
  // with the type.
  for (qsizetype i = 0; i < s.types.typeNames.size() && i < s.types.displayNames.size(); ++i)
    if (s.types.typeNames[i] == driveType) names << s.types.displayNames[i];
  QStringList notes;
  if (!file.type.isEmpty() && !SameDriveType(file.type, driveType, names)) {
    // Another drive's settings land on other parameters of this one.
    if (!ask(ZhEn(en,
                  "文件“%1”是 %2 类型变频器的参数，本变频器是 %3 "
                  "类型：\n同一地址的参数名称和含义可能不同。\n仍要加载吗？",
                  "The file \"%1\" holds parameters of drive type %2; this drive is of type %3:\nthe same "
                  "register may be another parameter.\nLoad it anyway?")
                 .arg(QFileInfo(path).fileName(), file.type, driveName)))
      return;
    notes << ZhEn(en, "文件是 %1 类型变频器的参数，已按要求加载到本变频器（%2）",
                  "The file is of drive type %1; loaded for this drive (%2) as asked")
                 .arg(file.type, driveName);
  }
  notes << ParamFileNotes(
      file, [this](uint16_t reg) { return D7->GetFunNo(reg); }, en);
  batch.ShowFile(*D7, file, en);
  showNotes(notes);
  // The rows of a cycle in progress are gone.
  Timer1->stop();
  refreshGrid();
  selectRow(1);
  // The read cycle fills the Value column with what the drive holds now.
  StartCycle(QLatin1Char('R'));
}

void TDebugF::BtnOpenClick() {
  const QString folder = FHost.session().programFolder() + QStringLiteral("Data/");
  const QString path =
      QFileDialog::getOpenFileName(this, BtnOpen->text(), folder,
                                   ZhEn(FHost.english(), "参数文件 (*.txt *.xls *.xlsx *.bin);;所有文件 (*)",
                                        "Parameter files (*.txt *.xls *.xlsx *.bin);;All files (*)"));
  if (path.isEmpty()) return;
  openFile(path);
}

// When batch refuses to start, false is returned and the timer is left as it was. Only an
// all-digit interval is taken, and never below kShortestTickMs: "5" gives 10 ms, while "abc" keeps
// the previous interval.
bool TDebugF::StartCycle(QChar mode) {
  if (!batch.StartCycle(mode)) return false;
  const QString typed = EdInterval->text().trimmed();
  bool ok = false;
  const int ms = IsDigitsText(typed) ? typed.toInt(&ok) : 0;
  if (ok) Timer1->setInterval(std::max(ms, kShortestTickMs));
  // The number of queue tries covers about kQueueWaitMs but is never below 10. At 400 ms, 3000/400
  // gives 7, so 10 is used; at 10 ms it is 300.
  batch.queueTries = std::max(10, kQueueWaitMs / std::max(1, Timer1->interval()));
  Timer1->start();
  return true;
}

// Clears the results and marks the refusals from the kept rows, then rereads every value from the
// drive.
void TDebugF::ClearGridResult() {
  batch.ClearResult();
  if (D7) batch.MarkRefusals(*D7, FHost.english());
  refreshGrid();
  fitStateColumn();
  StartCycle(QLatin1Char('R'));
}

bool TDebugF::cycleRunning() const {
  return Timer1->isActive();
}

void TDebugF::CycleTick() {
  if (!D7) {
    Timer1->stop();
    return;
  }
  AppSession& s = FHost.session();
  // A 'W' cycle runs write steps and every other mode runs read steps, both on the drive's line.
  // The read step is limited by the settings' MaxLen.
  const BatchStep step = batch.rORw == QLatin1Char('W') ? batch.WriteStep(*D7, s.lineOf(*D7).comm, FHost.english())
                                                        : batch.ReadStep(*D7, s.lineOf(*D7).comm, s.settings.MaxLen);
  refreshRows(step.marked);
  if (step.finished) {
    Timer1->stop();
    // With the drive's values in, what cannot be written is known for sure.
    if (batch.rORw == QLatin1Char('R')) markRefusals();
    return;
  }
  // Row 0 is the header, so a step with no row leaves the selection alone.
  if (step.row > 0) {
    refreshRow(step.row);
    selectRow(step.row);
  }
}

void TDebugF::OnResponse(TDeviceClass* device, const LinkAnswer& answer) {
  if (!D7 || !device) return;
  // Only the device pointer's presence is checked; the answer is applied to D7.
  refreshRows(batch.Response(*D7, answer));
}

void TDebugF::OnLost(const SentRequest& lost) {
  if (!D7) return;
  refreshRows(batch.Lost(*D7, lost));
}

void TDebugF::BtnExecuteClick() {
  const bool en = FHost.english();
  // Checks run in order: cycle running, no device, counting (refused rows redrawn), illegal data,
  // nothing to write, polling paused, port closed, then the two confirmations.
  if (Timer1->isActive()) {
    tell(QStringLiteral("Please wait for operation end！"));
    return;
  }
  if (!D7) return;
  const BatchCount c = batch.CountWrites(*D7, en);
  refreshRows(c.refused);
  if (!c.refused.empty()) fitStateColumn();
  // One illegal row stops the whole batch; nothing is written.
  if (c.illegal) {
    tell(ZhEn(en, "数据不合法，请检查输入的参数信息！", "Please check the data is illegal！"));
    return;
  }
  if (c.writes == 0) {
    tell(ZhEn(en, "没有需要修改的参数！", "There are no parameters to modify！"));
    return;
  }
  // Writes queued now would go out whenever the line comes back, long
  // after the user stopped expecting them.
  if (FHost.pollingPaused()) {
    tell(ZhEn(en, "串口监视正在手动测试，轮询已暂停：命令未发送",
              "Polling is paused for a manual test in the serial monitor: command not sent"));
    return;
  }
  if (!D7 || !FHost.session().lineOf(*D7).comm.isPortOpen()) {
    tell(ZhEn(en, "串口未打开：命令未发送", "The serial port is not open: command not sent"));
    return;
  }
  const BatchQuestion q = BatchQuestionOf(c, en);
  // Enter answers Yes for the ordinary writes.
  if (!askWithList(q.summary, q.list, q.question, true)) return;
  // Communication, initialisation and passwords: a question of their own,
  // whose Enter answers No.
  const BatchQuestion guarded = BatchGuardedQuestionOf(c, en);
  // Declining the guarded question holds those rows back. When every write was guarded, refusals
  // are redrawn and no cycle starts; otherwise the rest are written.
  if (!guarded.list.isEmpty() && !askWithList(guarded.summary, guarded.list, guarded.question, false)) {
    const std::vector<BatchPlanRow> held = c.guarded();
    batch.HoldRows(held);
    if (held.size() == c.toWrite.size()) {
      markRefusals();
      return;  // nothing else was to be written
    }
  }
  StartCycle(QLatin1Char('W'));
}

int TDebugF::currentRow() const {
  const int r = Grid1->currentRow();
  // The widget row plus one gives the table row; 0 means no row is selected.
  return r >= 0 ? r + 1 : 0;
}

void TDebugF::DeleteRowClick() {
  const int row = currentRow();
  if (row < 1) return;
  batch.DeleteRow(row);
  refreshGrid();
  // The same position stays selected, limited to the last row. Deleting row 5 of five (rowCount 6
  // becomes 5) selects row 4.
  selectRow(std::min(row, batch.grid.rowCount() - 1));
}

void TDebugF::ClearGridClick() {
  // Refused during a cycle, whose steps refer to the rows. The file notes are hidden along with
  // the rows.
  if (Timer1->isActive()) {
    tell(QStringLiteral("Please wait for operation end！"));
    return;
  }
  batch.ClearRows();
  showNotes({});
  refreshGrid();
  selectRow(1);
}

void TDebugF::RepeatReadClick() {
  ClearGridResult();
}

void TDebugF::cellDoubleClicked(int row, int column) {
  // Only data rows with an address react. On the State column a double click toggles the mark, on
  // Value it rereads every row, and on Command it deletes that row.
  if (row < 1 || row >= batch.grid.rowCount() || !batch.HasAddress(row)) return;
  switch (column) {
    case BatchCol::State:
      batch.ToggleMark(row);
      refreshRow(row);
      break;
    case BatchCol::Value: RepeatReadClick(); break;
    case BatchCol::Command:
      selectRow(row);
      DeleteRowClick();
      break;
    default: break;
  }
}

void TDebugF::popupAt(const QPoint& pos) {
  const int row = Grid1->rowAt(pos.y());
  if (row < 0 || !batch.HasAddress(row + 1)) return;
  // The clicked cell becomes current, so the menu's delete acts on the row under the pointer.
  Grid1->setCurrentCell(row, std::max(0, Grid1->columnAt(pos.x())));
  PMenu->popup(Grid1->viewport()->mapToGlobal(pos));
}

void TDebugF::selectRow(int row) {
  if (row < 1 || row > Grid1->rowCount()) return;
  Grid1->setCurrentCell(row - 1, std::max(0, Grid1->currentColumn()));
}

void TDebugF::refreshGrid() {
  const GridTable& g = batch.grid;
  // The widget has one row fewer than the table. Missing items are created so that refreshRow,
  // which skips absent items, can set every cell.
  Grid1->setRowCount(std::max(0, g.rowCount() - 1));
  for (int r = 1; r < g.rowCount(); ++r) {
    for (int c = 0; c < BatchCol::kShown; ++c)
      if (!Grid1->item(r - 1, c)) Grid1->setItem(r - 1, c, new QTableWidgetItem);
    refreshRow(r);
  }
}

void TDebugF::refreshRows(const std::vector<int>& rows) {
  for (int r : rows) refreshRow(r);
}

void TDebugF::refreshRow(int row) {
  const GridTable& g = batch.grid;
  // Ignores the header, rows past the table, and rows the widget does not have yet.
  if (row < 1 || row >= g.rowCount() || row > Grid1->rowCount()) return;
  for (int c = 0; c < BatchCol::kShown; ++c) {
    QTableWidgetItem* item = Grid1->item(row - 1, c);
    if (item) item->setText(g.cell(row, c));
  }
  // A value that differs from the drive's stands out; so does every row
  // that failed or is not written, with the reason in full on the cell.
  const QString write = g.cell(row, BatchCol::Write), now = g.cell(row, BatchCol::Value);
  if (QTableWidgetItem* w = Grid1->item(row - 1, BatchCol::Write))
    w->setData(Qt::ForegroundRole, !now.isEmpty() && now != write ? QVariant(QColor(Qt::blue)) : QVariant());
  if (QTableWidgetItem* st = Grid1->item(row - 1, BatchCol::State)) {
    const QString state = st->text();
    // Red with the full text as a tooltip for a failure or reason, dark green for OK, and the
    // default colour for other state words.
    const bool bad = !isStateWord(state);
    QVariant colour;
    if (bad)
      colour = QColor(Qt::red);
    else if (state == BatchState::kOK)
      colour = QColor(Qt::darkGreen);
    st->setData(Qt::ForegroundRole, colour);
    st->setToolTip(bad ? state : QString());
  }
}

void TDebugF::fitStateColumn() {
  // Why a row is not written must be readable, not cut to "数值…".
  int wanted = 0;
  for (int r = 0; r < Grid1->rowCount(); ++r)
    if (const QTableWidgetItem* item = Grid1->item(r, BatchCol::State))
      wanted = std::max(wanted, Grid1->fontMetrics().horizontalAdvance(item->text()) + kCellPadding);
  // Only widens, never narrows, so a width the user chose stays.
  if (wanted <= Grid1->columnWidth(BatchCol::State)) return;
  FApplyingWidths = true;
  Grid1->setColumnWidth(BatchCol::State, wanted);
  FApplyingWidths = false;
}

void TDebugF::markLayoutChanged() {
  // Flags the batch settings group as changed in the session.
  FHost.session().SettingsChanged |= SettingsGroup::Batch;
}

void TDebugF::storeLayout() {
  // Before the first showing the widgets still hold construction defaults, which must not replace
  // the saved layout. The Address width is always stored as 1.
  if (!FShownOnce) return;
  SysSettings& s = FHost.session().settings;
  s.DebugHei = height();
  s.DebugWid = width();
  s.DebugTime = EdInterval->text();
  std::vector<int> widths;
  for (int c = 0; c < BatchCol::kShown; ++c) widths.push_back(c < BatchCol::Address ? Grid1->columnWidth(c) : 1);
  s.DebugGrid = ColWidthsToText(widths);
}

void TDebugF::showNotes(const QStringList& notes) {
  // The reader's notes begin in lower case, as they also end a line of
  // kelvara-cli; here each stands alone.
  QStringList lines;
  for (QString n : notes) {
    // Only the first character is raised; empty notes are kept as blank lines.
    if (!n.isEmpty()) n[0] = n[0].toUpper();
    lines << n;
  }
  LabNotice->setText(lines.join(QLatin1Char('\n')));
  LabNotice->setVisible(!lines.isEmpty());
}

void TDebugF::tell(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

// A Yes/No dialog with the list in a read-only box. yesFirst decides which button Enter presses
// and which has focus. It returns true only on Yes.
bool TDebugF::askWithList(const QString& summary, const QStringList& list, const QString& question, bool yesFirst) {
  QDialog box(this);
  box.setObjectName(QStringLiteral("batchQuestion"));
  box.setWindowTitle(windowTitle());
  auto* layout = new QVBoxLayout(&box);
  auto* top = new QLabel(summary, &box);
  top->setObjectName(QStringLiteral("summary"));
  top->setWordWrap(true);
  top->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(top);
  auto* rows = new QPlainTextEdit(&box);
  rows->setObjectName(QStringLiteral("list"));
  rows->setReadOnly(true);
  rows->setPlainText(list.join(QLatin1Char('\n')));
  rows->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Short lists are shown whole; a long one scrolls.
  const int lines = std::min(12, std::max(1, static_cast<int>(list.size())));
  // Frame and document margin on both sides, plus a few pixels, so the last line is not cut off.
  const int margins = 2 * (rows->frameWidth() + static_cast<int>(rows->document()->documentMargin())) + 4;
  rows->setFixedHeight(lines * rows->fontMetrics().lineSpacing() + margins);
  rows->setVisible(!list.isEmpty());
  layout->addWidget(rows);
  auto* ask = new QLabel(question, &box);
  ask->setObjectName(QStringLiteral("question"));
  ask->setWordWrap(true);
  layout->addWidget(ask);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, &box);
  QPushButton* yes = buttons->button(QDialogButtonBox::Yes);
  QPushButton* no = buttons->button(QDialogButtonBox::No);
  yes->setText(ZhEn(FHost.english(), "是", "Yes"));
  no->setText(ZhEn(FHost.english(), "否", "No"));
  yes->setDefault(yesFirst);
  no->setDefault(!yesFirst);
  (yesFirst ? yes : no)->setFocus();
  connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(buttons);
  // At least 480 pixels wide, so long list lines wrap less.
  box.resize(std::max(480, box.sizeHint().width()), box.sizeHint().height());
  return box.exec() == QDialog::Accepted;
}

bool TDebugF::ask(const QString& text) {
  // True only when the user answers Yes.
  return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace kelvara
