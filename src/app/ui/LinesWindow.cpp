/*
 * Builds the two modal dialogs for editing the installation's lines. TLinesF holds a working copy
 * of the lines and shows them in a grid, sorted by number, together with grey rows for numbers
 * that only drives of the device list name. Add and Edit open a TLineFormF over that copy; keep()
 * merges the accepted line, refills the grid and reselects it. Remove erases a line, asking first
 * when drives sit on it. The form passes its raw texts to LineOfFields and stays open on an error,
 * and nothing is written until the caller reads lines() after an accept.
 */
#include "app/ui/LinesWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/BusScan.h"
#include "link/NetAddress.h"
#include "link/PortFactory.h"
#include "link/SerialPort.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

// The order matches the header labels set in the TLinesF constructor; ColCount is both the grid's
// column count and the size of each row's cell list.
enum Column { ColNumber, ColName, ColPort, ColBaud, ColParity, ColStopBits, ColPeriod, ColFast, ColDrives, ColCount };

// A lasting empty list, so drivesOf can hand back a reference for a number the map lacks without
// inserting one into the const map.
const std::vector<LineDrive> kNoDrives;

const std::vector<LineDrive>& drivesOf(const DrivesByLine& drives, int number) {
  const auto it = drives.find(number);
  return it == drives.end() ? kNoDrives : it->second;
}

bool hasLine(const std::vector<LineSettings>& lines, int number) {
  return std::any_of(lines.begin(), lines.end(), [number](const LineSettings& l) { return l.number == number; });
}

// The tooltip of the port box lists the network name forms that the form accepts along with serial
// port names.
QString portTip(bool en) {
  return ZhEn(en,
              "串口名，或网络: tcp://主机[:端口]（Modbus TCP），udp://主机[:端口]（Modbus UDP），"
              "rtu+tcp://主机:端口（RTU 网关）",
              "Port name, or over Ethernet: tcp://HOST[:PORT] (Modbus TCP), udp://HOST[:PORT] (Modbus UDP), "
              "rtu+tcp://HOST:PORT (RTU gateway)");
}

}  // namespace

// ---- the form of one line

TLineFormF::TLineFormF(const std::vector<LineSettings>& lines, const LineSettings* edited, const DrivesByLine& drives,
                       bool english, QWidget* parent, int preferredNumber)
    : QDialog(parent), FLines(lines), FEdited(edited), FDrives(drives), FEnglish(english) {
  const bool en = english;
  setWindowTitle(edited ? ZhEn(en, "修改线路", "Edit Line") : ZhEn(en, "增加线路", "Add Line"));

  CbNumber = new QComboBox(this);
  if (edited) {
    // An edited line offers only its own number and the box is disabled, so the number cannot
    // change.
    CbNumber->addItem(QString::number(edited->number), edited->number);
    CbNumber->setEnabled(false);
  } else {
    // A number no drive names first: a new line should not take on drives
    // unasked. Choosing one that drives name brings them back, and says so.
    int first = 0, firstWithout = 0;
    for (int n = kFirstLine + 1; n <= kMostLines; ++n) {
      if (hasLine(lines, n)) continue;
      CbNumber->addItem(QString::number(n), n);
      if (!first) first = n;
      if (!firstWithout && drivesOf(drives, n).empty()) firstWithout = n;
    }
    const int chosen = !hasLine(lines, preferredNumber) && CbNumber->findData(preferredNumber) >= 0
                           ? preferredNumber
                           : (firstWithout ? firstWithout : first);
    // When no number is free the box is empty and findData gives -1; std::max keeps the index at
    // 0.
    CbNumber->setCurrentIndex(std::max(0, CbNumber->findData(chosen)));
  }
  EdName = new QLineEdit(this);
  CbPort = new QComboBox(this);
  // Pseudo-terminals, network lines and the simulator's SIMn are not listed:
  // the box takes any name typed.
  CbPort->setEditable(true);
  CbPort->setMinimumWidth(220);
  CbPort->setToolTip(portTip(en));
  // An entry of AvailablePorts may carry more after a tab; only the part before the first tab is
  // taken as the port name.
  for (const QString& p : AvailablePorts()) CbPort->addItem(p.section(QLatin1Char('\t'), 0, 0));
  CbPort->addItem(QStringLiteral("tcp://127.0.0.1:502"));
  CbBaud = new QComboBox(this);
  CbBaud->setEditable(true);
  for (int b : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) CbBaud->addItem(QString::number(b));
  CbStopBits = new QComboBox(this);
  CbStopBits->addItems({QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
  CbParity = new QComboBox(this);
  CbParity->addItems({QStringLiteral("NO check"), QStringLiteral("Even parity"), QStringLiteral("Odd parity")});
  EdPeriod = new QLineEdit(this);
  EdPeriod->setMaximumWidth(90);
  EdInterval = new QLineEdit(this);
  EdInterval->setMaximumWidth(90);
  CbFast = new QCheckBox(ZhEn(en, "快速发送，没有间隔", "Fast send, no interval"), this);
  LabAdvice = new QLabel(this);
  LabAdvice->setWordWrap(true);
  LabDrives = new QLabel(this);
  LabDrives->setWordWrap(true);
  LabError = new QLabel(this);
  LabError->setWordWrap(true);
  LabError->setStyleSheet(QStringLiteral("color: #b00000;"));
  for (QLabel* l : {LabAdvice, LabDrives, LabError}) l->setMinimumWidth(420);

  auto* form = new QGridLayout;
  form->setHorizontalSpacing(8);
  int row = 0;
  const auto put = [&](const QString& label, QWidget* field) {
    form->addWidget(new QLabel(label, this), row, 0);
    form->addWidget(field, row++, 1);
  };
  put(ZhEn(en, "线路:", "Line"), CbNumber);
  put(ZhEn(en, "名称:", "Name"), EdName);
  put(ZhEn(en, "串口:", "Serial port"), CbPort);
  put(ZhEn(en, "波特率:", "Baud rate"), CbBaud);
  put(ZhEn(en, "停止位:", "stop bit"), CbStopBits);
  put(ZhEn(en, "校验:", "check"), CbParity);
  put(ZhEn(en, "发送周期(ms):", "Send period (ms)"), EdPeriod);
  put(ZhEn(en, "串口读取间隔(ms):", "Read interval (ms)"), EdInterval);
  form->addWidget(CbFast, row++, 1);
  form->setColumnStretch(1, 1);

  BtnOk = new QPushButton(ZhEn(en, "确定", "OK"), this);
  BtnCancel = new QPushButton(ZhEn(en, "取消", "Cancel"), this);
  BtnOk->setDefault(true);
  BtnCancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(LabAdvice);
  layout->addWidget(LabDrives);
  layout->addWidget(LabError);
  layout->addLayout(buttons);

  // When adding, a default LineSettings fills the fields, except the port, which is left empty.
  LineSettings shown;
  if (edited) shown = *edited;
  const LineFields f = FieldsOfLine(shown);
  EdName->setText(f.name);
  CbPort->setEditText(edited ? f.port : QString());
  CbBaud->setEditText(f.baud);
  CbStopBits->setCurrentText(f.stopBits);
  CbParity->setCurrentText(f.parity);
  EdPeriod->setText(f.periodMs);
  EdInterval->setText(f.readIntervalMs);
  CbFast->setChecked(f.fastSend);

  connect(BtnOk, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(CbPort, &QComboBox::editTextChanged, this, [this] { portChanged(); });
  connect(CbBaud, &QComboBox::editTextChanged, this, [this] { updateAdvice(); });
  connect(CbParity, &QComboBox::currentIndexChanged, this, [this] { updateAdvice(); });
  connect(EdPeriod, &QLineEdit::textChanged, this, [this] { updateAdvice(); });
  connect(CbNumber, &QComboBox::currentIndexChanged, this, [this] { numberChanged(); });
  // Run once here so that the enabled state of the serial boxes, the advice and the drives label
  // match the first fields before the form shows.
  portChanged();
  numberChanged();
  // The error label shows only after a failed OK.
  LabError->hide();
}

// Reads the raw texts without parsing them; the number comes from the item data, not from the
// shown text.
LineFields TLineFormF::fields() const {
  LineFields f;
  f.number = CbNumber->currentData().toInt();
  f.name = EdName->text();
  f.port = CbPort->currentText();
  f.baud = CbBaud->currentText();
  f.parity = CbParity->currentText();
  f.stopBits = CbStopBits->currentText();
  f.periodMs = EdPeriod->text();
  f.readIntervalMs = EdInterval->text();
  f.fastSend = CbFast->isChecked();
  return f;
}

void TLineFormF::OkClick() {
  QString error;
  // FLine is filled only when the checks pass; FLines and FEdited let those checks compare the new
  // line against the others.
  if (!LineOfFields(fields(), FLines, FEdited, FLine, &error, FEnglish)) {
    LabError->setText(error);
    LabError->show();
    relayout();
    return;
  }
  accept();
}

void TLineFormF::portChanged() {
  // Baud rate, stop bits and parity mean nothing on a socket.
  const bool serial = !IsNetPortName(CbPort->currentText());
  // A network port disables baud rate, stop bits and parity, but their texts stay as they are and
  // are still passed on in fields().
  for (QComboBox* box : {CbBaud, CbStopBits, CbParity}) box->setEnabled(serial);
  updateAdvice();
}

void TLineFormF::numberChanged() {
  // An edited line keeps its number, so there is never a drives message for it.
  const QString text = FEdited ? QString()
                               : DrivesComeBackText(CbNumber->currentData().toInt(),
                                                    drivesOf(FDrives, CbNumber->currentData().toInt()), FEnglish);
  LabDrives->setText(text);
  LabDrives->setVisible(!text.isEmpty());
  relayout();
}

void TLineFormF::updateAdvice() {
  LinePortSettings p;
  p.COM = CbPort->currentText().trimmed();
  const QString baud = CbBaud->currentText().trimmed();
  // A baud text longer than nine characters counts as 0, the same as text that toInt cannot read.
  p.BandRate = baud.size() <= 9 ? baud.toInt() : 0;
  p.Parity = CbParity->currentText();
  // An empty or unreadable period also gives 0, and PeriodAdvice decides what to say about it.
  p.TimeMs = EdPeriod->text().trimmed().toInt();
  const QString advice = PeriodAdvice(p, FEnglish);
  LabAdvice->setText(advice);
  LabAdvice->setVisible(!advice.isEmpty());
  relayout();
}

void TLineFormF::relayout() {
  // A longer text grows the form now, not after it was drawn clipped once.
  if (layout()) layout()->activate();
}

// ---- the dialog

TLinesF::TLinesF(std::vector<LineSettings> lines, DrivesByLine drivesByLine, bool english, QWidget* parent)
    : QDialog(parent), FLines(std::move(lines)), FDrives(std::move(drivesByLine)), FEnglish(english) {
  const bool en = english;
  setWindowTitle(ZhEn(en, "线路", "Lines"));
  // Sorted on entry so that the grid and lines() keep number order from the start.
  std::sort(FLines.begin(), FLines.end(),
            [](const LineSettings& a, const LineSettings& b) { return a.number < b.number; });

  Grid = new QTableWidget(0, ColCount, this);
  Grid->setHorizontalHeaderLabels({ZhEn(en, "线路", "Line"), ZhEn(en, "名称", "Name"), ZhEn(en, "端口", "Port"),
                                   ZhEn(en, "波特率", "Baud rate"), ZhEn(en, "校验", "Parity"),
                                   ZhEn(en, "停止位", "Stop bits"), ZhEn(en, "周期(ms)", "Period (ms)"),
                                   ZhEn(en, "快速发送", "Fast send"), ZhEn(en, "变频器", "Drives")});
  Grid->verticalHeader()->hide();
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells are never edited in place; every change goes through the form.
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The name takes what room there is; the others fit their contents.
  Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The first call sets every column; this one then overrides the name column alone.
  Grid->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
  Grid->setMinimumSize(760, 260);

  LabHint = new QLabel(ZhEn(en,
                            "灰色的行：设备列表中有变频器在这条线路上，但本装置没有这条线路；它们不会被轮询。"
                            "选中它再按“增加”，即可为它们建立线路。按“确定”后线路才会保存并生效。",
                            "Grey rows: drives of the device list are on a line this installation does not have; "
                            "they are not polled. Select one and press Add to give them their line again. The "
                            "lines are kept and take effect when you press OK."),
                       this);
  LabHint->setWordWrap(true);

  BtnAdd = new QPushButton(ZhEn(en, "增加", "Add"), this);
  BtnEdit = new QPushButton(ZhEn(en, "修改", "Edit"), this);
  BtnRemove = new QPushButton(ZhEn(en, "删除", "Remove"), this);
  BtnOk = new QPushButton(ZhEn(en, "确定", "OK"), this);
  BtnCancel = new QPushButton(ZhEn(en, "取消", "Cancel"), this);
  auto* row = new QHBoxLayout;
  for (QPushButton* b : {BtnAdd, BtnEdit, BtnRemove}) row->addWidget(b);
  row->addStretch(1);
  for (QPushButton* b : {BtnOk, BtnCancel}) row->addWidget(b);
  for (QPushButton* b : {BtnAdd, BtnEdit, BtnRemove, BtnOk, BtnCancel}) b->setAutoDefault(false);

  connect(BtnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(BtnEdit, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(BtnRemove, &QPushButton::clicked, this, [this] { RemoveClick(); });
  connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Grid, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
  // A double click on a grey row does nothing, because such a row has no LineSettings to edit.
  connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] {
    if (selectedLine()) EditClick();
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid, 1);
  layout->addWidget(LabHint);
  layout->addLayout(row);
  fillGrid();
  // If there is no line kFirstLine, selectNumber clears the selection.
  selectNumber(kFirstLine);
}

void TLinesF::fillGrid() {
  const bool en = FEnglish;
  // The lines, and the numbers only drives name, in number order.
  std::vector<int> numbers;
  for (const LineSettings& l : FLines) numbers.push_back(l.number);
  for (const auto& [n, drives] : FDrives)
    if (!drives.empty() && !hasLine(FLines, n)) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());

  // Setting the count to 0 first drops every old item before the grid is sized anew.
  Grid->setRowCount(0);
  Grid->setRowCount(static_cast<int>(numbers.size()));
  bool orphans = false;
  for (int r = 0; r < static_cast<int>(numbers.size()); ++r) {
    const int n = numbers[static_cast<size_t>(r)];
    const auto it = std::find_if(FLines.begin(), FLines.end(), [n](const LineSettings& l) { return l.number == n; });
    // A grey row leaves name, baud, parity, stop bits, period and fast send empty; only the
    // number, the drive count and the port note are filled.
    QStringList cells(ColCount);
    cells[ColNumber] = QString::number(n);
    cells[ColDrives] = QString::number(drivesOf(FDrives, n).size());
    if (it != FLines.end()) {
      const LineSettings& l = *it;
      const bool net = IsNetPortName(l.COM);
      const QString none = QStringLiteral("—");
      cells[ColName] = l.Name;
      cells[ColPort] = l.COM;
      cells[ColBaud] = net ? none : QString::number(l.BandRate);
      cells[ColParity] = net ? none : ParityWords(ParityFromText(l.Parity), en);
      cells[ColStopBits] = net ? none : StopBitsText(StopBitsFromText(l.StopBits));
      cells[ColPeriod] = QString::number(l.TimeMs);
      cells[ColFast] = l.FaseSend ? ZhEn(en, "是", "Yes") : ZhEn(en, "否", "No");
    } else {
      orphans = true;
      cells[ColPort] = ZhEn(en, "（没有这条线路）", "(no such line)");
    }
    for (int c = 0; c < ColCount; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Every cell carries the line number, so any selected item tells selectedNumber the row's
      // line.
      item->setData(Qt::UserRole, n);
      if (it == FLines.end()) item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
      Grid->setItem(r, c, item);
    }
  }
  LabHint->setVisible(orphans);
  // FreeLineNumber returns 0 when no number is free; the tooltip gives that case as 16 lines.
  BtnAdd->setEnabled(FreeLineNumber(FLines) != 0);
  BtnAdd->setToolTip(BtnAdd->isEnabled() ? QString() : ZhEn(en, "已有 16 条线路", "There are 16 lines already"));
  // Rebuilding the rows may change the selection, so the button states are worked out again.
  selectionChanged();
}

int TLinesF::selectedNumber() const {
  const QList<QTableWidgetItem*> items = Grid->selectedItems();
  // With single row selection, the first selected item names the row.
  return items.isEmpty() ? 0 : items.first()->data(Qt::UserRole).toInt();
}

void TLinesF::selectNumber(int number) {
  for (int r = 0; r < Grid->rowCount(); ++r)
    if (Grid->item(r, ColNumber)->data(Qt::UserRole).toInt() == number) {
      Grid->selectRow(r);
      return;
    }
  Grid->clearSelection();
}

// Returns null for a grey row or no selection. The pointer goes into FLines, so it no longer holds
// once keep or Remove changes the vector.
const LineSettings* TLinesF::selectedLine() const {
  const int n = selectedNumber();
  const auto it = std::find_if(FLines.begin(), FLines.end(), [n](const LineSettings& l) { return l.number == n; });
  return it == FLines.end() ? nullptr : &*it;
}

void TLinesF::selectionChanged() {
  const LineSettings* line = selectedLine();
  BtnEdit->setEnabled(line != nullptr);
  // Line kFirstLine can be edited but never removed.
  BtnRemove->setEnabled(line != nullptr && line->number != kFirstLine);
  BtnRemove->setToolTip(
      line && line->number == kFirstLine ? ZhEn(FEnglish, "线路 1 不能删除", "Line 1 cannot be removed") : QString());
}

// Replaces the line with the same number, or appends it, then sorts, refills and reselects it.
void TLinesF::keep(const LineSettings& line) {
  const auto it =
      std::find_if(FLines.begin(), FLines.end(), [&](const LineSettings& l) { return l.number == line.number; });
  if (it != FLines.end())
    *it = line;
  else
    FLines.push_back(line);
  std::sort(FLines.begin(), FLines.end(),
            [](const LineSettings& a, const LineSettings& b) { return a.number < b.number; });
  fillGrid();
  selectNumber(line.number);
}

void TLinesF::AddClick() {
  if (FreeLineNumber(FLines) == 0) return;
  // A grey row selected: its number is the one its drives wait for.
  TLineFormF form(FLines, nullptr, FDrives, FEnglish, this, selectedLine() ? 0 : selectedNumber());
  if (form.exec() != QDialog::Accepted) return;
  keep(form.line());
}

void TLinesF::EditClick() {
  const LineSettings* line = selectedLine();
  if (!line) return;
  // The form keeps references to FLines and to this line; neither changes while it runs modally.
  TLineFormF form(FLines, line, FDrives, FEnglish, this);
  if (form.exec() != QDialog::Accepted) return;
  keep(form.line());
}

void TLinesF::RemoveClick() {
  const LineSettings* line = selectedLine();
  if (!line || line->number == kFirstLine) return;
  const int n = line->number;
  const std::vector<LineDrive>& drives = drivesOf(FDrives, n);
  // Asks only when drives are on the line, with No as the default; any answer but Yes keeps the
  // line.
  if (!drives.empty() && QMessageBox::question(this, windowTitle(), RemoveLineQuestion(*line, drives, FEnglish),
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // n was copied first because line points into the vector that is being erased.
  FLines.erase(std::remove_if(FLines.begin(), FLines.end(), [n](const LineSettings& l) { return l.number == n; }),
               FLines.end());
  fillGrid();
  selectNumber(n);  // its grey row when drives remain on it
}

}  // namespace kelvara
