/*
 * Runs the bus scan dialog. The user picks a line, a port, a station range and a baud/parity
 * choice; StartClick makes that port the line's through usePort and starts a BusScan on the line's
 * link. The scan's callbacks onProgress, onFound and onFinished then fill the progress bar, the
 * result grid and FFound. FFound and the grid rows stay index-aligned, and AddClick relies on that
 * when it passes the checked stations to AddFoundDrives and marks each row's outcome. The
 * file-wide gScanLine holds the scanned line's number from a successful start until onFinished or
 * destruction, and BusScanRunning reads it.
 */
#include "app/ui/ScanBus.h"

#include <QCheckBox>
#include <QColor>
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
#include "desktop/ui/DesktopLabels.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/NetAddress.h"
#include "link/PortFactory.h"
#include "link/Texts.h"
#include "link/ui/SerialMonitorPanel.h"

namespace kelvara {

namespace {

// Set only by StartClick after start succeeds; cleared by onFinished, and by the destructor while
// a scan still runs.
int gScanLine = 0;  // the line a scan has now (one scan at a time); 0: none

}  // namespace

// A line number of 0 never matches, because 0 means no scan holds a line.
bool BusScanRunning(int line) {
  return gScanLine != 0 && gScanLine == line;
}

// Returns true when the session has no device list or the write succeeds. On failure it warns over
// parent and returns false, and the message tells the user the write is tried again at close.
bool SaveDeviceListNow(TMainF& main, QWidget* parent) {
  TDevList* devices = main.session().devices.get();
  if (!devices) return true;
  devices->setSaveData(true);
  QString why;
  if (devices->saveDeviceFile(&why)) return true;
  QMessageBox::warning(parent, main.session().caption,
                       ZhEn(main.english(), "设备列表文件未能写入，关闭程序时将再试：\n",
                            "The device list file was not written; it is tried again at close:\n") +
                           why);
  return false;
}

namespace {

// Column order of the result grid; onFound builds its cells in this order and ColumnCount sizes
// the table.
enum Column { ColStation, ColBaud, ColParity, ColType, ColResponse, ColAnswered, ColStatus, ColumnCount };

}  // namespace

// Builds the form, table and buttons and connects them. Then it fills the line box, shows the
// chosen line's port, clears results and leaves the controls idle. The line box must be filled
// before scanLine() is used for the port text.
TScanBusF::TScanBusF(TMainF& main, QWidget* parent) : QDialog(parent), FMain(main) {
  const bool en = main.english();
  setWindowTitle(ZhEn(en, "扫描总线", "Scan bus"));
  QFont face = font();
  face.setFamily(main.font().family());
  setFont(face);

  auto* line = new QGroupBox(ZhEn(en, "扫描范围", "What to scan"), this);
  auto* form = new QGridLayout(line);
  LabLine = new QLabel(ZhEn(en, "线路:", "Line"), line);
  CbLine = new QComboBox(line);
  CbLine->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CbLine->setToolTip(ZhEn(en, "要扫描的线路：只暂停这条线路的轮询，找到的设备加到这条线路上",
                          "The line to scan: only its polling pauses, and the drives found are added to it"));
  CbPort = new QComboBox(line);
  CbPort->setEditable(true);
  CbPort->setMinimumWidth(175);  // room for tcp://HOST:PORT
  CbPort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CbPort->setToolTip(
      ZhEn(en, "要扫描的端口：串口，或 tcp://主机:端口", "The port to scan: a serial port, or tcp://HOST:PORT"));
  EdFrom = new QSpinBox(line);
  EdTo = new QSpinBox(line);
  // Both spin boxes share the station range, so From and To start at its two ends.
  for (QSpinBox* s : {EdFrom, EdTo}) s->setRange(kFirstStation, kLastStation);
  EdFrom->setValue(kFirstStation);
  EdTo->setValue(kLastStation);
  CbBaud = new QComboBox(line);
  // Item data 0 means automatic baud, and options() then tries every ScanBaudRates() entry; any
  // positive data fixes one rate.
  CbBaud->addItem(ZhEn(en, "自动", "auto"), 0);
  for (int b : ScanBaudRates()) CbBaud->addItem(QString::number(b), b);
  CbParity = new QComboBox(line);
  // Item data -1 marks automatic parity; the other items carry the Parity enum cast to int, which
  // options() casts back.
  CbParity->addItem(ZhEn(en, "自动", "auto"), -1);
  for (Parity p : {Parity::None, Parity::Even, Parity::Odd}) CbParity->addItem(ParityWords(p, en), static_cast<int>(p));
  CheckAll = new QCheckBox(ZhEn(en, "尝试全部设置（不在第一个有应答的设置处停止）",
                                "Try every setting (do not stop at the first that answers)"),
                           line);
  EdAllowance = new QSpinBox(line);
  EdAllowance->setRange(0, 5000);
  // Starts at 15 ms; onFinished may raise it to the scan's suggested turnaround when answers came
  // late.
  EdAllowance->setValue(15);
  EdAllowance->setSuffix(QStringLiteral(" ms"));
  EdAllowance->setToolTip(ZhEn(en, "设备收到请求后多久内应答；应答迟到时加大",
                               "How long a drive may take before it answers; widen it when answers come late"));
  form->addWidget(LabLine, 0, 0);
  form->addWidget(CbLine, 0, 1, 1, 4);
  form->addWidget(new QLabel(ZhEn(en, "端口:", "Port"), line), 1, 0);
  form->addWidget(CbPort, 1, 1, 1, 3);
  form->addWidget(new QLabel(ZhEn(en, "Modbus站号从:", "Stations from"), line), 2, 0);
  form->addWidget(EdFrom, 2, 1);
  form->addWidget(new QLabel(ZhEn(en, "到:", "to"), line), 2, 2);
  form->addWidget(EdTo, 2, 3);
  form->addWidget(new QLabel(ZhEn(en, "波特率:", "Baud rate"), line), 3, 0);
  form->addWidget(CbBaud, 3, 1);
  form->addWidget(new QLabel(ZhEn(en, "校验:", "Parity"), line), 3, 2);
  form->addWidget(CbParity, 3, 3);
  form->addWidget(new QLabel(ZhEn(en, "应答允许时间:", "Answer allowance"), line), 4, 0);
  form->addWidget(EdAllowance, 4, 1);
  form->addWidget(CheckAll, 5, 0, 1, 5);
  form->setColumnStretch(4, 1);

  Progress = new QProgressBar(this);
  // A 0..1 range at value 0 shows an empty bar until the first progress report sets the real
  // total.
  Progress->setRange(0, 1);
  Progress->setValue(0);
  LabProgress = new QLabel(this);
  LabProgress->setWordWrap(true);

  Grid = new QTableWidget(0, ColumnCount, this);
  Grid->setHorizontalHeaderLabels({ZhEn(en, "站号", "Station"), ZhEn(en, "波特率", "Baud"), ZhEn(en, "校验", "Parity"),
                                   ZhEn(en, "建议类型", "Proposed type"), ZhEn(en, "应答时间", "Response"),
                                   ZhEn(en, "应答的寄存器", "Answered registers"), ZhEn(en, "状态", "Status")});
  Grid->verticalHeader()->hide();
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Only the answered-registers column stretches; the others size to their contents.
  for (int c = 0; c < ColumnCount; ++c)
    Grid->horizontalHeader()->setSectionResizeMode(
        c, c == ColAnswered ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  Grid->setMinimumSize(860, 220);
  Grid->setWordWrap(false);

  BtnStart = new QPushButton(ZhEn(en, "开始扫描", "Start scan"), this);
  BtnStop = new QPushButton(ZhEn(en, "停止", "Stop"), this);
  BtnAdd = new QPushButton(ZhEn(en, "添加选中的设备", "Add the checked drives"), this);
  BtnEmpty = new QPushButton(ZhEn(en, "从空设备列表开始…", "Start from an empty installation…"), this);
  BtnEmpty->setToolTip(ZhEn(en, "删除设备列表中的全部设备（如演示设备）及桌面标签",
                            "Deletes every drive of the device list (such as the demo drives) and the desktop labels"));
  BtnClose = new QPushButton(ZhEn(en, "关闭", "Close"), this);
  auto* row = new QHBoxLayout;
  for (QPushButton* b : {BtnStart, BtnStop, BtnAdd, BtnEmpty, BtnClose}) {
    // No button is auto-default, so Enter in the editable port box presses neither Start nor
    // Close.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  connect(BtnStart, &QPushButton::clicked, this, [this] { StartClick(); });
  connect(BtnStop, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(BtnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(BtnEmpty, &QPushButton::clicked, this, [this] { EmptyClick(); });
  // Close goes through the overridden reject(), which stops a running scan first.
  connect(BtnClose, &QPushButton::clicked, this, [this] { reject(); });
  // editTextChanged fires on every keystroke in the port box, and each one clears the results
  // unless a scan runs.
  connect(CbPort, &QComboBox::editTextChanged, this, [this] { portChanged(); });
  connect(CbLine, &QComboBox::currentIndexChanged, this, [this] { lineChanged(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(line);
  layout->addWidget(Progress);
  layout->addWidget(LabProgress);
  layout->addWidget(Grid, 1);
  layout->addLayout(row);

  // The default ask shows a Yes/No box over this window. It is a public member so that it can be
  // replaced.
  ask = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  fillLines();
  CbPort->setEditText(scanLine().comm.serialSettings.portName);
  clearResults();
  setRunning(false);
}

TScanBusF::~TScanBusF() {
  // The line is given back while the link is still there.
  if (scanning()) gScanLine = 0;
  FScan.reset();
}

// Refills the line box from the session's lines with its signals blocked, so lineChanged does not
// run. It keeps the line number chosen before if that number still exists, else it picks the first
// entry. The label and box are hidden when there is only one line.
void TScanBusF::fillLines() {
  const QSignalBlocker quiet(CbLine);
  // With an empty box there is no current data, so the number to keep is kFirstLine.
  const int was = CbLine->count() > 0 ? CbLine->currentData().toInt() : kFirstLine;
  CbLine->clear();
  for (const LineSettings& l : FMain.session().lineSettings()) CbLine->addItem(LineLabel(l, FMain.english()), l.number);
  const int entry = CbLine->findData(was);
  CbLine->setCurrentIndex(entry >= 0 ? entry : 0);
  // One line: nothing to choose, the window looks as it always did.
  const bool several = CbLine->count() > 1;
  LabLine->setVisible(several);
  CbLine->setVisible(several);
}

// Looks up the line by the box's current data. When the box is empty or the number is no longer in
// the session, it uses the session's first line, so the session must hold at least one line.
SessionLine& TScanBusF::scanLine() const {
  AppSession& s = FMain.session();
  SessionLine* line = CbLine->count() > 0 ? s.line(CbLine->currentData().toInt()) : nullptr;
  return line ? *line : *s.lines.front();
}

// Ignored during a scan. The port text is set with signals blocked so that portChanged does not
// run; the clear and control update follow here once.
void TScanBusF::lineChanged() {
  if (scanning()) return;
  // The line's own port; results of another line would be added to this one.
  const QSignalBlocker quiet(CbPort);
  CbPort->setEditText(scanLine().comm.serialSettings.portName);
  clearResults();
  setRunning(false);
}

// prepareToShow runs before exec, so each opening starts from the current lines and port.
void TScanBusF::showModal() {
  prepareToShow();
  exec();
}

void TScanBusF::prepareToShow() {
  // Each opening starts afresh, at the port the line uses now.
  if (!scanning()) {
    fillLines();
    const QSignalBlocker quiet(CbPort);
    CbPort->setEditText(scanLine().comm.serialSettings.portName);
    clearResults();
  }
  // The port list is filled once per window; later openings keep the same entries.
  if (!FPortsFilled) {
    // The serial monitor's choices, the port in use kept as the text.
    FPortsFilled = true;
    const QSignalBlocker quiet(CbPort);
    // Adding the first item to an editable combo box makes it current and replaces the edit text,
    // so the text is saved and put back.
    const QString chosen = CbPort->currentText();
    // Each available port entry is cut at its first tab, and only the part before it is kept as
    // the port name.
    for (const QString& l : AvailablePorts()) CbPort->addItem(l.section(QLatin1Char('\t'), 0, 0));
    CbPort->addItem(QStringLiteral("tcp://127.0.0.1:502"));
    CbPort->setEditText(chosen);
  }
  setRunning(false);
}

// Empties FFound and the grid together, which keeps them aligned, and resets the bar and the hint
// text. Button states are left alone, so callers follow with setRunning.
void TScanBusF::clearResults() {
  FFound.clear();
  Grid->setRowCount(0);
  Progress->setRange(0, 1);
  Progress->setValue(0);
  LabProgress->setText(ZhEn(FMain.english(), "只读取，不写入任何设备；扫描时暂停轮询。",
                            "Only reads go out, nothing is written; polling pauses while scanning."));
}

void TScanBusF::portChanged() {
  if (scanning()) return;
  // Results of another port would be added to this one's drives.
  clearResults();
  setRunning(false);
}

// Builds ScanOptions from the controls. For example, auto baud with parity Even and CheckAll off
// gives ScanOrder of all ScanBaudRates() with Even only, and stopAtFirstFound is true. A fixed
// baud with fixed parity gives a single setting with stopAtFirstFound false.
ScanOptions TScanBusF::options() const {
  ScanOptions o;
  o.from = EdFrom->value();
  o.to = EdTo->value();
  o.turnaroundMs = EdAllowance->value();
  // A port name that IsNetPortName accepts skips the baud and parity boxes entirely.
  if (IsNetPortName(CbPort->currentText().trimmed())) {
    // Baud rate and parity are the gateway's: one pass as connected.
    o.settings = {ScanSetting{0, Parity::None}};
    // A single setting leaves nothing to stop early.
    o.stopAtFirstFound = false;
    return o;
  }
  const int baud = CbBaud->currentData().toInt();
  const int parity = CbParity->currentData().toInt();
  const std::vector<int> bauds = baud > 0 ? std::vector<int>{baud} : ScanBaudRates();
  const std::vector<Parity> parities = parity >= 0 ? std::vector<Parity>{static_cast<Parity>(parity)}
                                                   : std::vector<Parity>{Parity::None, Parity::Even, Parity::Odd};
  o.settings = ScanOrder(bauds, parities);
  // Stopping at the first answering setting applies only when baud or parity is automatic and the
  // user did not ask for every setting.
  o.stopAtFirstFound = (baud == 0 || parity < 0) && !CheckAll->isChecked();
  return o;
}

// Add needs grid rows and no scan. Empty needs at least one drive anywhere in the installation.
// Baud, parity and the every-setting box stay off for a network port, because options() ignores
// them there.
void TScanBusF::setRunning(bool on) {
  const bool network = IsNetPortName(CbPort->currentText().trimmed());
  BtnStart->setEnabled(!on);
  BtnStop->setEnabled(on);
  BtnAdd->setEnabled(!on && Grid->rowCount() > 0);
  BtnEmpty->setEnabled(!on && !FMain.session().allDevices().empty());
  for (QWidget* w : std::initializer_list<QWidget*>{CbLine, CbPort, EdFrom, EdTo, EdAllowance}) w->setEnabled(!on);
  for (QWidget* w : std::initializer_list<QWidget*>{CbBaud, CbParity, CheckAll}) w->setEnabled(!on && !network);
}

// Copies every line's settings, applies change to the entry whose number matches line, and applies
// the whole set through FMain.applyLines, returning its result. If no entry matches, the settings
// are applied unchanged.
bool TScanBusF::changeFurtherLine(SessionLine& line, const std::function<void(LineSettings&)>& change) {
  std::vector<LineSettings> after = FMain.session().lineSettings();
  for (LineSettings& l : after)
    if (l.number == line.number()) change(l);
  // Written and applied as the lines dialog does it: the port opens again.
  return FMain.applyLines(after);
}

// Returns true at once when the port is already the line's and usable; otherwise it switches the
// line to that port. A network address is parsed first, so a malformed one is refused with the
// parser's message. On the first line, a network port that fails to open is not reported here, and
// true is returned.
bool TScanBusF::usePort(const QString& port) {
  AppSession& s = FMain.session();
  SessionLine& line = scanLine();
  CommLayer& comm = line.comm;
  // A network port passes this check without being open; a serial one must be open.
  if (port == comm.serialSettings.portName && comm.port() && (comm.isPortOpen() || IsNetPortName(port))) return true;
  NetAddress address;
  QString why;
  if (IsNetPortName(port) && !ParseNetAddress(port, address, &why)) {
    QMessageBox::warning(this, windowTitle(), why);
    return false;
  }
  // On a further line, a same-named port is reopened with FMain.openLine. A different one is
  // written into the line's settings, and it counts as opened only when the port then reports open
  // or is a network port.
  if (&line != s.lines.front().get()) {
    // A further line: the same port opened again, or another one kept in
    // its section of the settings file.
    const bool opened = port == comm.serialSettings.portName
                            ? FMain.openLine(line)
                            : changeFurtherLine(line, [&port](LineSettings& l) { l.COM = port; }) &&
                                  (comm.isPortOpen() || IsNetPortName(port));
    if (!opened && !IsNetPortName(port)) {
      QMessageBox::information(this, windowTitle(),
                               ZhEn(FMain.english(), "端口 %1 打不开：", "The port %1 does not open: ").arg(port) +
                                   (comm.port() ? comm.port()->errorString() : QString()));
      return false;
    }
    // True only when the line's port name now equals the asked-for port.
    return port == comm.serialSettings.portName;
  }
  // As the serial monitor opens a port: it becomes the program's, at the
  // setting it has, and is kept for the next start.
  s.settings.COM = port;
  // Flags the serial group so that a later writeChangedSettings writes it.
  s.SettingsChanged |= SettingsGroup::Serial;
  // A monitor not made yet takes the port from the settings when it is.
  if (TSerialMonitorPanel* monitor = FMain.builtSerialMonitor()) monitor->ComboBox1->setEditText(port);
  const bool opened = FMain.ConncetSerial();
  // For a network port a failed open is not treated as an error here.
  if (!opened && !IsNetPortName(port)) {
    QMessageBox::information(this, windowTitle(),
                             ZhEn(FMain.english(), "端口 %1 打不开：", "The port %1 does not open: ").arg(port) +
                                 (s.comm.port() ? s.comm.port()->errorString() : QString()));
    return false;
  }
  return true;
}

// The steps run in a fixed order: the port is switched, then the profiles and BusScan are built,
// and the callbacks are set before start. gScanLine and the status text are set only after start
// succeeds, so a refused start leaves no line marked. A line without devices or requests is
// ignored without a message.
void TScanBusF::StartClick() {
  if (scanning()) return;
  AppSession& s = FMain.session();
  SessionLine& line = scanLine();
  if (!line.devices || !line.requests) return;
  const bool en = FMain.english();
  if (!usePort(CbPort->currentText().trimmed())) return;
  // Profiles are rebuilt for each scan and kept in FProfiles, which onFound also passes to
  // ListedAsOther.
  FProfiles = TypeProfiles(s.settingsFile(), s.types, &s.database);
  FScan = std::make_unique<BusScan>(line.comm, *line.devices, *line.requests, FProfiles);
  FScan->onProgress = [this](const ScanProgress& p) { onProgress(p); };
  FScan->onFound = [this](const FoundStation& f) { onFound(f); };
  FScan->onFinished = [this](ScanEnd end, const QString& error) { onFinished(end, error); };
  QString error;
  // On failure FScan is dropped, so scanning() is false again.
  if (!FScan->start(options(), &error)) {
    QMessageBox::information(this, windowTitle(), ZhEn(en, "无法开始扫描：", "Cannot start the scan: ") + error);
    FScan.reset();
    return;
  }
  // Cleared only after a successful start, so a refused start keeps the previous results.
  clearResults();
  gScanLine = line.number();
  // Status slot 6 carries the pause notice, and onFinished clears it. The line number is named
  // only when the box offers several lines.
  FMain.setStatusText(
      6, CbLine->count() > 1
             ? ZhEn(en, "线路 %1 轮询已暂停（扫描总线）", "Line %1: polling paused (bus scan)").arg(line.number())
             : ZhEn(en, "轮询已暂停（扫描总线）", "Polling paused (bus scan)"));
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

// The bar counts stations over all settings: its value is settingIndex × stationsTotal +
// stationsDone. For example, 6 settings of 100 stations give a range of 600, and at setting index
// 2 with 10 stations done the bar shows 210.
void TScanBusF::onProgress(const ScanProgress& p) {
  const bool en = FMain.english();
  const int total = p.settingCount * p.stationsTotal;
  // max(1, total) keeps the range non-empty when no setting or station is reported.
  Progress->setRange(0, std::max(1, total));
  Progress->setValue(p.settingIndex * p.stationsTotal + p.stationsDone);
  // A setting without a positive baud is the network pass, so the text names the port instead of a
  // setting.
  QString text = p.setting.baud <= 0 ? ZhEn(en, "端口 %1", "Port %1").arg(CbPort->currentText().trimmed())
                                     : ZhEn(en, "设置 %1（%2/%3）", "Setting %1 (%2 of %3)")
                                           .arg(ScanSettingText(p.setting, en))
                                           .arg(p.settingIndex + 1)
                                           .arg(p.settingCount);
  if (p.repeat > 0)
    text += ZhEn(en, "，有迟到的应答，重扫，每站等 %1 ms", ", again after late answers, waiting %1 ms for each")
                .arg(p.turnaroundMs);
  // A station of 0 or less means station reads are over and the found stations are being
  // identified.
  text += p.station > 0 ? ZhEn(en, "，站号 %1", ", station %1").arg(p.station)
                        : ZhEn(en, "，识别找到的设备", ", telling the found stations apart");
  text += ZhEn(en, "，已找到 %1", ", found so far: %1").arg(p.found);
  LabProgress->setText(text);
}

// Appends to FFound and to the grid at the same index. The station is pre-checked only for a known
// type that is not yet listed on the scanned line. The status then says one of three things: the
// list holds another type at that station, the station is already listed, or the row is addable.
// Only the last leaves the row enabled.
void TScanBusF::onFound(const FoundStation& f) {
  const bool en = FMain.english();
  FFound.push_back(f);
  const int r = Grid->rowCount();
  Grid->insertRow(r);
  const bool network = f.setting.baud <= 0;
  // The reads it answered; all of them, refusals too, when it answered none.
  const QString answered = f.answeredText(true);
  const QStringList cells{QString::number(f.station),
                          network ? QStringLiteral("-") : QString::number(f.setting.baud),
                          network ? QStringLiteral("-") : ParityWords(f.setting.parity, en),
                          f.known() ? f.displayName : ZhEn(en, "未知", "unknown"),
                          QStringLiteral("%1 ms").arg(f.responseMs),
                          answered.isEmpty() ? f.answeredText() : answered,
                          QString()};
  // The table takes ownership of each item.
  for (int c = 0; c < ColumnCount; ++c) Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
  // The tooltip always holds the full answeredText(), whatever the cell shows.
  Grid->item(r, ColAnswered)->setToolTip(f.answeredText());
  Grid->resizeRowToContents(r);
  // A drive of a known type is checked; an unknown device is the user's
  // call. Listed means listed on the line scanned.
  TDevList& devices = *scanLine().devices;
  const bool listed = StationInList(devices, f.station);
  // markRow may clear this check again when the row is not addable.
  Grid->item(r, ColStation)->setCheckState(f.known() && !listed ? Qt::Checked : Qt::Unchecked);
  const QString other = ListedAsOther(f, devices, FProfiles);
  if (!other.isEmpty()) {
    // The list's drive at that station is something else: say so loudly.
    markRow(
        r,
        f.known()
            ? ZhEn(en, "设备列表中为 %1，应答却像 %2", "listed as %1, answers as %2").arg(other, f.typeName)
            : ZhEn(en, "设备列表中为 %1，应答不像任何已知类型", "listed as %1, answers as no known type").arg(other),
        false);
    // Dark red marks the mismatch between the list and the answer.
    Grid->item(r, ColStatus)->setForeground(QColor(0xB0, 0, 0));
  } else if (listed) {
    markRow(r, ZhEn(en, "已在设备列表中", "already in the device list"), false);
  } else {
    markRow(r, f.known() ? f.identificationText() : f.doubtText(en), true);
  }
}

// Sets the status text and tooltip and makes the station cell checkable. A row that is not addable
// is disabled and unchecked, so AddClick never picks it.
void TScanBusF::markRow(int row, const QString& status, bool addable) {
  Grid->item(row, ColStatus)->setText(status);
  Grid->item(row, ColStatus)->setToolTip(status);
  QTableWidgetItem* station = Grid->item(row, ColStation);
  Qt::ItemFlags flags = station->flags() | Qt::ItemIsUserCheckable;
  if (!addable) {
    flags &= ~Qt::ItemIsEnabled;
    station->setCheckState(Qt::Unchecked);
  }
  station->setFlags(flags);
}

// Releases the line first (gScanLine, status slot 6, controls) and fills the bar, then builds the
// summary. PortFailed replaces the text with the error; Finished may add how many settings were
// never tried. Late answers add a note and raise the allowance without ever lowering it. Only a
// Finished scan goes on to offerSetting.
void TScanBusF::onFinished(ScanEnd end, const QString& error) {
  const bool en = FMain.english();
  gScanLine = 0;
  FMain.setStatusText(6, QString());
  setRunning(false);
  Progress->setValue(Progress->maximum());
  QString text = ZhEn(en, "扫描结束：找到 %1 个站。", "Scan finished: %1 stations found.").arg(FFound.size());
  if (end == ScanEnd::Stopped)
    text = ZhEn(en, "扫描已停止：找到 %1 个站。", "Scan stopped: %1 stations found.").arg(FFound.size());
  if (end == ScanEnd::PortFailed) text = ZhEn(en, "扫描中断：", "Scan broken off: ") + error;
  if (end == ScanEnd::Finished)
    if (const int untried = FScan ? FScan->settingsNotTried() : 0; untried > 0)
      text += ZhEn(en, "在第一个有应答的设置处停止，另有 %1 个设置未尝试（勾选“尝试全部设置”可全部扫描）。",
                   " It stopped at the first setting that answered; %1 settings were not tried (tick \"Try every "
                   "setting\" to scan them all).")
                  .arg(untried);
  if (FScan) {
    const QString late = ScanLateText(FScan->late(), en, false);
    if (!late.isEmpty()) text += (en ? QStringLiteral(" ") : QString()) + late;
    // For example, an allowance of 15 ms with a suggestion of 40 ms becomes 40, while a suggestion
    // of 10 ms keeps 15.
    if (FScan->late().any())
      EdAllowance->setValue(std::max(EdAllowance->value(), FScan->late().suggestedTurnaroundMs()));
  }
  LabProgress->setText(text);
  // The engine told the scan from inside its own callback: it goes once that
  // has returned.
  QTimer::singleShot(0, this, [this] {
    // Checked again when the timer fires, since a new scan may have started by then and must keep
    // its object.
    if (!scanning()) FScan.reset();
  });
  if (end == ScanEnd::Finished) offerSetting();
}

// Proposes the first found station's setting for the scanned line. This happens only for a serial
// scan whose baud or parity differs from the line's, and only if the user agrees. A further line
// goes through changeFurtherLine. The first line changes the session settings, reopens the port,
// updates a built serial monitor and writes the settings file at once.
void TScanBusF::offerSetting() {
  if (FFound.empty()) return;
  AppSession& s = FMain.session();
  SessionLine& line = scanLine();
  const ScanSetting found = FFound.front().setting;
  // No positive baud means a network scan, with no serial setting to offer.
  if (found.baud <= 0) return;
  if (found.baud == line.comm.serialSettings.baudRate && found.parity == line.comm.serialSettings.parity) return;
  const bool en = FMain.english();
  if (!ask(ZhEn(en, "找到的设备使用 %1。把串口设为 %1 吗？", "The drives found answer at %1. Set the port to %1?")
               .arg(ScanSettingText(found, en))))
    return;
  if (&line != s.lines.front().get()) {
    // The line's section of the settings file, written at once as the
    // lines dialog writes it; its port opens again at the new setting.
    changeFurtherLine(line, [&found](LineSettings& l) {
      l.BandRate = found.baud;
      l.Parity = ParityText(found.parity);
    });
    return;
  }
  s.settings.BandRate = found.baud;
  s.settings.Parity = ParityText(found.parity);
  s.SettingsChanged |= SettingsGroup::Serial;
  // The same port, reopened at the new setting; one that will not open is
  // made again and reported as at start.
  s.applySerialSettings();
  if (!s.comm.port() || !s.comm.port()->open(s.comm.serialSettings)) FMain.ConncetSerial();
  // The serial monitor shows the setting the port has now, and opens it
  // with that one next time.
  if (TSerialMonitorPanel* monitor = FMain.builtSerialMonitor()) {
    monitor->ComboBox2->setEditText(QString::number(found.baud));
    monitor->ComboBox4->setCurrentText(s.settings.Parity);
  }
  // kelvara-cli on this port takes the installation's setting: written now.
  QString why;
  if (!s.writeChangedSettings({}, &why))
    QMessageBox::warning(this, windowTitle(),
                         ZhEn(en, "设置文件未能写入，关闭程序时将再试：\n",
                              "The settings file was not written; it is "
                              "tried again at close:\n") +
                             why);
}

// Collects the checked rows by index, relying on Grid and FFound sharing indices; the loop stops
// at the shorter of the two. After confirmation, AddFoundDrives adds them to the scanned line. The
// tree is rebuilt and the list file written only when something was added. Each chosen row is then
// marked added, already listed, or not added, and only the last stays checkable for another try.
void TScanBusF::AddClick() {
  if (scanning()) return;
  AppSession& s = FMain.session();
  SessionLine& line = scanLine();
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
  const AddOutcome out =
      AddFoundDrives(chosen, *line.devices, line.comm, s.settingsFile(), s.types, line.present, line.number());
  // Numbered as the device list file will keep them, line after line.
  for (TDeviceClass* d : NumberByPosition(s.allDevices())) FMain.placeAnimation(*d);
  for (TDeviceClass* d : out.added) FMain.placeAnimation(*d);
  if (!out.added.empty()) {
    FMain.RebuildDeviceTree();
    SaveDeviceListNow(FMain, this);
  }
  for (size_t i = 0; i < chosen.size(); ++i) {
    const int station = chosen[i].station;
    // A row counts as added when any new drive has its station as DevID.
    const bool added = std::any_of(out.added.begin(), out.added.end(),
                                   [station](const TDeviceClass* d) { return d->DevID() == station; });
    // Stations found in out.skipped are marked as already listed.
    const bool listed = std::find(out.skipped.begin(), out.skipped.end(), station) != out.skipped.end();
    if (added)
      markRow(rows[i], ZhEn(en, "已添加", "added"), false);
    else if (listed)
      markRow(rows[i], ZhEn(en, "已在设备列表中", "already in the device list"), false);
    else
      markRow(rows[i], ZhEn(en, "未添加", "not added"), true);
  }
  // The technician sees the new drives at once, a few panels a turn
  // however many were found.
  FMain.openPanelsLater(out.added);
  if (!out.errors.isEmpty()) QMessageBox::information(this, windowTitle(), out.errors.join(QLatin1Char('\n')));
  BtnAdd->setEnabled(false);
  setRunning(false);
}

// Refused during a scan, with no drives, or while the tool windows are open. After a confirmation
// that lists every drive and the label count, each drive is removed, all labels are removed, the
// tree is rebuilt and both files are written. The found stations are then replayed through
// onFound, so rows that were listed become addable.
void TScanBusF::EmptyClick() {
  if (scanning()) return;
  AppSession& s = FMain.session();
  const bool en = FMain.english();
  // The installation: every drive of every line.
  const std::vector<TDeviceClass*> drives = s.allDevices();
  if (drives.empty()) return;
  if (FMain.toolWindowsOpen()) {
    QMessageBox::information(this, windowTitle(),
                             ZhEn(en, "请先关闭参数列表、操作键盘和示波器窗口，再修改设备",
                                  "Close the Parameter List, Operate Keyboard and Oscilloscope windows before changing "
                                  "devices"));
    return;
  }
  QStringList names;
  for (const TDeviceClass* d : drives)
    names << (s.severalLines()
                  ? ZhEn(en, "%1（线路 %2，站号 %3）", "%1 (line %2, station %3)").arg(d->DevName()).arg(d->line())
                  : QStringLiteral("%1 (%2)").arg(d->DevName()))
                 .arg(d->DevID());
  const size_t labels = FMain.Labels->statics.size() + FMain.Labels->dynamics.size();
  if (!ask(ZhEn(en, "删除设备列表中的全部 %1 个设备（%2）及 %3 个桌面标签，从空设备列表开始？\n立即生效并写入文件。",
                "Delete all %1 drives of the device list (%2) and the %3 desktop labels, and start from an empty "
                "installation?\nThis takes effect at once and is written to the files.")
               .arg(drives.size())
               .arg(names.join(QStringLiteral(", ")))
               .arg(labels)))
    return;
  // For each drive, the panel and the main window's references go first; then DeleteFromLine
  // removes it from the line it belongs to.
  for (TDeviceClass* d : drives) {
    FMain.RemoveDevicePanel(d);
    FMain.forgetDevice(d);
    DeleteFromLine(s, s.lineOf(*d), d);
  }
  while (!FMain.Labels->statics.empty()) FMain.Labels->removeLabel(FMain.Labels->statics.back());
  while (!FMain.Labels->dynamics.empty()) FMain.Labels->removeLabel(FMain.Labels->dynamics.back());
  FMain.RebuildDeviceTree();
  SaveDeviceListNow(FMain, this);
  QString why;
  if (!FMain.Labels->SaveLabels(s.lstPath(QStringLiteral("DisplayLab.dll")), &why))
    QMessageBox::warning(this, windowTitle(),
                         ZhEn(en, "桌面标签文件未能写入：\n", "The desktop label file was not written:\n") + why);
  // Stations found are no longer in the list: they may be added.
  const std::vector<FoundStation> found = FFound;
  Grid->setRowCount(0);
  FFound.clear();
  for (const FoundStation& f : found) onFound(f);
  setRunning(false);
}

}  // namespace kelvara
