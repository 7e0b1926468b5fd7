/*
 * Shows the commissioning journal in a dialog: the controls along the top build a JournalFilter,
 * and refresh opens the journal file read-only, counts the matching entries, fills the grid with
 * at most kMostRows of them and writes totals and notes beneath. fillDrives rebuilds the drive box
 * from the installation's devices plus every other station and line the journal names, keeping the
 * chosen drive where it still exists. Every read first flushes the session's journal writer, so
 * entries still held in memory are on file. The CSV export reuses the same filter without the row
 * cap.
 */
#include "journal/ui/JournalWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppSession.h"
#include "device/DeviceClass.h"
#include "journal/JournalText.h"
#include "link/Texts.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

// The roles of a drive in the drive box: its station and its line.
constexpr int kStationRole = Qt::UserRole;
constexpr int kPortRole = Qt::UserRole + 1;
// kInstalledRole is true only for items built from the session's devices; filter passes it on so
// entries with no recorded line count for that drive too.
constexpr int kInstalledRole = Qt::UserRole + 2;  // a drive of the installation

// Columns that hold numbers read better right-aligned.
bool rightAligned(int column) {
  // These are logical column indices of the JournalCells row, not the on-screen order after the
  // header moves the line column.
  return column == 1 || column == 7 || column == 8;
}

}  // namespace

TJournalF::TJournalF(AppSession& session, bool english, QWidget* parent)
    : QDialog(parent), FSession(session), FEnglish(english) {
  const bool en = english;
  setWindowTitle(ZhEn(en, "修改记录", "Change journal"));
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(1180, 560);

  CbDrive = new QComboBox(this);
  CbDrive->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Room for a drive's name and type, also before the list is filled.
  CbDrive->setMinimumContentsLength(18);
  CkFrom = new QCheckBox(ZhEn(en, "从", "From"), this);
  // From defaults to a week before the dialog was built and To to that moment; both editors stay
  // disabled, and filter ignores them, until their box is ticked.
  EdFrom = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-7), this);
  CkTo = new QCheckBox(ZhEn(en, "到", "To"), this);
  EdTo = new QDateTimeEdit(QDateTime::currentDateTime(), this);
  for (QDateTimeEdit* e : {EdFrom, EdTo}) {
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    e->setCalendarPopup(true);
    e->setEnabled(false);
  }
  CbSource = new QComboBox(this);
  CbSource->addItem(ZhEn(en, "全部来源", "Every source"));
  CbSource->addItem(SourceText(JournalSource::Window, en));
  CbSource->addItem(SourceText(JournalSource::Command, en));
  BtnRefresh = new QPushButton(ZhEn(en, "刷新", "Refresh"), this);
  BtnExport = new QPushButton(ZhEn(en, "导出CSV", "Export CSV"), this);
  // Not auto-default, so Enter pressed in a date editor does not fire Refresh or Export.
  for (QPushButton* b : {BtnRefresh, BtnExport}) b->setAutoDefault(false);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(ZhEn(en, "设备", "Drive"), this));
  top->addWidget(CbDrive);
  top->addSpacing(8);
  top->addWidget(CkFrom);
  top->addWidget(EdFrom);
  top->addWidget(CkTo);
  top->addWidget(EdTo);
  top->addSpacing(8);
  top->addWidget(CbSource);
  top->addStretch(1);
  top->addWidget(BtnRefresh);
  top->addWidget(BtnExport);

  const QStringList headers = JournalHeaders(en);
  Grid = new QTableWidget(0, static_cast<int>(headers.size()), this);
  Grid->setHorizontalHeaderLabels(headers);
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setDefaultSectionSize(22);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setWordWrap(false);
  // The line is the last column of the listing; here it stands beside the
  // station it goes with.
  Grid->horizontalHeader()->moveSection(static_cast<int>(headers.size()) - 1, 1);
  Grid->horizontalHeader()->setStretchLastSection(true);
  LabState = new QLabel(this);
  LabState->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(top);
  layout->addWidget(Grid, 1);
  layout->addWidget(LabState);

  connect(CkFrom, &QCheckBox::toggled, EdFrom, &QWidget::setEnabled);
  connect(CkTo, &QCheckBox::toggled, EdTo, &QWidget::setEnabled);
  // Ticking a box enables its editor and refilters at once; unticking disables it and drops that
  // bound from the filter.
  for (QCheckBox* c : {CkFrom, CkTo}) connect(c, &QCheckBox::toggled, this, [this] { refresh(); });
  for (QDateTimeEdit* e : {EdFrom, EdTo}) connect(e, &QDateTimeEdit::dateTimeChanged, this, [this] { refresh(); });
  // activated fires only on a user's choice, not on the clear and setCurrentIndex calls in
  // fillDrives, so rebuilding the drive box does not start a refresh of its own.
  for (QComboBox* c : {CbDrive, CbSource})
    connect(c, qOverload<int>(&QComboBox::activated), this, [this] { refresh(); });
  // Refresh rebuilds the drive box first, so drives that reached the journal since the last
  // showing can be chosen.
  connect(BtnRefresh, &QPushButton::clicked, this, [this] {
    fillDrives();
    refresh();
  });
  connect(BtnExport, &QPushButton::clicked, this, [this] { chooseExport(); });
}

// Each time the dialog is shown, the drive list and the rows are read anew.
void TJournalF::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  fillDrives();
  refresh();
}

JournalFilter TJournalF::filter() const {
  JournalFilter f;
  // Index 0 is "Every drive": no station or port is set then.
  if (CbDrive->currentIndex() > 0) {
    f.station = static_cast<uint8_t>(CbDrive->currentData(kStationRole).toInt());
    f.port = CbDrive->currentData(kPortRole).toString();
    // Entries made before lines were kept count as the installation's.
    f.unknownPortToo = CbDrive->currentData(kInstalledRole).toBool();
  }
  if (CkFrom->isChecked()) f.from = EdFrom->dateTime();
  // The minute shown is taken whole.
  if (CkTo->isChecked()) f.to = EdTo->dateTime().addSecs(59).addMSecs(999);
  // Index 0 leaves the source unset; 1 and 2 are the two sources added in the constructor.
  if (CbSource->currentIndex() == 1) f.source = JournalSource::Window;
  if (CbSource->currentIndex() == 2) f.source = JournalSource::Command;
  return f;
}

void TJournalF::fillDrives() {
  // The choice is saved as station and port because clear() drops it; if nothing matches after the
  // rebuild, the box stays on "Every drive", which the first addItem after clear makes current.
  const bool any = CbDrive->currentIndex() > 0;
  const int chosenStation = any ? CbDrive->currentData(kStationRole).toInt() : 0;
  const QString chosenPort = any ? CbDrive->currentData(kPortRole).toString() : QString();
  CbDrive->clear();
  CbDrive->addItem(ZhEn(FEnglish, "全部设备", "Every drive"), 0);
  // The installation's drives on its line, and any other line and station
  // the journal names.
  struct Item {
    QString port;
    int station;
    QString name;
    bool installed;
  };
  std::vector<Item> items;
  // A drive is found in the journal by its line's port and its station.
  for (const TDeviceClass* d : FSession.allDevices())
    items.push_back({FSession.lineOf(*d).comm.serialSettings.portName, d->DevID(), d->DevName(), true});
  // Flushed so the file's drive list includes drives written in this session; if the file cannot
  // be opened, only the installation's drives are listed.
  FSession.journal.flush();
  Journal j;
  if (j.open(FSession.journal.path(), Journal::Mode::ReadOnly))
    for (const JournalDrive& d : j.drives()) {
      const bool known = std::any_of(items.begin(), items.end(), [&](const Item& i) {
        // A journal drive is folded into an item already listed when the station matches and
        // either the ports are the same or the entry has no line and the item is the
        // installation's own; otherwise it gets its own item, against which later journal drives
        // are also matched.
        return i.station == d.station && (SamePort(i.port, d.port) || (i.installed && d.port.isEmpty()));
      });
      if (!known) items.push_back({d.port, d.station, d.driveName, false});
    }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    // Installation drives come first, then the journal's, each group ordered by station;
    // stable_sort keeps the gathered order among equal stations.
    return a.installed != b.installed ? a.installed : a.station < b.station;
  });
  for (const Item& i : items) {
    // A named drive reads like name_3 for station 3; an unnamed one reads "station 3".
    QString label = i.name.isEmpty() ? ZhEn(FEnglish, "站号 ", "station ") + QString::number(i.station)
                                     : QStringLiteral("%1_%2").arg(i.name).arg(i.station);
    // Only drives outside the installation show their line, or a note that none was recorded.
    if (!i.installed)
      label +=
          i.port.isEmpty() ? ZhEn(FEnglish, "（线路未记录）", " (line not recorded)") : QStringLiteral(" @ ") + i.port;
    CbDrive->addItem(label);
    const int at = CbDrive->count() - 1;
    CbDrive->setItemData(at, i.station, kStationRole);
    CbDrive->setItemData(at, i.port, kPortRole);
    CbDrive->setItemData(at, i.installed, kInstalledRole);
    // Station and port must both match, so a drive with the same station on another line is not
    // picked.
    if (any && i.station == chosenStation && i.port == chosenPort) CbDrive->setCurrentIndex(at);
  }
}

void TJournalF::refresh() {
  // What the writer still holds goes to the file first: the newest change
  // belongs in the list.
  FSession.journal.flush();
  Journal j;
  QString why;
  std::vector<JournalEntry> entries;
  int64_t total = 0;
  QString note;
  // When the session's journal has no path, the default file in the program folder is read.
  const QString path =
      FSession.journal.path().isEmpty() ? JournalPath(FSession.programFolder()) : FSession.journal.path();
  if (j.open(path, Journal::Mode::ReadOnly, {}, &why, FEnglish)) {
    JournalFilter f = filter();
    // The count uses the filter before the limit is set, so total is every match while entries
    // holds at most kMostRows.
    total = j.count(f, &why);
    f.limit = kMostRows;
    entries = j.query(f, &why);
    note = JournalTrimText(j.trim(), FEnglish);
    if (!j.readNote().isEmpty()) note = note.isEmpty() ? j.readNote() : note + QStringLiteral("  ·  ") + j.readNote();
  }
  // setRowCount also drops rows left from the last refresh; after a failed open entries is empty
  // and the grid empties.
  Grid->setRowCount(static_cast<int>(entries.size()));
  for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
    const JournalEntry& e = entries[static_cast<size_t>(r)];
    const QStringList cells = JournalCells(e, FEnglish);
    // c is the logical column: moving the header section changes only where a column is drawn, not
    // which cell index it takes.
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (rightAligned(c)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Every cell of an entry whose outcome is not Confirmed is drawn in red.
      if (e.outcome != JournalOutcome::Confirmed) item->setForeground(QColor(0xB0, 0, 0));
      Grid->setItem(r, c, item);
    }
  }
  Grid->resizeColumnsToContents();
  QStringList state;
  // An error replaces the count; otherwise, for example, 7200 matches with 5000 shown reports both
  // numbers and that the export takes all of them.
  if (!why.isEmpty())
    state << why;
  else if (total > static_cast<int64_t>(entries.size()))
    state << (FEnglish ? QStringLiteral("%1 entries; the newest %2 are shown, the export takes all")
                             .arg(total)
                             .arg(entries.size())
                       : QStringLiteral("共 %1 条；显示最新的 %2 条，导出包括全部").arg(total).arg(entries.size()));
  else
    state << (FEnglish ? QStringLiteral("entries: %1").arg(total) : QStringLiteral("共 %1 条").arg(total));
  // Changes that the session's writer still holds because another program has the file are
  // reported alongside.
  if (const int waiting = FSession.journal.waiting(); waiting > 0)
    state << (FEnglish ? QStringLiteral("%1 changes wait for the journal, which another program holds").arg(waiting)
                       : QStringLiteral("%1 条修改等待写入（修改记录被其他程序占用）").arg(waiting));
  if (!note.isEmpty()) state << note;
  LabState->setText(state.join(QStringLiteral("  ·  ")));
}

bool TJournalF::exportCsv(const QString& file, QString* error) {
  FSession.journal.flush();
  Journal j;
  // Fails with error as open leaves it, before any file is written.
  if (!j.open(FSession.journal.path(), Journal::Mode::ReadOnly, {}, error, FEnglish)) return false;
  JournalFilter f = filter();
  // Unlike refresh's kMostRows, limit 0 here, so the file gets every entry the filter matches.
  f.limit = 0;
  QString why;
  const std::vector<JournalEntry> entries = j.query(f, &why);
  // A query error abandons the export, so no CSV is written from a partial list.
  if (!why.isEmpty()) {
    if (error) *error = why;
    return false;
  }
  return WriteFileWhole(file, JournalCsv(entries, FEnglish), error, FEnglish);
}

void TJournalF::chooseExport() {
  // The suggested name is Data/journal_ plus the current time as yyyyMMdd_HHmmss, under the
  // program folder.
  const QString suggested = FSession.programFolder() + QStringLiteral("Data/journal_") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                            QStringLiteral(".csv");
  const QString file = QFileDialog::getSaveFileName(this, ZhEn(FEnglish, "导出修改记录", "Export the journal"),
                                                    suggested, QStringLiteral("CSV (*.csv)"));
  // An empty name means the save dialog was cancelled.
  if (file.isEmpty()) return;
  QString why;
  if (!exportCsv(file, &why)) QMessageBox::warning(this, windowTitle(), why);
}

}  // namespace kelvara
