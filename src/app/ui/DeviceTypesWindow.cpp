/*
 * Two dialogs for managing device types. A small form supplies the type key, family and both names
 * that a parameters-only CSV lacks. The main dialog lists the types in a table and imports,
 * exports and removes them through the drivetype functions. refresh() reloads FTypes with
 * ListDriveTypes and rebuilds the grid. Every cell carries its type key in Qt::UserRole, so a
 * selected row maps back to a key, and selectionChanged() enables Export and Remove from that key.
 * After a successful import or removal, typesChanged() reloads the session's types and sets
 * FChanged before refresh() redraws the list.
 */
#include "app/ui/DeviceTypesWindow.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppSession.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

// Column indices. ColCount sizes both the table and the cells array in refresh(), so a new column
// must go before ColCount.
enum Column { ColKey, ColName, ColFamily, ColParameters, ColSource, ColCount };

// Only the generic family's stored name is swapped for a word in the dialog's language; any other
// family name is shown as stored. The family combo and the grid's Family column both use it.
QString familyWords(const QString& family, bool en) {
  return family == FamilyName(TypeFamily::Generic) ? ZhEn(en, "通用", "generic") : family;
}

}  // namespace

// ---- what a parameters CSV lacks

TTypeCsvFormF::TTypeCsvFormF(const QString& file, bool english, QWidget* parent) : QDialog(parent), FEnglish(english) {
  const bool en = english;
  setWindowTitle(ZhEn(en, "参数 CSV 的类型", "Type of the parameters CSV"));
  auto* intro = new QLabel(ZhEn(en, "%1 只有参数表；请给出它的类型：", "%1 holds only parameters; give its type:")
                               .arg(QFileInfo(file).fileName()),
                           this);
  intro->setWordWrap(true);
  EdType = new QLineEdit(this);
  // Only a hint: drive() reads text(), so an empty field stays empty.
  EdType->setPlaceholderText(QStringLiteral("ZX200"));
  CbFamily = new QComboBox(this);
  for (TypeFamily f : {TypeFamily::V7111, TypeFamily::MV411, TypeFamily::RW911, TypeFamily::Generic})
    CbFamily->addItem(familyWords(FamilyName(f), en), FamilyName(f));
  EdNameZh = new QLineEdit(this);
  EdNameEn = new QLineEdit(this);
  LabError = new QLabel(this);
  LabError->setStyleSheet(QStringLiteral("color: #b00000;"));
  // Stays hidden until OkClick() finds a field missing.
  LabError->hide();

  auto* form = new QGridLayout;
  int row = 0;
  // put captures row by reference, so each call fills the next grid row; the order of the calls
  // below is the order of the rows.
  const auto put = [&](const QString& label, QWidget* field) {
    form->addWidget(new QLabel(label, this), row, 0);
    form->addWidget(field, row++, 1);
  };
  put(ZhEn(en, "类型:", "Type key"), EdType);
  put(ZhEn(en, "系列:", "Family"), CbFamily);
  put(ZhEn(en, "中文名称:", "Chinese name"), EdNameZh);
  put(ZhEn(en, "英文名称:", "English name"), EdNameEn);
  form->setColumnStretch(1, 1);

  BtnOk = new QPushButton(ZhEn(en, "确定", "OK"), this);
  BtnCancel = new QPushButton(ZhEn(en, "取消", "Cancel"), this);
  // With OK as the default, Enter in any field goes through OkClick(). Cancel does not take Enter
  // even when it has focus.
  BtnOk->setDefault(true);
  BtnCancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(form);
  layout->addWidget(LabError);
  layout->addLayout(buttons);
  setMinimumWidth(420);
  // OK goes through OkClick() rather than straight to accept(), so incomplete input keeps the form
  // open.
  connect(BtnOk, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CsvDrive TTypeCsvFormF::drive() const {
  // The fields are trimmed, so a key of only spaces counts as empty. The brace order must follow
  // CsvDrive's members.
  return {EdType->text().trimmed(), CbFamily->currentData().toString(), EdNameZh->text().trimmed(),
          EdNameEn->text().trimmed()};
}

void TTypeCsvFormF::OkClick() {
  // complete() alone decides; on failure the form stays open and shows the error line.
  if (drive().complete()) {
    accept();
    return;
  }
  LabError->setText(ZhEn(FEnglish, "请填写类型和两个名称", "Fill in the type key and both names"));
  LabError->show();
}

// ---- the dialog

TDeviceTypesF::TDeviceTypesF(AppSession& session, bool english, QWidget* parent)
    : QDialog(parent), FSession(session), FEnglish(english) {
  const bool en = english;
  setWindowTitle(ZhEn(en, "设备类型", "Device types"));
  // The table starts with no rows; refresh() sets the row count from FTypes.
  Grid = new QTableWidget(0, ColCount, this);
  Grid->setHorizontalHeaderLabels({ZhEn(en, "类型", "Type key"), ZhEn(en, "名称", "Name"), ZhEn(en, "系列", "Family"),
                                   ZhEn(en, "参数", "Parameters"), ZhEn(en, "来源", "Source")});
  Grid->verticalHeader()->hide();
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Read-only: the table changes only through the buttons and refresh().
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Every column fits its contents except Name, which takes the spare width.
  Grid->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
  // Compact rows: the shipped types and a few imported ones fit unscrolled.
  Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 8);
  Grid->setMinimumSize(680, 300);

  LabStatus = new QLabel(this);
  LabStatus->setWordWrap(true);
  LabStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Problems = new QListWidget(this);
  Problems->setMinimumHeight(120);
  // Shown only by listProblems() when an import check finds problems.
  Problems->hide();

  BtnImport = new QPushButton(ZhEn(en, "导入…", "Import…"), this);
  BtnExport = new QPushButton(ZhEn(en, "导出…", "Export…"), this);
  BtnRemove = new QPushButton(ZhEn(en, "删除", "Remove"), this);
  BtnClose = new QPushButton(ZhEn(en, "关闭", "Close"), this);
  auto* row = new QHBoxLayout;
  for (QPushButton* b : {BtnImport, BtnExport, BtnRemove}) row->addWidget(b);
  row->addStretch(1);
  row->addWidget(BtnClose);
  // No button takes Enter, so a stray Enter cannot start an import or a removal.
  for (QPushButton* b : {BtnImport, BtnExport, BtnRemove, BtnClose}) b->setAutoDefault(false);

  connect(BtnImport, &QPushButton::clicked, this, [this] { ImportClick(); });
  connect(BtnExport, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(BtnRemove, &QPushButton::clicked, this, [this] { RemoveClick(); });
  // Close accepts; the caller learns through changed() whether the type list was altered.
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(Grid, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid, 1);
  layout->addWidget(LabStatus);
  layout->addWidget(Problems);
  layout->addLayout(row);
  // Fills the grid and sets the button states before the first status text is shown.
  refresh();
  say(ZhEn(en, "设备类型可以从工作簿（.xlsx）或参数 CSV 导入；导入前会先检查。",
           "Types are imported from a workbook (.xlsx) or a parameters CSV, checked first."));
}

QString TDeviceTypesF::databasePath() const {
  return FSession.database.fileName();
}

// One entry per device in the session: name, line, station, type index and type. RemovalBlock and
// RemoveDriveType use it to refuse types in use, and importFile uses it for its replace note.
std::vector<TypeUser> TDeviceTypesF::users() const {
  std::vector<TypeUser> out;
  for (const TDeviceClass* d : FSession.allDevices())
    out.push_back({d->DevName(), d->line(), d->DevID(), d->typeIndex(), d->sType()});
  return out;
}

// Remembers the selected key before reloading, because rows can move or vanish. After rebuilding,
// the same key is selected again when it is still listed. If ListDriveTypes fails, the reason
// shows in the status line and the grid is built from whatever FTypes then holds.
void TDeviceTypesF::refresh() {
  const bool en = FEnglish;
  const QString was = selectedKey();
  QString why;
  if (!ListDriveTypes(databasePath(), FSession.settingsFile(), FTypes, &why, en)) say(why, true);
  // Dropping to zero rows first deletes every old item, so no stale cell survives when the new
  // count equals the old one.
  Grid->setRowCount(0);
  Grid->setRowCount(static_cast<int>(FTypes.size()));
  for (int r = 0; r < static_cast<int>(FTypes.size()); ++r) {
    const TypeListing& t = FTypes[static_cast<size_t>(r)];
    const QString cells[ColCount] = {t.key, t.displayName, familyWords(t.family, en), QString::number(t.parameters),
                                     t.imported ? ZhEn(en, "导入", "imported") : ZhEn(en, "内置", "built-in")};
    for (int c = 0; c < ColCount; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Every cell holds the key, so selectedKey() works whichever item of the row comes first.
      item->setData(Qt::UserRole, t.key);
      if (c == ColParameters) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Grid->setItem(r, c, item);
    }
  }
  selectKey(was);
  // Called explicitly so the Export and Remove states follow the new FTypes even when the
  // selection itself did not change.
  selectionChanged();
}

QString TDeviceTypesF::selectedKey() const {
  const QList<QTableWidgetItem*> items = Grid->selectedItems();
  // Single-row selection means every selected item carries the same key, so the first one is
  // enough.
  return items.isEmpty() ? QString() : items.first()->data(Qt::UserRole).toString();
}

void TDeviceTypesF::selectKey(const QString& key) {
  // An empty key matches no row, so the selection is cleared. item(r, ColKey) is never null here
  // because refresh() fills every cell.
  for (int r = 0; r < Grid->rowCount(); ++r)
    if (!key.isEmpty() && Grid->item(r, ColKey)->data(Qt::UserRole).toString() == key) {
      Grid->selectRow(r);
      return;
    }
  Grid->clearSelection();
}

void TDeviceTypesF::selectionChanged() {
  const bool en = FEnglish;
  const QString key = selectedKey();
  BtnExport->setEnabled(!key.isEmpty());
  // An empty block means removal is allowed. Otherwise the reason becomes Remove's tooltip; with
  // no selection, for example, Remove is disabled and its tooltip reads "Select a type first".
  const QString block =
      key.isEmpty() ? ZhEn(en, "先选择一个类型", "Select a type first") : RemovalBlock(FTypes, key, users(), en);
  BtnRemove->setEnabled(block.isEmpty());
  BtnRemove->setToolTip(block);
}

void TDeviceTypesF::say(const QString& text, bool failed) {
  // A normal message clears the style sheet, so the colour of an earlier failure does not carry
  // over.
  LabStatus->setStyleSheet(failed ? QStringLiteral("color: #b00000;") : QString());
  // The logic's texts are clauses ("type ZX200 exported …"); here each stands alone.
  LabStatus->setText(text.isEmpty() ? text : text.front().toUpper() + text.mid(1));
}

void TDeviceTypesF::listProblems(const std::vector<BookProblem>& problems) {
  Problems->clear();
  for (const BookProblem& p : problems) Problems->addItem(p.line(FEnglish));
  // importFile() calls this with an empty list first, hiding the problems of an earlier attempt.
  Problems->setVisible(!problems.empty());
}

// FChanged never goes back to false while the dialog exists.
void TDeviceTypesF::typesChanged() {
  FSession.readDeviceTypes();  // the type list and the imported types' families
  FChanged = true;
}

void TDeviceTypesF::ImportClick() {
  const QString file = QFileDialog::getOpenFileName(
      this, ZhEn(FEnglish, "导入设备类型", "Import a device type"), FSession.programFolder() + QStringLiteral("Data"),
      ZhEn(FEnglish, "设备类型 (*.xlsx *.csv)", "Device types (*.xlsx *.csv)"));
  // An empty name means the file dialog was cancelled, and nothing happens.
  if (!file.isEmpty()) importFile(file);
}

void TDeviceTypesF::ExportClick() {
  const QString key = selectedKey();
  if (key.isEmpty()) return;
  QString file = QFileDialog::getSaveFileName(
      this, ZhEn(FEnglish, "导出设备类型", "Export a device type"),
      FSession.programFolder() + QStringLiteral("Data/") + key + QStringLiteral(".xlsx"),
      ZhEn(FEnglish, "工作簿 (*.xlsx);;参数 CSV (*.csv)", "Workbook (*.xlsx);;Parameters CSV (*.csv)"));
  if (file.isEmpty()) return;
  // A name without a suffix becomes a workbook: "ZX200" is saved as "ZX200.xlsx". An explicit
  // ".csv" is kept.
  if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".xlsx");
  exportTo(key, file);
}

void TDeviceTypesF::RemoveClick() {
  const QString key = selectedKey();
  if (!key.isEmpty()) removeType(key);
}

bool TDeviceTypesF::importFile(const QString& file) {
  const bool en = FEnglish;
  listProblems({});
  CsvDrive drive;
  // Only a parameters-only CSV asks for the form, and cancelling it stops before any file is read.
  // For a workbook, drive stays default-constructed.
  if (IsParametersCsv(file)) {
    TTypeCsvFormF form(file, en, this);
    if (form.exec() != QDialog::Accepted) {
      say(ZhEn(en, "没有导入", "Nothing was imported"));
      return false;
    }
    drive = form.drive();
  }
  std::vector<NamedSheet> sheets;
  QString why;
  if (!ReadDriveTypeFile(file, drive, sheets, &why, en)) {
    say(why, true);
    return false;
  }
  // A null result means the settings could not be read; why then holds the reason and nothing has
  // been imported.
  IniFile* settings = FSession.settingsFromDisk(&why);
  if (!settings) {
    say(why, true);
    return false;
  }
  std::vector<BookProblem> problems;
  // Any problem stops the import before the database is touched, and every problem is listed.
  const DriveTypeBook book = CheckedDriveTypeBook(sheets, *settings, problems, en);
  if (!problems.empty()) {
    listProblems(problems);
    say(ProblemsText(problems.size(), en), true);
    return false;
  }
  // The first attempt never replaces. Exists means the key is already present, and the question
  // that follows defaults to No.
  ImportOutcome outcome = ImportDriveType(databasePath(), *settings, book, false, &why, en);
  bool replaced = false;
  if (outcome == ImportOutcome::Exists) {
    if (QMessageBox::question(
            this, windowTitle(),
            ZhEn(en, "类型 %1 已经存在，要替换吗？", "Type %1 exists already. Replace it?").arg(book.type),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
      say(ZhEn(en, "类型 %1 没有替换，什么都没有改变", "Type %1 was not replaced; nothing was changed").arg(book.type));
      return false;
    }
    // The file as it is now: the question may have stood a while.
    settings = FSession.settingsFromDisk(&why);
    if (!settings) {
      say(why, true);
      return false;
    }
    // Only now is replacement allowed, with the settings as they stand on disk after the answer.
    outcome = ImportDriveType(databasePath(), *settings, book, true, &why, en);
    replaced = true;
  }
  // Any outcome other than Imported, including a second Exists, is reported with the reason left
  // in why.
  if (outcome != ImportOutcome::Imported) {
    say(why, true);
    return false;
  }
  // selectKey() follows refresh(), because refresh() reselects the previously selected row and the
  // new type should be the one selected instead.
  typesChanged();
  refresh();
  selectKey(book.type);
  QString text = ImportedText(book, en);
  const std::vector<TypeUser> drives = users();
  // The restart note is added only when an existing type was replaced and some device uses it
  // under either key. For example, a device whose type equals book.englishKey() also counts.
  if (replaced && std::any_of(drives.begin(), drives.end(),
                              [&](const TypeUser& u) { return u.type == book.type || u.type == book.englishKey(); }))
    text += ZhEn(en, "；使用它的变频器在程序重新启动后才用上新的定义",
                 "; the drives of this type take the new definitions when the program starts again");
  say(text);
  return true;
}

bool TDeviceTypesF::exportTo(const QString& type, const QString& file) {
  const bool en = FEnglish;
  DriveTypeBook book;
  QString why;
  // Short-circuit: the file is written only when the book was read. Either failure reports its own
  // reason.
  if (!BookOfType(databasePath(), FSession.settingsFile(), type, book, &why, en) ||
      !WriteDriveTypeFile(file, book, &why, en)) {
    say(why, true);
    return false;
  }
  say(ExportedText(book, file, en));
  return true;
}

bool TDeviceTypesF::removeType(const QString& type) {
  const bool en = FEnglish;
  // Checked again here, not only through the disabled button, because removeType() can be called
  // directly.
  const QString block = RemovalBlock(FTypes, type, users(), en);
  if (!block.isEmpty()) {
    say(block, true);
    return false;
  }
  const auto listed = std::find_if(FTypes.begin(), FTypes.end(), [&](const TypeListing& t) { return t.key == type; });
  // Both keys of the type are named in the question: importedAs, and the English key derived from
  // it.
  const QString zh = listed->importedAs, eng = DriveTypeBook::EnglishKeyOf(zh);
  if (QMessageBox::question(this, windowTitle(),
                            ZhEn(en, "要删除类型 %1 和 %2 吗？它们的参数、监视值和故障名称会从参数数据库中删除。",
                                 "Remove types %1 and %2? Their parameters, monitor values and fault names are "
                                 "deleted from the parameter database.")
                                .arg(zh, eng),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return false;
  QString why;
  // Settings are read from disk again; on any failure the list is refreshed, so it shows what the
  // database now holds.
  IniFile* settings = FSession.settingsFromDisk(&why);
  if (!settings || !RemoveDriveType(databasePath(), *settings, type, users(), &why, en)) {
    say(why, true);
    refresh();
    return false;
  }
  // On success the row disappears in refresh(), its selection is cleared, and Remove is disabled
  // again.
  typesChanged();
  refresh();
  say(RemovedText(zh, en));
  return true;
}

}  // namespace kelvara
