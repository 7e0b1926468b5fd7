/*
 * Lets the user browse a drive's parameters by group or by search hit, keeps their current values
 * read from the drive in the background, and opens editors for a value or a parameter's
 * definition. ShowGroup and Search fill browse.grid, whose rows count from 1, and refreshGrid
 * mirrors each of them into Grid1 one row lower. Timer1 calls ReadTick, answers come back through
 * the receive lease to RecPro, and only the rows it names are redrawn. The window's size, chosen
 * group, search field and column widths go into the session settings through storeLayout, which
 * stays idle until the first showing has restored them.
 */
#include "paramedit/ui/KeyboardBrowser.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppSession.h"
#include "app/DeviceTypes.h"
#include "desktop/ui/DesktopHost.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

// Interval of Timer1; each tick asks browse for the next read, passing MaxLen from the settings.
constexpr int kReadTickMs = 200;
constexpr int kRowHeight = 24;
// Widths of the nine visible columns until the user's are saved.
const std::vector<int> kDefaultWidths{72, 190, 90, 50, 80, 80, 80, 76, 110};

// Prefix for status and notice texts: the current time and a space, such as "14:03:07 ".
QString timeStamp() {
  return QTime::currentTime().toString(QStringLiteral("hh:mm:ss "));
}

}  // namespace

TKeyboardF::TKeyboardF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host) {
  const bool en = host.english();
  setModal(false);

  ComboBox1 = new QComboBox(this);
  ComboBox1->setMinimumWidth(220);
  ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  BtnPrev = new QPushButton(QStringLiteral("<<<"), this);
  BtnNext = new QPushButton(QStringLiteral(">>>"), this);
  LabFind = new QLabel(ZhEn(en, "查询条件：", "QuerySelection"), this);
  CBFind = new QComboBox(this);
  CBFind->addItems(SearchFieldItems(en));
  EdFind = new QLineEdit(this);
  EdFind->setMinimumWidth(150);
  BtnFind = new QPushButton(ZhEn(en, "查找", "Find"), this);
  BtnExport = new QPushButton(ZhEn(en, "导出参数", "download data"), this);
  // Enter belongs to the search box, not to a default button.
  for (QPushButton* b : {BtnPrev, BtnNext, BtnFind, BtnExport}) b->setAutoDefault(false);

  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  top->addWidget(ComboBox1);
  top->addWidget(BtnPrev);
  top->addWidget(BtnNext);
  top->addSpacing(12);
  top->addStretch(1);
  top->addWidget(LabFind);
  top->addWidget(CBFind);
  top->addWidget(EdFind);
  top->addWidget(BtnFind);
  top->addSpacing(12);
  top->addWidget(BtnExport);

  // One row to start; refreshGrid at the end of the constructor sets the count to the browse
  // grid's rows minus one.
  Grid1 = new QTableWidget(1, KeyCol::kCount, this);
  QStringList headers = KeyboardHeaders(en);
  // Two empty labels follow the named headers so the label list covers the columns that have no
  // title.
  headers << QString() << QString();
  Grid1->setHorizontalHeaderLabels(headers);
  Grid1->verticalHeader()->hide();
  Grid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid1->setWordWrap(false);
  Grid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // The format code and the register are the grid's own bookkeeping.
  Grid1->setColumnHidden(KeyCol::Dot, true);
  Grid1->setColumnHidden(KeyCol::Register, true);
  Grid1->horizontalHeader()->setStretchLastSection(true);  // the last shown column fills the grid
  // Only the first nine columns get a default, one for each entry of kDefaultWidths.
  for (int c = 0; c < static_cast<int>(kDefaultWidths.size()); ++c)
    Grid1->setColumnWidth(c, kDefaultWidths[static_cast<size_t>(c)]);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  layout->addLayout(top);
  layout->addWidget(Grid1, 1);

  PMenu = new QMenu(this);
  // Only the definition entry does something; the others are shown as the
  // drive software has them, greyed.
  PMenu->addAction(ZhEn(en, "修改当前值▼3", "update param▼3"))->setEnabled(false);
  connect(PMenu->addAction(ZhEn(en, "修改参数▼2", "edit database▼2")), &QAction::triggered, this,
          [this] { EditDefinition(); });
  PMenu->addAction(ZhEn(en, "导出Excel", "output Excel"))->setEnabled(false);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kReadTickMs);
  connect(Timer1, &QTimer::timeout, this, [this] { ReadTick(); });

  // Only the user's choice shows a group; filling the box does not.
  connect(ComboBox1, &QComboBox::activated, this, [this] {
    markLayoutChanged();
    FHost.setStatusText(6, timeStamp() + QStringLiteral("save UpdateKey"));
    ShowGroup(currentGroupCode());
  });
  connect(BtnPrev, &QPushButton::clicked, this, [this] { pageGroup(-1); });
  connect(BtnNext, &QPushButton::clicked, this, [this] { pageGroup(1); });
  connect(BtnFind, &QPushButton::clicked, this, [this] { Search(); });
  connect(EdFind, &QLineEdit::returnPressed, this, [this] { Search(); });
  connect(CBFind, &QComboBox::currentIndexChanged, this, [this] { storeLayout(); });
  connect(BtnExport, &QPushButton::clicked, this, [this] {
    if (!DevK) return;
    FHost.showParameterList(*DevK);
  });
  connect(Grid1, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { cellDoubleClicked(row + 1, column); });
  // The status bar counts rows from 1, as the browse grid does.
  connect(Grid1, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 0) FHost.setStatusText(6, QStringLiteral("Row %1").arg(row + 1));
  });
  connect(Grid1, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) { popupAt(pos); });
  // The constructor and firstShowing set widths themselves; FShownOnce and FApplyingWidths keep
  // those changes from being saved as the user's.
  connect(Grid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    if (FApplyingWidths || !FShownOnce) return;
    markLayoutChanged();
    storeLayout();
  });
  refreshGrid();
}

void TKeyboardF::firstShowing() {
  AppSession& s = FHost.session();
  RestoreWindowSettings(s.settingsFile(), QStringLiteral("Keyboard"), s.settings);
  // A copy: applying one value stores the window's layout, all of it.
  const SysSettings saved = s.settings;
  QFont f = font();
  f.setFamily(FHost.hostWindow()->font().family());
  setFont(f);
  resize(saved.DlgWidth, saved.DlgHeight);
  FGroupTag = saved.DlgInd;
  if (saved.DlgFind >= 0 && saved.DlgFind < CBFind->count()) CBFind->setCurrentIndex(saved.DlgFind);
  // Only columns before KeyCol::Dot are applied; storeLayout writes 1 for the hidden ones, so
  // their saved values are never used.
  const std::vector<int> widths = TextToColWidths(saved.DlgGrid, KeyCol::kCount);
  FApplyingWidths = true;
  for (int c = 0; c < static_cast<int>(widths.size()) && c < KeyCol::Dot; ++c)
    Grid1->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  FApplyingWidths = false;
  EdFind->setFocus();
  // Set last, so storeLayout and the resize and header handlers stay idle while the saved values
  // are applied.
  FShownOnce = true;
}

// firstShowing runs before show so the restored size is used, and show comes before
// borrowReceiveEvent, which does nothing while the window is hidden.
void TKeyboardF::showFor(TDeviceClass& device) {
  const bool en = FHost.english();
  AppSession& s = FHost.session();
  if (!FShownOnce) firstShowing();
  DevK = &device;
  show();
  borrowReceiveEvent();
  const DefinitionLoad load = LoadDefinitions(s.database, device, en);
  if (!load.problem.isEmpty()) FHost.reportDatabaseProblem(load.problem);
  if (load.loaded) FHost.setStatusText(7, load.status);
  LoadGroupList();
  // For example, shown for drive A and then for drive B, FRowsOf is still A, so B starts with an
  // empty grid and its current group.
  if (FRowsOf != DevK || browse.grid.cell(1, KeyCol::Name).isEmpty()) {
    // Another drive's rows are no rows of this one.
    browse.Clear();
    FRowsOf = nullptr;
    Timer1->stop();
    refreshGrid();
    if (!ComboBox1->currentText().isEmpty()) ShowGroup(currentGroupCode());
  } else {
    // The rows of the last showing come back live.
    browse.restartPass();
    Timer1->start();
  }
  const QString caption =
      DeviceCaption(device.DevName(), s.types.displayName(device.typeIndex(), device.sType()), device.DevID(), en);
  setWindowTitle(ZhEn(en, "参数修改 ", "Update parameter ") + caption);
  raise();
  activateWindow();
}

// The lease is taken on DevK's device list, or on the session's list when no drive is set; the
// same list is only renewed, and a different one replaces the old lease.
void TKeyboardF::borrowReceiveEvent() {
  TDevList* devices = DevK ? &FHost.session().devicesOf(*DevK) : FHost.session().devices.get();
  if (!isVisible() || !devices) return;
  if (FLease && FLease->linkedTo(*devices)) {
    FLease->renew();
    return;
  }
  // The answers are read for the browser's drive: another drive's change
  // nothing here.
  FLease.emplace(*devices, [this](TDeviceClass*, const LinkAnswer& a) { RecPro(DevK, a); });
}

// The group list is rebuilt only when the drive type differs from the one last loaded, so showing
// another drive of the same type keeps the box as it is.
void TKeyboardF::LoadGroupList() {
  if (!DevK || s_DevClass == DevK->sType()) return;
  s_DevClass = DevK->sType();
  QString error;
  const QStringList items = GroupItems(FHost.session().database.VisibleGroups(s_DevClass, &error));
  // A list the database could not give is asked for again next time.
  if (!error.isEmpty()) s_DevClass.clear();
  ComboBox1->clear();
  ComboBox1->addItems(items);
  ComboBox1->setCurrentIndex(GroupToSelect(FGroupTag, static_cast<int>(items.size())));
}

// The group code is the first two characters of the item text: "05 Motor" gives "05".
QString TKeyboardF::currentGroupCode() const {
  return ComboBox1->currentText().left(2);
}

// Unknown leaves the grid and the timer as they were; Empty keeps the cleared grid with nothing to
// read; Listed reads at once and then on every tick.
void TKeyboardF::ShowGroup(const QString& code) {
  if (!DevK) return;
  switch (browse.ShowGroup(*DevK, code, FHost.english())) {
    case KeyboardBrowse::GroupShown::Unknown: return;
    case KeyboardBrowse::GroupShown::Empty:
      FRowsOf = DevK;
      Timer1->stop();
      refreshGrid();
      return;
    case KeyboardBrowse::GroupShown::Listed:
      FRowsOf = DevK;
      refreshGrid();
      ReadTick();
      Timer1->start();
      browse.restartPass();
      return;
  }
}

void TKeyboardF::pageGroup(int step) {
  const int n = ComboBox1->count();
  if (n == 0) return;
  // Wraps in both directions: with five groups, index 0 and step -1 give ((-1 % 5) + 5) % 5 = 4,
  // and index -1 with no selection and step 1 gives 0.
  const int i = ((ComboBox1->currentIndex() + step) % n + n) % n;
  ComboBox1->setCurrentIndex(i);
  ShowGroup(currentGroupCode());
  if (Grid1->rowCount() > 0) Grid1->setCurrentCell(0, 0);
}

// An error is shown and leaves the grid alone; a search that returns false also leaves it
// unchanged.
void TKeyboardF::Search() {
  if (!DevK) return;
  QString error;
  const bool searched = browse.Search(FHost.session().database, DevK->sType(), CBFind->currentIndex(), EdFind->text(),
                                      FHost.english(), &error);
  if (!error.isEmpty()) {
    FHost.showNotice(error);
    return;
  }
  if (!searched) return;
  FRowsOf = DevK;
  refreshGrid();
  // The hits are read like a group's rows; the tick stops when there is
  // nothing to read.
  Timer1->start();
}

// Ticks while another window is active do nothing but keep the timer running, so reading resumes
// on return; it stops only when no row has an address to read.
void TKeyboardF::ReadTick() {
  if (!DevK || !isActiveWindow()) return;
  AppSession& s = FHost.session();
  const BlockRead r = browse.ReadTick(*DevK, s.settings.MaxLen);
  if (!r.rowsWithAddress) Timer1->stop();
}

// Only the rows browse.RecPro names are redrawn, not the whole grid.
void TKeyboardF::RecPro(TDeviceClass* device, const LinkAnswer& answer) {
  if (!device) return;
  for (int row : browse.RecPro(*device, answer)) refreshRow(row);
}

// Any column but the value opens the definition editor on the current row, which the double click
// has just set; the value column first asks the drive whether the row's property lets it be
// written.
void TKeyboardF::cellDoubleClicked(int row, int column) {
  if (row <= 0 || !DevK || row >= browse.grid.rowCount()) return;
  if (column != KeyCol::Value) {
    EditDefinition();
    return;
  }
  const QString code = browse.grid.cell(row, KeyCol::Code);
  if (code.isEmpty()) return;
  const QString refusal = DevK->IsUpdateParam(browse.grid.cell(row, KeyCol::Property));
  if (!refusal.isEmpty()) {
    FHost.showNotice(timeStamp() + refusal);
    return;
  }
  QString value = browse.grid.cell(row, KeyCol::Value);
  const bool written = FHost.editParameterValue(*DevK, code, value);
  // The grid may have been refilled meanwhile; only the same row takes it.
  if (written && browse.grid.cell(row, KeyCol::Code) == code) {
    browse.grid.setCell(row, KeyCol::Value, value);
    refreshRow(row);
  }
}

// The register text is parsed as unsigned and cut to 16 bits, so "70000" would give 4464; text
// that does not parse ends the edit.
void TKeyboardF::EditDefinition() {
  const int row = Grid1->currentRow() + 1;
  if (!DevK || row < 1 || browse.grid.cell(row, KeyCol::Code).isEmpty()) return;
  bool ok = false;
  uint16_t reg = static_cast<uint16_t>(browse.grid.cell(row, KeyCol::Register).toUInt(&ok));
  if (!ok) return;
  QString code;
  const DefinitionEdit edit = FHost.editDefinition(*DevK, reg, &code);
  if (!DefinitionEditShowsGroup(edit, *DevK, reg)) return;
  ShowGroup(currentGroupCode());
  QString error;
  if (!SaveDefinitionEdit(edit, FHost.session().database, *DevK, reg, &error) && !error.isEmpty())
    FHost.showNotice(error);
}

// Rows without a code get no menu; columnAt is -1 beside the last column and is clamped to 0, and
// the clicked row becomes current so the menu's entry acts on it.
void TKeyboardF::popupAt(const QPoint& pos) {
  const int row = Grid1->rowAt(pos.y());
  if (row < 0 || browse.grid.cell(row + 1, KeyCol::Code).isEmpty()) return;
  Grid1->setCurrentCell(row, std::max(0, Grid1->columnAt(pos.x())));
  PMenu->popup(Grid1->viewport()->mapToGlobal(pos));
}

// Items missing in new rows are created; existing ones are reused, and rows past the new count are
// dropped by setRowCount.
void TKeyboardF::refreshGrid() {
  const GridTable& g = browse.grid;
  Grid1->setRowCount(std::max(0, g.rowCount() - 1));
  for (int r = 1; r < g.rowCount(); ++r) {
    for (int c = 0; c < KeyCol::kCount; ++c) {
      QTableWidgetItem* item = Grid1->item(r - 1, c);
      if (!item) {
        item = new QTableWidgetItem;
        Grid1->setItem(r - 1, c, item);
      }
    }
    refreshRow(r);
  }
}

// Rows outside either the browse grid or the widget are ignored, so answers for a grid that has
// just shrunk cannot touch missing items.
void TKeyboardF::refreshRow(int row) {
  const GridTable& g = browse.grid;
  if (row < 1 || row >= g.rowCount() || row > Grid1->rowCount()) return;
  const bool changed = IsChangedValueRow(g, row);
  for (int c = 0; c < KeyCol::kCount; ++c) {
    QTableWidgetItem* item = Grid1->item(row - 1, c);
    if (!item) continue;
    item->setText(g.cell(row, c));
    // A value that differs from the factory default stands out in red.
    item->setData(Qt::ForegroundRole, changed ? QVariant(QColor(Qt::red)) : QVariant());
  }
}

// Only marks the keyboard settings as changed; writing them is left to the session.
void TKeyboardF::markLayoutChanged() {
  FHost.session().SettingsChanged |= SettingsGroup::Keyboard;
}

// With no group selected the index is -1 and the stored DlgInd is kept; hidden columns are stored
// as width 1.
void TKeyboardF::storeLayout() {
  if (!FShownOnce) return;
  SysSettings& s = FHost.session().settings;
  s.DlgWidth = width();
  s.DlgHeight = height();
  if (ComboBox1->currentIndex() >= 0) s.DlgInd = ComboBox1->currentIndex();
  s.DlgFind = CBFind->currentIndex();
  std::vector<int> widths;
  for (int c = 0; c < KeyCol::kCount; ++c) widths.push_back(c < KeyCol::Dot ? Grid1->columnWidth(c) : 1);
  s.DlgGrid = ColWidthsToText(widths);
}

// The lease goes first so no answer reaches the grid while closing; the group index is kept for
// the next LoadGroupList.
void TKeyboardF::done(int r) {
  FLease.reset();
  if (ComboBox1->currentIndex() >= 0) FGroupTag = ComboBox1->currentIndex();
  storeLayout();
  Timer1->stop();
  FHost.setToolWindowOpen(false);
  QDialog::done(r);
}

// Activation renews or takes the lease back, so this window's reads are answered again.
void TKeyboardF::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // The active window holds the receive event; another window may have
  // borrowed it meanwhile.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) borrowReceiveEvent();
}

// Every resize of the shown window is stored at once, not only on closing.
void TKeyboardF::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (isVisible()) storeLayout();
}

}  // namespace kelvara
