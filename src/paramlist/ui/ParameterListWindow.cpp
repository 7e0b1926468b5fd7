/*
 * Lists one drive's parameters in a grid, reads their values from the drive block by block while
 * the window is active, and exports the rows marked for export to a text file or a template
 * workbook. ParamGridModel shows the ParameterList's grid to the QTableView, one row down because
 * grid row 0 is the header; every change to FList's grid is bracketed by beginReset/endReset or
 * reported through rowsChanged so the view repaints. showFor drives a showing: first-time
 * settings, a definition reload, the receive lease, an optional refill, then Timer1 runs while
 * exec() blocks. Read answers reach OnReadResponse, which fills rows and lets FReadAll pace the
 * next block.
 */
#include "paramlist/ui/ParameterListWindow.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppSession.h"
#include "app/GridLayout.h"
#include "desktop/ui/DesktopHost.h"
#include "desktop/ui/SaveName.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramlist/Export.h"

namespace kelvara {

// The grid's rows as the view sees them: view row r is grid row r + 1 (the
// grid's row 0 is the header).
class ParamGridModel : public QAbstractTableModel {
 public:
  ParamGridModel(const ParameterList& list, QObject* parent) : QAbstractTableModel(parent), FList(list) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    // A list index has no children. Otherwise grid row 0 is the header and is not a view row: a
    // grid of 11 rows shows 10.
    return parent.isValid() ? 0 : FList.grid.rowCount() - 1;
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ParamCol::Count; }

  QVariant data(const QModelIndex& index, int role) const override {
    // View row 0 reads grid row 1, and so on.
    const int row = index.row() + 1;
    switch (role) {
      case Qt::DisplayRole: return FList.grid.cell(row, index.column());
      case Qt::ForegroundRole:
        // Values that differ from their default stand out.
        if (FList.isRedRow(row)) return QColor(Qt::red);
        break;
      case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
      default: break;
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Column titles come from the grid's header row, so they follow whatever fill put there.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return FList.grid.cell(0, section);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

  // Takes grid rows, inclusive, and repaints the matching view rows across all columns. For
  // example, rowsChanged(3, 5) repaints view rows 2 to 4. An inverted range repaints nothing.
  void rowsChanged(int first, int last) {
    if (first > last) return;
    emit dataChanged(index(first - 1, 0), index(last - 1, ParamCol::Count - 1));
  }
  // These wrap the protected reset calls so the window can bracket changes that add, drop or
  // reorder grid rows.
  void beginReset() { beginResetModel(); }
  void endReset() { endResetModel(); }

 private:
  const ParameterList& FList;
};

namespace {

// Column widths until the user chose others; the address and format
// columns are kept out of sight.
const int kDefaultWidths[ParamCol::Count] = {44, 64, 222, 80, 70, 44, 72, 72, 72, 118, 62, 1, 1};

// A list for a message box: the first ten lines, then how many more, so
// that the box still fits the screen.
QString shortList(const QStringList& lines, bool english) {
  constexpr int kShown = 10;
  QStringList shown = lines.mid(0, kShown);
  // With 13 lines, the first ten are kept and a line saying 3 more is added.
  if (lines.size() > kShown) shown << ZhEn(english, "……另有 %1 项", "… and %1 more").arg(lines.size() - kShown);
  return shown.join(QLatin1Char('\n'));
}

// A row as a message names it: its number, code and name.
QString rowLine(const GridTable& grid, int row, bool english) {
  // For example, "row 5" followed by that row's code and name cells.
  return ZhEn(english, "第 %1 行 %2 %3", "row %1 %2 %3")
      .arg(QString::number(row), grid.cell(row, ParamCol::Code), grid.cell(row, ParamCol::Name));
}

}  // namespace

// FReadAll starts on the session's line; showFor moves it to the line of the drive shown.
TSerialF::TSerialF(DesktopHost& host, QWidget* parent) : QDialog(parent), FHost(host), FReadAll(host.session().comm) {
  const bool en = host.english();
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);

  Lab_SUM = new QLabel(this);
  Lab_Read = new QLabel(this);
  Lab_Read->setMinimumWidth(130);
  Lab_SUM->setMinimumWidth(130);
  CkB_NotAll = new QCheckBox(ZhEn(en, "只导出修改过的参数", "Output modified parameters"), this);
  CkB_Study = new QCheckBox(this);
  CkB_factory = new QCheckBox(this);
  CkB_power = new QCheckBox(this);
  for (QCheckBox* b : {CkB_NotAll, CkB_Study, CkB_factory, CkB_power}) {
    // Every box starts checked. The saved choices replace this at the first showing, and each
    // click re-marks rows and saves the choice.
    b->setChecked(true);
    connect(b, &QCheckBox::clicked, this, [this] { boxClicked(); });
  }

  PopM = new QMenu(this);
  // Left without text until setUpOnce knows the spreadsheet variant from the settings.
  N2 = PopM->addAction(QString());
  N1 = PopM->addAction(ZhEn(en, "导出文本格式", "Output Txt"));
  PopM->addSeparator();
  N3 = PopM->addAction(ZhEn(en, "刷新", "Reflash"));
  N4 = PopM->addAction(ZhEn(en, "删除一条", "Delete row"));
  N5 = PopM->addAction(ZhEn(en, "清空全部", "Clear grid"));
  N6 = PopM->addAction(ZhEn(en, "修改参数 ▼3", "Edit database"));
  connect(N1, &QAction::triggered, this, [this] { N1Click(); });
  connect(N2, &QAction::triggered, this, [this] { N2Click(); });
  connect(N3, &QAction::triggered, this, [this] { N3Click(); });
  connect(N4, &QAction::triggered, this, [this] { N4Click(); });
  connect(N5, &QAction::triggered, this, [this] { N5Click(); });
  connect(N6, &QAction::triggered, this, [this] { N6Click(); });

  // The button's caption is also its state: Btn_outClick runs the text export only while the
  // caption equals N1's text.
  Btn_out = new QPushButton(N1->text(), this);
  Btn_out->setMinimumWidth(130);
  BitBtn1 = new QPushButton(QStringLiteral("▼"), this);
  QFont small = BitBtn1->font();
  small.setPointSize(8);
  BitBtn1->setFont(small);
  BitBtn1->setFixedWidth(26);
  // Without this, Enter pressed in the dialog would click an export button.
  for (QPushButton* b : {Btn_out, BitBtn1}) b->setAutoDefault(false);
  connect(Btn_out, &QPushButton::clicked, this, [this] { Btn_outClick(); });
  connect(BitBtn1, &QPushButton::clicked, this,
          [this] { PopM->popup(Btn_out->mapToGlobal(QPoint(0, Btn_out->height()))); });

  FModel = new ParamGridModel(FList, this);
  Grid = new QTableView(this);
  Grid->setModel(FModel);
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Grid->verticalHeader()->setDefaultSectionSize(24);
  Grid->horizontalHeader()->setMinimumSectionSize(1);
  Grid->horizontalHeader()->setHighlightSections(false);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setWordWrap(false);
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  // The flag keeps widths set by code from counting as the user's resize, which would mark the
  // settings for saving.
  FApplyingWidths = true;
  for (int c = 0; c < ParamCol::Count; ++c) Grid->setColumnWidth(c, kDefaultWidths[c]);
  Grid->setColumnHidden(ParamCol::Address, true);
  Grid->setColumnHidden(ParamCol::Dot, true);
  FApplyingWidths = false;
  connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    if (!FApplyingWidths) columnResized();
  });
  connect(Grid, &QTableView::doubleClicked, this,
          [this](const QModelIndex& i) { gridDoubleClicked(i.row() + 1, i.column()); });
  connect(Grid, &QTableView::customContextMenuRequested, this, [this](const QPoint& p) { gridContextMenu(p); });
  connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    // Status field 6 shows the grid row number, which is the view row plus one.
    if (i.isValid()) FHost.setStatusText(6, QStringLiteral("Row %1").arg(i.row() + 1));
  });

  // Counters and the export on one line, the export options on the next:
  // in English one line would not fit the window.
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  top->addWidget(Lab_SUM);
  top->addWidget(Lab_Read);
  top->addStretch(1);
  top->addWidget(Btn_out);
  top->addWidget(BitBtn1);
  auto* options = new QHBoxLayout;
  options->setSpacing(16);
  for (QCheckBox* b : {CkB_NotAll, CkB_Study, CkB_factory, CkB_power}) options->addWidget(b);
  options->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(top);
  layout->addLayout(options);
  layout->addWidget(Grid, 1);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kReadMs);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  resize(950, 580);
  updateLabels();
}

void TSerialF::setUpOnce() {
  // Set first, so setUpOnce runs only for the first showFor.
  FSetUp = true;
  restoreSettings();
  const bool en = FHost.english();
  // The spreadsheet variant of the template export names its entry so.
  N2->setText(FVariant != 0 ? ZhEn(en, "导出Excel", "Output excel") : ZhEn(en, "导出专用格式", "Output bin format"));
  // A saved caption that matches neither export falls back to the text export. Otherwise
  // Btn_outClick would run the workbook export for it.
  if (Btn_out->text() != N1->text() && Btn_out->text() != N2->text()) Btn_out->setText(N1->text());
}

void TSerialF::restoreSettings() {
  AppSession& s = FHost.session();
  RestoreWindowSettings(s.settingsFile(), QStringLiteral("Serial"), s.settings);
  const SysSettings& set = s.settings;
  resize(set.SerialWidth, set.SerialHeight);
  const std::vector<int> widths = TextToColWidths(set.SerialGrid, ParamCol::Count);
  FApplyingWidths = true;
  // Only the columns before the address column are restored, so the hidden columns keep their
  // width of 1. Columns without a saved width keep their defaults.
  for (int c = 0; c < static_cast<int>(widths.size()) && c < ParamCol::Address; ++c)
    Grid->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  FApplyingWidths = false;
  CkB_NotAll->setChecked(set.SerialShow);
  CkB_power->setChecked(set.SerialPower);
  CkB_factory->setChecked(set.SerialFactory);
  CkB_Study->setChecked(set.SerialStudy);
  if (!set.SerialBut.isEmpty()) Btn_out->setText(set.SerialBut);
  FOutTag = set.SerialPrint;
  FVariant = set.lastName;
}

void TSerialF::storeSettings() {
  SysSettings& set = FHost.session().settings;
  set.SerialHeight = height();
  set.SerialWidth = width();
  std::vector<int> widths;
  // Columns from the address column onward are always stored as 1, whatever width they have now.
  for (int c = 0; c < ParamCol::Count; ++c) widths.push_back(c >= ParamCol::Address ? 1 : Grid->columnWidth(c));
  set.SerialGrid = ColWidthsToText(widths);
  set.SerialShow = CkB_NotAll->isChecked();
  set.SerialPower = CkB_power->isChecked();
  set.SerialFactory = CkB_factory->isChecked();
  set.SerialStudy = CkB_Study->isChecked();
  set.SerialBut = Btn_out->text();
}

void TSerialF::markForSaving() {
  // Flags the parameter-list settings group as changed, then copies the values in. storeSettings
  // alone copies them without the flag.
  FHost.session().SettingsChanged |= SettingsGroup::ParamList;
  storeSettings();
}

void TSerialF::showFor(TDeviceClass& device) {
  if (!FSetUp) setUpOnce();
  D7 = &device;
  AppSession& s = FHost.session();
  const bool en = FHost.english();
  setWindowTitle(s.types.displayName(device.typeIndex(), device.sType()) +
                 ZhEn(en, " 当读取数小于合计时，请等待", " When Read numbuer is less than the total, please wait"));
  // The opener has usually loaded the definitions; loading again costs
  // nothing then, and picks up a definition edited since.
  bool reloaded = false;
  // When the database is not connected, `reloaded` stays false and the grid is kept unless the
  // test below refills it.
  if (s.database.ISConnect())
    reloaded = s.database.LoadParamList(device);
  else
    FHost.reportDatabaseProblem(ZhEn(en, "参数数据库 %1 无法使用：%2", "Parameter database %1 cannot be used: %2")
                                    .arg(QDir::toNativeSeparators(s.database.fileName()), s.database.lastError()));
  // Read-all asks over the line of the drive being shown.
  FReadAll.useLine(s.lineOf(device).comm);
  if (s.devices)
    FLease.emplace(s.devicesOf(device), [this](TDeviceClass* d, const LinkAnswer& a) { OnReadResponse(d, a); });
  // Rows of another drive would show this drive's values beside that
  // drive's names: the grid always lists the drive it is shown for.
  if (FList.grid.rowCount() < 3 || FFilledFor != D7 || reloaded) FillParamGrid();
  Timer1->start();
  // exec() runs a nested event loop; timer ticks and answers are handled inside it until the
  // window closes.
  exec();
  Timer1->stop();
  FLease.reset();
  // A size the user gave the window is kept for the next run.
  if (width() != s.settings.SerialWidth || height() != s.settings.SerialHeight)
    markForSaving();
  else
    storeSettings();
}

void TSerialF::FillParamGrid() {
  if (!D7) return;
  FModel->beginReset();
  // The fill rebuilds the rows, so it sits inside a model reset.
  const bool listed = FList.fill(*D7, FHost.english(), boxes());
  FModel->endReset();
  FFilledFor = D7;
  // FFilledFor is recorded whether or not anything was listed. Labels and selection move only when
  // the fill reports rows.
  if (listed) {
    updateLabels();
    setCurrentRow(1);
  }
}

void TSerialF::updateLabels() {
  const bool en = FHost.english();
  Lab_SUM->setText(ZhEn(en, "参数合计：%1", "Parameter total: %1").arg(FList.total));
  CkB_Study->setText(ZhEn(en, "学习参数: %1", "study param: %1").arg(FList.counts.study));
  CkB_power->setText(ZhEn(en, "机型确定: %1", "model dependent: %1").arg(FList.counts.model));
  CkB_factory->setText(ZhEn(en, "出厂校正: %1", "factory corrected: %1").arg(FList.counts.factory));
  updateReadLabel();
}

void TSerialF::updateReadLabel() {
  Lab_Read->setText(ZhEn(FHost.english(), "读取数：%1", "Read number: %1").arg(FList.readCount()));
}

ExportBoxes TSerialF::boxes() const {
  ExportBoxes b;
  b.notAll = CkB_NotAll->isChecked();
  b.study = CkB_Study->isChecked();
  b.factory = CkB_factory->isChecked();
  b.power = CkB_power->isChecked();
  return b;
}

bool TSerialF::readAllActive() const {
  // False while any other window is active, such as a message box or the definition editor on top
  // of this one, so read-all pauses then.
  return isVisible() && isActiveWindow();
}

void TSerialF::Timer1Timer() {
  if (!D7 || !readAllActive()) return;
  // While the user tests by hand in the serial monitor nothing else is
  // asked of the drives.
  if (FHost.pollingPaused()) return;
  AppSession& s = FHost.session();
  if (!s.devices) return;
  // tick returns a block only when it sent a request. That block is echoed to the status bar and
  // the monitor.
  if (const std::optional<ReadBlock> block = FReadAll.tick(*D7, s.settings.MaxLen, s.devicesOf(*D7).nowMs()))
    showReadBlock(*block);
}

void TSerialF::showReadBlock(const ReadBlock& block) {
  AppSession& s = FHost.session();
  const QString text = ReadBlockText(block, QTime::currentTime());
  FHost.setStatusText(6, text);
  // The device's own link is used when a drive is shown; otherwise the session's device list is
  // used, and nothing is echoed if neither exists or it has no monitor handler.
  if (TDevList* link = D7 ? &s.devicesOf(*D7) : s.devices.get(); link && link->OnMonitorLine)
    link->OnMonitorLine(text, QString());
}

void TSerialF::OnReadResponse(TDeviceClass* device, const LinkAnswer& answer) {
  if (!D7 || !device) return;
  AppSession& s = FHost.session();
  // Drives are matched by DevID, not by pointer. Only read answers fill rows.
  if (device->DevID() == D7->DevID() && answer.isRead()) {
    // takeResponse gets the first register and the word count, and returns the grid rows it
    // changed, if any.
    showRows(FList.takeResponse(*D7, answer.reg, static_cast<int>(answer.words.size()), boxes()));
    updateReadLabel();
  }
  // Every answer, another drive's too, may let read-all's next block go.
  if (!readAllActive() || FHost.pollingPaused() || !s.devices) return;
  const TDevList& link = s.devicesOf(*D7);
  if (const auto block = FReadAll.answered(*D7, answer, s.settings.MaxLen, link.FaseSend(), link.nowMs()))
    showReadBlock(*block);
}

void TSerialF::showRows(std::optional<std::pair<int, int>> rows) {
  // An empty optional means no row changed, so nothing is repainted.
  if (rows) FModel->rowsChanged(rows->first, rows->second);
}

void TSerialF::MarkExport(int row) {
  FList.markExport(row, boxes());
  showRows(std::make_pair(row, row));
}

void TSerialF::boxClicked() {
  // The boxes change which rows count, so every data row (grid rows 1 to rowCount - 1) is
  // repainted.
  FList.markAnswered(boxes());
  showRows(std::make_pair(1, FList.grid.rowCount() - 1));
  markForSaving();
}

int TSerialF::currentRow() const {
  const QModelIndex i = Grid->currentIndex();
  // 0 stands for "no current row"; grid rows start at 1.
  return i.isValid() ? i.row() + 1 : 0;
}

void TSerialF::setCurrentRow(int row) {
  // Out-of-range rows are ignored, so setCurrentRow(1) on a grid with only its header does
  // nothing.
  if (row < 1 || row >= FList.grid.rowCount()) return;
  Grid->setCurrentIndex(FModel->index(row - 1, 0));
}

// ---------------------------------------------------------------- exports

bool TSerialF::listEmpty() const {
  // A list whose first data row has no number counts as empty.
  return cell(1, ParamCol::No).isEmpty();
}

QString TSerialF::modeType() {
  const AppSession& s = FHost.session();
  // Empty when no drive is shown or there is no type table. The text file then names no type.
  if (!D7 || !s.types.exists()) return {};
  return s.types.displayName(D7->typeIndex(), D7->sType());
}

QString TSerialF::workbookExtension() const {
  return FVariant != 0 ? QStringLiteral(".xls") : QStringLiteral(".bin");
}

QString TSerialF::askSaveName(const QString& base, const QString& filter) {
  // The file written is the chosen name with the extension appended, not
  // the file the dialog would ask about.
  const QString proposed =
      D7 ? ProposedExportName(base, D7->DevName(), D7->DevID(), QDateTime::currentDateTime(), FHost.english())
         : ProposedExportName(base, QDateTime::currentDateTime());
  return AskSaveName(this, FHost.session().programFolder(), filter, proposed, false);
}

void TSerialF::N1Click() {
  runTextExport([this] { return askSaveName(QStringLiteral("paramet"), QStringLiteral("*.txt")); });
}

void TSerialF::N2Click() {
  runWorkbookExport(
      [this] { return askSaveName(QStringLiteral("parameters"), QLatin1Char('*') + workbookExtension()); });
}

bool TSerialF::exportText(const QString& chosen) {
  // The lambda captures by reference, but runTextExport calls it before returning, so `chosen` is
  // still alive.
  return runTextExport([&chosen] { return chosen; });
}

bool TSerialF::exportWorkbook(const QString& chosen) {
  return runWorkbookExport([&chosen] { return chosen; });
}

bool TSerialF::runTextExport(const std::function<QString()>& chooseName) {
  const bool en = FHost.english();
  // The button repeats the export chosen last, also in the next run.
  Btn_out->setText(N1->text());
  markForSaving();
  if (listEmpty()) {
    tell(ZhEn(en, "没有数据，不能保存！", "NULL can not save！"));
    return false;
  }
  // Each check below stops the export with a message before any file dialog opens.
  const std::vector<MarkedRow> marked = MarkedTextRows(FList.grid);
  // These checks return 0 when every row passes, or else the row number to name.
  if (const int bad = FirstBadNameRow(marked)) {
    tell(en ? QStringLiteral("There is a space before and after the %1 line name or a carriage return and line feed "
                             "character in the middle")
                  .arg(bad)
            : QStringLiteral("%1行的名称前后有空格或中间有回车换行符！").arg(bad));
    return false;
  }
  // Such a record would be lost or misread by the batch reader.
  if (const int bad = FirstUnreadableNameRow(marked)) {
    tell(ZhEn(en, "第 %1 行的名称含有“=”或以“;”“#”开头，文本文件无法保存它！",
              "The name of row %1 contains \"=\" or begins with \";\" or \"#\": the text file cannot keep it")
             .arg(bad));
    return false;
  }
  // A value the record cannot hold would reach the drive as another value.
  const std::vector<MarkedRow> wrong = UnconvertibleRows(marked);
  if (!wrong.empty()) {
    QStringList lines;
    for (const MarkedRow& m : wrong)
      lines << rowLine(FList.grid, m.row, en) + ZhEn(en, "：", ": ") + cell(m.row, ParamCol::Value);
    tell(ZhEn(en,
              "以下行的值不能转换为参数值，未保存：\n%1\n"
              "请按参数的格式（小数位数）修改数值，或取消其导出标记。",
              "The values of these rows cannot be converted into parameter values; nothing was saved:\n%1\n"
              "Correct them in the parameter's format (its decimals) or unmark them.")
             .arg(shortList(lines, en)));
    return false;
  }
  // Records are found by name, without letter case: rows sharing a name
  // must not pass unnoticed.
  const std::vector<ExportRow> rows = ExportRowsOf(marked);
  QStringList shared;
  // Names are compared after case folding, so "Speed" and "SPEED" collide. The marked rows are
  // then matched the same way.
  for (const QString& name : CollidingNames(rows)) shared << name.toCaseFolded();
  if (!shared.isEmpty()) {
    QStringList lines;
    for (const MarkedRow& m : marked)
      if (shared.contains(m.data.name.toCaseFolded())) lines << rowLine(FList.grid, m.row, en);
    if (!ask(ZhEn(en,
                  "以下各行的名称相同（不区分大小写）：\n%1\n"
                  "按名称读取时无法区分这些记录。仍要把每一行都保存为单独的记录吗？",
                  "These rows share a name (letter case aside):\n%1\nA reader that goes by name cannot tell "
                  "their records apart. Save every row as a record of its own anyway?")
                 .arg(shortList(lines, en))))
      return false;
  }
  // The save dialog comes only after every check has passed. A cancel returns an empty name.
  const QString chosen = chooseName();
  if (chosen.isEmpty()) return false;
  // The extension is appended even to a name that already ends in ".txt".
  const QString path = chosen + QStringLiteral(".txt");
  QString error;
  if (!WriteParamTextFile(path, modeType(), QDateTime::currentDateTime(), rows, &error, en)) {
    tell(ZhEn(en, "文件未能保存：%1", "The file was not saved: %1").arg(error));
    return false;
  }
  return true;
}

bool TSerialF::runWorkbookExport(const std::function<QString()>& chooseName) {
  const bool en = FHost.english();
  if (listEmpty()) {
    tell(ZhEn(en, "没有数据，不能保存！", "NULL can not save！"));
    return false;
  }
  // The caption and settings change only after the empty check here.
  Btn_out->setText(N2->text());
  markForSaving();
  const QString chosen = chooseName();
  if (chosen.isEmpty()) return false;
  // A name typed with a workbook's extension is the file's name as typed.
  const QString path = WorkbookExportPath(chosen, workbookExtension());
  const TemplateSheet sheet = TemplateCells(FList.grid, TemplateLayoutOf(FOutTag), modeType());
  // Each progress percentage in the sheet is written in turn to status field 7.
  for (int percent : sheet.progress) FHost.setStatusText(7, QStringLiteral("请等待 %1%").arg(percent));
  QString error;
  // The workbook is built on the style file from the list folder.
  if (!WriteWorkbook(FHost.session().lstPath(QStringLiteral("parametersStyle.bin")), path, sheet.cells, &error, en)) {
    tell(ZhEn(en, "文件未能保存：%1", "The file was not saved: %1").arg(error));
    return false;
  }
  // The rows written, not every listed row: the count must match the file.
  FHost.setStatusText(
      7, QStringLiteral("%1条记录存到 %2").arg(QString::number(sheet.rows), QDir::toNativeSeparators(path)));
  return true;
}

void TSerialF::Btn_outClick() {
  // Any caption other than the text export's runs the workbook export.
  if (Btn_out->text() == N1->text())
    N1Click();
  else
    N2Click();
}

void TSerialF::N3Click() {
  FillParamGrid();
}

void TSerialF::N4Click() {
  const int row = currentRow();
  // No current row: nothing to delete.
  if (row < 1) return;
  FModel->beginReset();
  // Deleting shifts the rows below, so the model is reset rather than told about single rows.
  DeleteGridRow(FList.grid, row);
  FModel->endReset();
  // Keeps the same row number, or the new last row. For example, deleting row 10 of 10 leaves row
  // 9 current.
  setCurrentRow(std::min(row, FList.grid.rowCount() - 1));
  updateReadLabel();
}

void TSerialF::N5Click() {
  FModel->beginReset();
  ClearGridRows(FList.grid);
  FModel->endReset();
  setCurrentRow(1);
  updateReadLabel();
}

void TSerialF::N6Click() {
  const int row = currentRow();
  // Rows without a number are not parameters and have no definition to edit.
  if (!D7 || row < 1 || cell(row, ParamCol::No).isEmpty()) return;
  const std::optional<uint16_t> shown = FList.registerOf(row);
  if (!shown) return;
  uint16_t reg = *shown;
  // `reg` is passed by reference, and the lookups below use the register the editor leaves in it.
  const DefinitionEdit edit = FHost.editDefinition(*D7, reg);
  if (edit == DefinitionEdit::None) return;
  QString error;
  // The grid is updated below according to the edit, whether or not this save succeeded.
  if (!SaveDefinitionEdit(edit, FHost.session().database, *D7, reg, &error))
    tell(ZhEn(FHost.english(), "参数表未能保存，数据库中的定义未改变：%1",
              "The parameter table was not saved; the database keeps its definition: %1")
             .arg(error.isEmpty() ? QStringLiteral("%1 not in the value list").arg(reg) : error));
  if (edit == DefinitionEdit::Changed) {
    const int index = D7->getAddrInd(reg);
    // If the changed register is no longer in the value list, the row keeps its old text.
    if (index != kNotFound) {
      FList.setRow(row, *D7, index, FHost.english(), boxes());
      showRows(std::make_pair(row, row));
    }
    return;
  }
  // A definition added or removed: the list shows the value list as it is.
  FillParamGrid();
  setCurrentRow(std::min(row, FList.grid.rowCount() - 1));
}

void TSerialF::gridDoubleClicked(int row, int column) {
  // Double-clicks on rows without a number are ignored.
  if (cell(row, ParamCol::No).isEmpty()) return;
  if (column == ParamCol::Export) {
    FList.toggleExport(row);
    showRows(std::make_pair(row, row));
  } else if (column == ParamCol::Name) {
    N6Click();
  } else if (column == ParamCol::Value) {
    const QString now = cell(row, ParamCol::Value);
    if (now.isEmpty()) return;
    bool ok = false;
    const QString typed = QInputDialog::getText(this, QStringLiteral("modify parameters"),
                                                QStringLiteral("please enter a number"), QLineEdit::Normal, now, &ok);
    // Only the list changes (for the export): nothing is sent to the drive.
    if (!ok || !IsNumberText(typed)) return;
    FList.grid.setCell(row, ParamCol::Value, typed);
    showRows(std::make_pair(row, row));
    updateReadLabel();
  }
}

void TSerialF::gridContextMenu(const QPoint& pos) {
  const QModelIndex i = Grid->indexAt(pos);
  // There is no menu outside the rows or on rows without a number.
  if (!i.isValid() || cell(i.row() + 1, ParamCol::No).isEmpty()) return;
  // The menu acts on the row it was opened on.
  setCurrentRow(i.row() + 1);
  PopM->popup(Grid->viewport()->mapToGlobal(pos));
}

void TSerialF::columnResized() {
  // Resizes while the window is hidden are not saved.
  if (isVisible()) markForSaving();
}

void TSerialF::tell(const QString& text) {
  // Parented to this window, so the box is modal over it.
  QMessageBox::information(this, windowTitle(), text);
}

bool TSerialF::ask(const QString& text) {
  // No is the default button, so pressing Enter declines.
  return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace kelvara
