#include "app/ui/ScanBus.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/DeviceManagement.h"
#include "app/ui/MainWindow.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/Texts.h"
#include "link/ui/SerialMonitorPanel.h"

namespace kelvara {

namespace {

enum Column { ColStation, ColBaud, ColParity, ColType, ColAnswered, ColStatus, ColumnCount };

}  // namespace

TScanBusF::TScanBusF(TMainF& main, QWidget* parent) : QDialog(parent), FMain(main) {
  const bool en = main.english();
  setWindowTitle(ZhEn(en, "扫描总线", "Scan bus"));
  QFont face = font();
  face.setFamily(main.font().family());
  setFont(face);

  auto* line = new QGroupBox(ZhEn(en, "扫描范围", "What to scan"), this);
  auto* form = new QGridLayout(line);
  EdFrom = new QSpinBox(line);
  EdTo = new QSpinBox(line);
  for (QSpinBox* s : {EdFrom, EdTo}) s->setRange(kFirstStation, kLastStation);
  EdFrom->setValue(kFirstStation);
  EdTo->setValue(kLastStation);
  CbBaud = new QComboBox(line);
  CbBaud->addItem(ZhEn(en, "自动", "auto"), 0);
  for (int b : ScanBaudRates()) CbBaud->addItem(QString::number(b), b);
  CbParity = new QComboBox(line);
  CbParity->addItem(ZhEn(en, "自动", "auto"), -1);
  CbParity->addItem(ZhEn(en, "无校验", "none"), static_cast<int>(Parity::None));
  CbParity->addItem(ZhEn(en, "偶校验", "even"), static_cast<int>(Parity::Even));
  CbParity->addItem(ZhEn(en, "奇校验", "odd"), static_cast<int>(Parity::Odd));
  form->addWidget(new QLabel(ZhEn(en, "Modbus站号从:", "Stations from"), line), 0, 0);
  form->addWidget(EdFrom, 0, 1);
  form->addWidget(new QLabel(ZhEn(en, "到:", "to"), line), 0, 2);
  form->addWidget(EdTo, 0, 3);
  form->addWidget(new QLabel(ZhEn(en, "波特率:", "Baud rate"), line), 1, 0);
  form->addWidget(CbBaud, 1, 1);
  form->addWidget(new QLabel(ZhEn(en, "校验:", "Parity"), line), 1, 2);
  form->addWidget(CbParity, 1, 3);
  form->setColumnStretch(4, 1);

  Progress = new QProgressBar(this);
  Progress->setRange(0, 1);
  Progress->setValue(0);
  LabProgress = new QLabel(ZhEn(en, "只读取，不写入任何设备；扫描时暂停轮询。",
                                "Only reads go out, nothing is written; polling pauses while scanning."),
                           this);
  LabProgress->setWordWrap(true);

  Grid = new QTableWidget(0, ColumnCount, this);
  Grid->setHorizontalHeaderLabels({ZhEn(en, "站号", "Station"), ZhEn(en, "波特率", "Baud"), ZhEn(en, "校验", "Parity"),
                                   ZhEn(en, "建议类型", "Proposed type"),
                                   ZhEn(en, "应答的寄存器", "Answered registers"), ZhEn(en, "状态", "Status")});
  Grid->verticalHeader()->hide();
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int c = 0; c < ColumnCount; ++c)
    Grid->horizontalHeader()->setSectionResizeMode(
        c, c == ColAnswered ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  Grid->setMinimumSize(760, 220);
  Grid->setWordWrap(false);

  BtnStart = new QPushButton(ZhEn(en, "开始扫描", "Start scan"), this);
  BtnStop = new QPushButton(ZhEn(en, "停止", "Stop"), this);
  BtnAdd = new QPushButton(ZhEn(en, "添加选中的设备", "Add the checked drives"), this);
  BtnClose = new QPushButton(ZhEn(en, "关闭", "Close"), this);
  auto* row = new QHBoxLayout;
  for (QPushButton* b : {BtnStart, BtnStop, BtnAdd, BtnClose}) {
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  connect(BtnStart, &QPushButton::clicked, this, [this] { StartClick(); });
  connect(BtnStop, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(BtnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(BtnClose, &QPushButton::clicked, this, [this] { reject(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(line);
  layout->addWidget(Progress);
  layout->addWidget(LabProgress);
  layout->addWidget(Grid, 1);
  layout->addLayout(row);

  ask = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  setRunning(false);
}

TScanBusF::~TScanBusF() {
  // The line is given back while the link is still there.
  FScan.reset();
}

void TScanBusF::showModal() {
  exec();
}

ScanOptions TScanBusF::options() const {
  ScanOptions o;
  o.from = EdFrom->value();
  o.to = EdTo->value();
  const int baud = CbBaud->currentData().toInt();
  const int parity = CbParity->currentData().toInt();
  const std::vector<int> bauds = baud > 0 ? std::vector<int>{baud} : ScanBaudRates();
  const std::vector<Parity> parities = parity >= 0 ? std::vector<Parity>{static_cast<Parity>(parity)}
                                                   : std::vector<Parity>{Parity::None, Parity::Even, Parity::Odd};
  o.settings = ScanOrder(bauds, parities);
  o.stopAtFirstFound = baud == 0 || parity < 0;
  return o;
}

void TScanBusF::setRunning(bool on) {
  BtnStart->setEnabled(!on);
  BtnStop->setEnabled(on);
  BtnAdd->setEnabled(!on && Grid->rowCount() > 0);
  for (QWidget* w : std::initializer_list<QWidget*>{EdFrom, EdTo, CbBaud, CbParity}) w->setEnabled(!on);
}

void TScanBusF::StartClick() {
  if (scanning()) return;
  AppSession& s = FMain.session();
  if (!s.devices || !s.requests) return;
  const bool en = FMain.english();
  FScan = std::make_unique<BusScan>(s.comm, *s.devices, s.requestEngine(), TypeProfiles(s.settingsFile(), s.types));
  FScan->onProgress = [this](const ScanProgress& p) { onProgress(p); };
  FScan->onFound = [this](const FoundStation& f) { onFound(f); };
  FScan->onFinished = [this](ScanEnd end, const QString& error) { onFinished(end, error); };
  QString error;
  if (!FScan->start(options(), &error)) {
    QMessageBox::information(this, windowTitle(), ZhEn(en, "无法开始扫描：", "Cannot start the scan: ") + error);
    FScan.reset();
    return;
  }
  FFound.clear();
  Grid->setRowCount(0);
  Progress->setRange(0, 1);
  Progress->setValue(0);
  FMain.setStatusText(6, ZhEn(en, "轮询已暂停（扫描总线）", "Polling paused (bus scan)"));
  setRunning(true);
}

void TScanBusF::StopClick() {
  if (FScan) FScan->stop();
}

void TScanBusF::reject() {
  // Closing the window stops a scan; the line is given back at once.
  StopClick();
  QDialog::reject();
}

void TScanBusF::onProgress(const ScanProgress& p) {
  const bool en = FMain.english();
  const int total = p.settingCount * p.stationsTotal;
  Progress->setRange(0, std::max(1, total));
  Progress->setValue(p.settingIndex * p.stationsTotal + p.stationsDone);
  QString text = ZhEn(en, "设置 %1（%2/%3）", "Setting %1 (%2 of %3)")
                     .arg(ScanSettingText(p.setting))
                     .arg(p.settingIndex + 1)
                     .arg(p.settingCount);
  text += p.station > 0 ? ZhEn(en, "，站号 %1", ", station %1").arg(p.station)
                        : ZhEn(en, "，识别找到的设备", ", telling the found stations apart");
  text += ZhEn(en, "，已找到 %1", ", found so far: %1").arg(p.found);
  LabProgress->setText(text);
}

void TScanBusF::onFound(const FoundStation& f) {
  const bool en = FMain.english();
  FFound.push_back(f);
  const int r = Grid->rowCount();
  Grid->insertRow(r);
  const QString parity = f.setting.parity == Parity::None   ? ZhEn(en, "无校验", "none")
                         : f.setting.parity == Parity::Even ? ZhEn(en, "偶校验", "even")
                                                            : ZhEn(en, "奇校验", "odd");
  // The reads it answered; all of them, refusals too, when it answered none.
  const QString answered = f.answeredText(true);
  const QStringList cells{QString::number(f.station),
                          QString::number(f.setting.baud),
                          parity,
                          f.known() ? f.displayName : ZhEn(en, "未知", "unknown"),
                          answered.isEmpty() ? f.answeredText() : answered,
                          QString()};
  for (int c = 0; c < ColumnCount; ++c) Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
  Grid->item(r, ColAnswered)->setToolTip(f.answeredText());
  Grid->resizeRowToContents(r);
  // A drive of a known type is checked; an unknown device is the user's call.
  const bool listed = StationInList(*FMain.session().devices, f.station);
  Grid->item(r, ColStation)->setCheckState(f.known() && !listed ? Qt::Checked : Qt::Unchecked);
  if (listed)
    markRow(r, ZhEn(en, "已在设备列表中", "already in the device list"), false);
  else
    markRow(r, QString(), true);
}

void TScanBusF::markRow(int row, const QString& status, bool addable) {
  Grid->item(row, ColStatus)->setText(status);
  QTableWidgetItem* station = Grid->item(row, ColStation);
  Qt::ItemFlags flags = station->flags() | Qt::ItemIsUserCheckable;
  if (!addable) {
    flags &= ~Qt::ItemIsEnabled;
    station->setCheckState(Qt::Unchecked);
  }
  station->setFlags(flags);
}

void TScanBusF::onFinished(ScanEnd end, const QString& error) {
  const bool en = FMain.english();
  FMain.setStatusText(6, QString());
  setRunning(false);
  Progress->setValue(Progress->maximum());
  QString text = ZhEn(en, "扫描结束：找到 %1 个站。", "Scan finished: %1 stations found.").arg(FFound.size());
  if (end == ScanEnd::Stopped)
    text = ZhEn(en, "扫描已停止：找到 %1 个站。", "Scan stopped: %1 stations found.").arg(FFound.size());
  if (end == ScanEnd::PortFailed) text = ZhEn(en, "扫描中断：", "Scan broken off: ") + error;
  LabProgress->setText(text);
  // The engine told the scan from inside its own callback: it goes once that
  // has returned.
  QTimer::singleShot(0, this, [this] {
    if (!scanning()) FScan.reset();
  });
  if (end == ScanEnd::Finished) offerSetting();
}

void TScanBusF::offerSetting() {
  if (FFound.empty()) return;
  AppSession& s = FMain.session();
  const ScanSetting found = FFound.front().setting;
  if (found.baud <= 0) return;
  if (found.baud == s.comm.serialSettings.baudRate && found.parity == s.comm.serialSettings.parity) return;
  const bool en = FMain.english();
  if (!ask(ZhEn(en, "找到的设备使用 %1。把串口设为 %1 吗？", "The drives found answer at %1. Set the port to %1?")
               .arg(ScanSettingText(found))))
    return;
  s.settings.BandRate = found.baud;
  s.settings.Parity = ParityText(found.parity);
  s.SettingsChanged |= SettingsGroup::Serial;
  // The same port, reopened at the new setting; one that will not open is
  // made again and reported as at start.
  s.applySerialSettings();
  if (!s.comm.port() || !s.comm.port()->open(s.comm.serialSettings)) FMain.ConncetSerial();
  // The serial monitor shows the setting the port has now, and opens it
  // with that one next time.
  FMain.Pa_Debug->ComboBox2->setEditText(QString::number(found.baud));
  FMain.Pa_Debug->ComboBox4->setCurrentText(s.settings.Parity);
}

void TScanBusF::AddClick() {
  if (scanning()) return;
  AppSession& s = FMain.session();
  const bool en = FMain.english();
  std::vector<FoundStation> chosen;
  std::vector<int> rows;
  for (int r = 0; r < Grid->rowCount() && r < static_cast<int>(FFound.size()); ++r)
    if (Grid->item(r, ColStation)->checkState() == Qt::Checked) {
      chosen.push_back(FFound[static_cast<size_t>(r)]);
      rows.push_back(r);
    }
  if (chosen.empty()) return;
  if (!ask(ZhEn(en, "把选中的 %1 个设备添加到设备列表，并立即轮询？",
                "Add the %1 checked drives to the device list and poll them at once?")
               .arg(chosen.size())))
    return;
  const AddOutcome out = AddFoundDrives(chosen, *s.devices, s.comm, s.settingsFile(), s.types, true);
  for (TDeviceClass* d : out.added) FMain.placeAnimation(*d);
  if (!out.added.empty()) FMain.RebuildDeviceTree();
  for (size_t i = 0; i < chosen.size(); ++i) {
    const int station = chosen[i].station;
    const bool added = std::any_of(out.added.begin(), out.added.end(),
                                   [station](const TDeviceClass* d) { return d->DevID() == station; });
    const bool listed = std::find(out.skipped.begin(), out.skipped.end(), station) != out.skipped.end();
    if (added)
      markRow(rows[i], ZhEn(en, "已添加", "added"), false);
    else if (listed)
      markRow(rows[i], ZhEn(en, "已在设备列表中", "already in the device list"), false);
    else
      markRow(rows[i], ZhEn(en, "未添加", "not added"), true);
  }
  if (!out.errors.isEmpty()) QMessageBox::information(this, windowTitle(), out.errors.join(QLatin1Char('\n')));
  BtnAdd->setEnabled(false);
}

}  // namespace kelvara
