#include "link/ui/SerialMonitorPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>

#include "app/AppSession.h"
#include "app/LineEdits.h"
#include "desktop/ui/DragMover.h"
#include "device/DeviceClass.h"
#include "link/FrameWords.h"
#include "link/HexText.h"
#include "link/ManualSend.h"
#include "link/NetAddress.h"
#include "link/PortFactory.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// The port keys the panel edits for `line`: line 1's are the window's
// settings ([Device]), a further line's its own.
LinePortSettings& portOf(AppSession& session, SessionLine& line) {
  if (&line == session.lines.front().get()) return session.settings;
  return line.settings;
}

}  // namespace

TSerialMonitorPanel::TSerialMonitorPanel(AppSession& session, bool english, QWidget* parent)
    : QFrame(parent), FSession(session), FEnglish(english) {
  const bool en = english;
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  resize(640, 400);
  QFont small = font();
  small.setPointSize(10);
  setFont(small);

  // The line chooser row starts hidden. syncLines shows it only when more than one line is
  // present.
  LineRow = new QWidget(this);
  auto* lineRow = new QHBoxLayout(LineRow);
  lineRow->setContentsMargins(0, 0, 0, 0);
  lineRow->addWidget(new QLabel(ZhEn(en, "线路:", "Line"), LineRow));
  ComboLine = new QComboBox(LineRow);
  ComboLine->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  ComboLine->setToolTip(ZhEn(en, "串口监视显示的线路：端口、收发数据、计数和手动发送都属于这条线路",
                             "The line the monitor shows: its port, its traffic, its counter and the hand-typed send"));
  lineRow->addWidget(ComboLine);
  lineRow->addStretch(1);
  LineRow->hide();

  ComboBox1 = new QComboBox(this);
  ComboBox1->setEditable(true);
  ComboBox1->setMinimumWidth(175);  // room for tcp://HOST:PORT
  ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Any name may be typed beside the listed ports: a pseudo-terminal, or a
  // line over Ethernet.
  ComboBox1->setToolTip(
      ZhEn(en,
           "串口名，或网络: tcp://主机[:端口]（Modbus TCP），udp://主机[:端口]（Modbus UDP），"
           "rtu+tcp://主机:端口（RTU 网关）",
           "Port name, or over Ethernet: tcp://HOST[:PORT] (Modbus TCP), udp://HOST[:PORT] (Modbus UDP), "
           "rtu+tcp://HOST:PORT (RTU gateway)"));
  ComboBox2 = new QComboBox(this);
  ComboBox2->setEditable(true);
  // These rates are suggestions only: the box is editable, and openClose checks whatever is typed.
  for (int b : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) ComboBox2->addItem(QString::number(b));
  ComboBox3 = new QComboBox(this);
  ComboBox3->addItems({QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
  ComboBox4 = new QComboBox(this);
  ComboBox4->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  ComboBox4->addItems({QStringLiteral("NO check"), QStringLiteral("Even parity"), QStringLiteral("Odd parity")});
  ButOpen = new QPushButton(ZhEn(en, "打开", "On"), this);
  ButOpen->setToolTip(QStringLiteral("Serial port start or stop"));
  Lamp = new QLabel(QStringLiteral("●"), this);
  ButClose = new QPushButton(QStringLiteral("X"), this);
  ButClose->setFixedWidth(28);

  CheckSend = new QCheckBox(ZhEn(en, "显示串口发送数据", "Display sent data"), this);
  CheckReceive =
      new QCheckBox(ZhEn(en, "显示串口接收数据。  串口读取间隔(ms)", "Display receive data Overtime(ms)"), this);
  EdInterval = new QLineEdit(this);
  EdInterval->setFixedWidth(60);
  CheckFast = new QCheckBox(ZhEn(en, "快速发送，没有间隔。设置超时间隔(ms)", "send not interval Set time(ms)"), this);
  EdSendMs = new QLineEdit(this);
  EdSendMs->setFixedWidth(60);
  ButSave = new QPushButton(ZhEn(en, "设置", "Save"), this);
  ButSave->setToolTip(QStringLiteral("Save modified serial port parameters"));
  LaReceive = new QLabel(ZhEn(en, "接收:", "Receive"), this);
  LaCount = new QLabel(QStringLiteral("0"), this);
  LaCount->setMinimumWidth(50);
  ButZero = new QPushButton(ZhEn(en, "清零", "Zero"), this);
  ButZero->setToolTip(QStringLiteral("Counter reset"));
  ButClear = new QPushButton(ZhEn(en, "清空", "Clear"), this);
  ButClear->setToolTip(QStringLiteral("Clear the text box below"));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // the words below each frame wrap
  // Monospaced, so that the words beside the hex stand in a column.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSize(small.pointSize());
  Memo1->setFont(fixed);
  ComboWords = new QComboBox(this);
  ComboWords->addItems({ZhEn(en, "说明：不显示", "Words: off"), ZhEn(en, "说明：在右侧", "Words: beside"),
                        ZhEn(en, "说明：在下一行", "Words: below")});
  ComboWords->setToolTip(ZhEn(en, "每一帧说的是什么：哪台变频器、问了什么、出了什么问题",
                              "What each frame says: which drive, what was asked, what went wrong"));
  // Frames start with their words on the line below. showAgain switches wrapping when this choice
  // changes.
  ComboWords->setCurrentIndex(static_cast<int>(WordsShown::Below));
  CheckDec = new QCheckBox(ZhEn(en, "十进制", "Send Dec"), this);
  CheckCrc = new QCheckBox(ZhEn(en, "CRC校验", "CRC check"), this);
  CheckCrc->setChecked(true);
  EdSend = new QLineEdit(this);
  EdSend->setToolTip(ZhEn(en,
                          "要发送的帧（十六进制）：串口和 RTU 网关上是整个 RTU 帧，CRC 可由程序添加；"
                          "经 Modbus TCP 或 UDP 时只输入站号和 PDU（站号 功能码 数据…），报文头由程序添加",
                          "The frame to send, in hex: on a serial line or through an RTU gateway the whole RTU frame "
                          "(the program can add the CRC); over Modbus TCP or UDP the station and the PDU only "
                          "(station function data…): the program adds the header"));
  ButSend = new QPushButton(ZhEn(en, "发送", "Send"), this);
  ButSend->setToolTip(QStringLiteral("Sending data to serial port"));
  QFont buttons = font();
  buttons.setPointSize(11);
  // With auto-default off, pressing Enter in a field does not click one of these buttons.
  for (QPushButton* b : {ButOpen, ButSave, ButZero, ButClear, ButSend, ButClose}) {
    b->setFont(buttons);
    b->setAutoDefault(false);
  }

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 6, 6, 6);
  auto* row0 = new QHBoxLayout;
  row0->addWidget(new QLabel(ZhEn(en, "串口:", "Serial port"), this));
  row0->addWidget(ComboBox1);
  row0->addWidget(new QLabel(ZhEn(en, "波特率:", "Baud rate"), this));
  row0->addWidget(ComboBox2);
  row0->addWidget(new QLabel(ZhEn(en, "停止位:", "stop bit"), this));
  row0->addWidget(ComboBox3);
  row0->addWidget(new QLabel(ZhEn(en, "校验:", "check"), this));
  row0->addWidget(ComboBox4);
  row0->addWidget(ButOpen);
  row0->addWidget(Lamp);
  row0->addStretch(1);
  row0->addWidget(ButClose);
  grid->addWidget(LineRow, 0, 0);
  grid->addLayout(row0, 1, 0);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(CheckSend);
  row1->addWidget(CheckReceive);
  row1->addWidget(EdInterval);
  row1->addStretch(1);
  row1->addWidget(ComboWords);
  grid->addLayout(row1, 2, 0);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(CheckFast);
  row2->addWidget(EdSendMs);
  row2->addWidget(ButSave);
  row2->addStretch(1);
  row2->addWidget(LaReceive);
  row2->addWidget(LaCount);
  row2->addWidget(ButZero);
  row2->addWidget(ButClear);
  grid->addLayout(row2, 3, 0);
  grid->addWidget(Memo1, 4, 0);
  auto* row4 = new QHBoxLayout;
  row4->addWidget(CheckDec);
  row4->addWidget(CheckCrc);
  row4->addWidget(EdSend, 1);
  row4->addWidget(ButSend);
  grid->addLayout(row4, 5, 0);

  // The boxes and the log are filled before the signals are connected, so loading them triggers no
  // handler.
  loadPortBoxes();
  CheckFast->setChecked(session.settings.FaseSend);
  showPortState(false);
  syncLines();
  resize(std::max(sizeHint().width(), 640), 400);

  // `activated` fires only when the user picks an entry. The programmatic selections in syncLines
  // and chooseLine therefore never call chooseLine again.
  connect(ComboLine, &QComboBox::activated, this, [this](int i) { chooseLine(ComboLine->itemData(i).toInt()); });
  connect(ButOpen, &QPushButton::clicked, this, [this] { openClose(); });
  connect(ButSave, &QPushButton::clicked, this, [this] { save(); });
  connect(ButZero, &QPushButton::clicked, this, [this] { zero(); });
  connect(ButClear, &QPushButton::clicked, this, [this] {
    FLines.clear();
    Memo1->clear();
  });
  connect(ComboWords, &QComboBox::currentIndexChanged, this, [this] { showAgain(); });
  connect(ButClose, &QPushButton::clicked, this, [this] { closePanel(); });
  connect(ButSend, &QPushButton::clicked, this, [this] { send(); });
  connect(EdSend, &QLineEdit::textEdited, this, [this](const QString& t) { sendTextEdited(t); });
  // Filtered for a mouse press, which fills the port list when it is first opened; see
  // eventFilter.
  ComboBox1->installEventFilter(this);
  // Baud rate, stop bits and parity mean nothing on a socket.
  connect(ComboBox1, &QComboBox::editTextChanged, this, [this](const QString& name) {
    const bool serial = !IsNetPortName(name);
    for (QComboBox* box : {ComboBox2, ComboBox3, ComboBox4}) box->setEnabled(serial);
  });
  ComboBox4->installEventFilter(this);
  // A double-click on this label writes the diagnostic lines into the log.
  LaReceive->installEventFilter(this);
  // Dragging moves the panel and records its place in the Layout settings group.
  new DragMover(this, {this}, [this](QPoint to) {
    FSession.settings.PanelLeft = to.x();
    FSession.settings.PanelTop = to.y();
    FSession.SettingsChanged |= SettingsGroup::Layout;
  });
  hide();
}

bool TSerialMonitorPanel::showSent() const {
  return CheckSend->isChecked();
}
bool TSerialMonitorPanel::showReceived() const {
  return CheckReceive->isChecked();
}

bool TSerialMonitorPanel::AddMonitorLine(const QString& text, const QString& words) {
  // A hidden panel keeps nothing. Its log is only what arrived while it was shown, and the false
  // return tells the caller so.
  if (!isVisible()) return false;
  // The shown line went (the lines dialog): the window now sends line 1's
  // traffic, which must not appear under the other line's marker.
  if (const SessionLine* shown = FSession.line(FShownLine); !shown || !shown->present) syncLines();
  // Once the log holds more than kMaxLines frames it is emptied, and then the new frame is added.
  if (static_cast<int>(FLines.size()) > kMaxLines) {
    FLines.clear();
    Memo1->clear();
  }
  FLines.emplace_back(text, words);
  Memo1->appendPlainText(shown(text, words));
  return true;
}

TSerialMonitorPanel::WordsShown TSerialMonitorPanel::wordsShown() const {
  return static_cast<WordsShown>(ComboWords->currentIndex());
}

void TSerialMonitorPanel::setWordsShown(WordsShown where) {
  ComboWords->setCurrentIndex(static_cast<int>(where));
}

QString TSerialMonitorPanel::shown(const QString& text, const QString& words) const {
  if (words.isEmpty()) return text;
  switch (wordsShown()) {
    case WordsShown::Off: return text;
    // The frame text is padded with blanks to kWordsColumn characters, so the words line up.
    // Longer text is not cut, which pushes its words further right.
    case WordsShown::Beside: return text.leftJustified(kWordsColumn, QLatin1Char(' ')) + QStringLiteral("  ") + words;
    case WordsShown::Below: return text + QStringLiteral("\n    » ") + words;
  }
  return text;
}

void TSerialMonitorPanel::showAgain() {
  // Long words wrap below their frame; beside it the lines stay whole.
  Memo1->setLineWrapMode(wordsShown() == WordsShown::Below ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // The whole log is rebuilt from FLines in the current layout and scrolled to its end.
  Memo1->clear();
  QStringList all;
  for (const auto& [text, words] : FLines) all << shown(text, words);
  if (!all.isEmpty()) Memo1->setPlainText(all.join(QLatin1Char('\n')));
  Memo1->moveCursor(QTextCursor::End);
}

void TSerialMonitorPanel::showPortState(bool open) {
  // While a failed line is being tried again, the button stops the tries.
  const bool stoppable = open || (keepingLine && keepingLine());
  ButOpen->setText(stoppable ? ZhEn(FEnglish, "关闭", "Off") : ZhEn(FEnglish, "打开", "On"));
  Lamp->setStyleSheet(open ? QStringLiteral("color: #00C000;") : QStringLiteral("color: #800000;"));
}

void TSerialMonitorPanel::setReceiveCount(int frames) {
  // The window's second: lines changed meanwhile show in the box.
  syncLines();
  LaCount->setText(QString::number(frames));
}

SessionLine& TSerialMonitorPanel::line() const {
  SessionLine* l = FSession.line(FShownLine);
  return l && l->present ? *l : *FSession.lines.front();
}

bool TSerialMonitorPanel::isFirstLine() const {
  return &line() == FSession.lines.front().get();
}

void TSerialMonitorPanel::loadPortBoxes() {
  const LinePortSettings& port = portOf(FSession, line());
  ComboBox1->setEditText(port.COM);
  ComboBox2->setEditText(QString::number(port.BandRate));
  ComboBox3->setCurrentText(port.StopBits);
  ComboBox4->setCurrentText(port.Parity);
}

void TSerialMonitorPanel::loadTiming() {
  SessionLine& l = line();
  // When the line has a device scheduler, its live send interval is shown; otherwise the stored
  // TimeMs is shown.
  EdSendMs->setText(QString::number(l.devices ? l.devices->SendMs() : portOf(FSession, l).TimeMs));
  EdInterval->setText(QString::number(l.comm.serialSettings.readIntervalMs));
  CheckFast->setChecked(l.devices && l.devices->FaseSend());
}

void TSerialMonitorPanel::chooseLine(int number) {
  const SessionLine* wanted = FSession.line(number);
  if (!wanted || !wanted->present) number = kFirstLine;
  const SessionLine* shown = FSession.line(FShownLine);
  if (number == FShownLine && shown && shown->present) return;
  // A manual test belongs to the line it paused.
  endManualTest();
  FShownLine = number;
  SessionLine& l = line();
  // The log starts afresh: no line of one line's traffic under another's.
  QString head = ZhEn(FEnglish, "线路 %1", "Line %1").arg(l.number());
  if (!l.settings.Name.trimmed().isEmpty()) head += ZhEn(FEnglish, "：", ": ") + l.settings.Name.trimmed();
  const QString marker = QStringLiteral("—— %1 ——").arg(head);
  FLines.clear();
  Memo1->clear();
  FLines.emplace_back(marker, QString());
  Memo1->appendPlainText(marker);
  loadPortBoxes();
  loadTiming();
  showPortState(l.comm.isPortOpen());
  LaCount->setText(QString::number(l.comm.counters().frame));
  const QSignalBlocker quiet(ComboLine);
  // Selected with the box's signals blocked, so no handler runs.
  ComboLine->setCurrentIndex(ComboLine->findData(FShownLine));
}

void TSerialMonitorPanel::syncLines() {
  const std::vector<LineSettings> lines = FSession.lineSettings();  // the present ones
  // The box is rebuilt only when the numbers or labels differ. Each second's call then leaves an
  // open list and its selection alone.
  bool same = ComboLine->count() == static_cast<int>(lines.size());
  for (size_t i = 0; same && i < lines.size(); ++i) {
    const int row = static_cast<int>(i);
    same = ComboLine->itemData(row).toInt() == lines[i].number &&
           ComboLine->itemText(row) == LineLabel(lines[i], FEnglish);
  }
  if (!same) {
    const QSignalBlocker quiet(ComboLine);
    ComboLine->clear();
    for (const LineSettings& l : lines) ComboLine->addItem(LineLabel(l, FEnglish), l.number);
  }
  const SessionLine* shown = FSession.line(FShownLine);
  if (!shown || !shown->present) {
    chooseLine(kFirstLine);
  } else {
    const QSignalBlocker quiet(ComboLine);
    ComboLine->setCurrentIndex(ComboLine->findData(FShownLine));
  }
  LineRow->setVisible(lines.size() > 1);
}

void TSerialMonitorPanel::showEvent(QShowEvent* e) {
  QFrame::showEvent(e);
  syncLines();
  loadTiming();
}

void TSerialMonitorPanel::fillPortList() {
  if (FPortsFilled) return;
  FPortsFilled = true;
  const QString chosen = ComboBox1->currentText();
  for (const QString& line : AvailablePorts()) ComboBox1->addItem(line.section(QLatin1Char('\t'), 0, 0));
  ComboBox1->addItem(QStringLiteral("tcp://127.0.0.1:502"));
  ComboBox1->setEditText(chosen);
}

void TSerialMonitorPanel::openClose() {
  AppSession& s = FSession;
  SessionLine& l = line();
  // The open button has three jobs. If the port is closed and retries are running, it stops them.
  // If the port is closed otherwise, it checks the inputs and connects. If the port is open, it
  // closes it.
  if (!l.comm.isPortOpen() && keepingLine && keepingLine()) {
    if (stopKeeping) stopKeeping();
    if (l.comm.port()) l.comm.port()->close();
    showPortState(false);
  } else if (!l.comm.isPortOpen()) {
    const QString port = ComboBox1->currentText().trimmed();
    NetAddress address;
    QString why;
    if (IsNetPortName(port) && !ParseNetAddress(port, address, &why)) {
      QMessageBox::warning(this, windowTitle(), why);
      return;
    }
    const QString baud = ComboBox2->currentText().trimmed();
    // "0", "-1", "9600x" and an empty box are all rejected here.
    if (!IsDigitsText(baud) || baud.toInt() <= 0) {
      // Never opened with, nor kept as, a baud rate of 0.
      QMessageBox::warning(this, windowTitle(),
                           ZhEn(FEnglish, "输入的内容必须是数字！", "The input must be a number！"));
      return;
    }
    // One port is one line's: opened for two, each would take the
    // other's answers.
    LineSettings wanted = l.settings;
    // The copy gets default port settings and then only the typed port and baud rate. Only those
    // reach CheckLine, to be tested against the other lines.
    static_cast<LinePortSettings&>(wanted) = LinePortSettings();
    wanted.COM = port;
    wanted.BandRate = baud.toInt();
    if (!CheckLine(wanted, s.lineSettings(), &why, FEnglish)) {
      QMessageBox::warning(this, windowTitle(), why);
      return;
    }
    LinePortSettings& kept = portOf(s, l);
    const LinePortSettings before = kept;
    kept.COM = port;
    kept.BandRate = baud.toInt();
    kept.Parity = ComboBox4->currentText();
    kept.StopBits = ComboBox3->currentText();
    // Line 1's port is written at close with the window's settings; a
    // further line's section now, as the lines dialog writes it.
    if (!isFirstLine() && kept != before && !s.saveLine(l.settings, &why))
      QMessageBox::warning(this, windowTitle(), why);
    if (connectSerial) connectSerial();
  } else {
    l.comm.port()->close();
    showPortState(false);
  }
  if (isFirstLine()) s.SettingsChanged |= SettingsGroup::Serial;
  syncLines();  // the box names the line by its port
}

namespace {

// A whole number of milliseconds from 1 to 65535, or 0 when the text is not one.
int positiveMs(const QString& text) {
  const QString t = text.trimmed();
  // At most five digits, so toInt cannot overflow. "65536", "0" and "070000" all give 0.
  if (!IsDigitsText(t) || t.size() > 5) return 0;
  const int v = t.toInt();
  return v >= 1 && v <= 65535 ? v : 0;
}

}  // namespace

void TSerialMonitorPanel::save() {
  const int sendMs = positiveMs(EdSendMs->text()), interval = positiveMs(EdInterval->text());
  // Both fields must be valid before the question is asked, so nothing is saved half.
  if (sendMs == 0 || interval == 0) {
    QMessageBox::warning(this, windowTitle(), ZhEn(FEnglish, "输入的内容必须是数字！", "The input must be a number！"));
    return;
  }
  if (QMessageBox::question(this, windowTitle(),
                            ZhEn(FEnglish, "确定要保存配置吗？", "sure to save the configuration？")) !=
      QMessageBox::Yes)
    return;
  AppSession& s = FSession;
  SessionLine& l = line();
  LinePortSettings& kept = portOf(s, l);
  kept.TimeMs = sendMs;
  kept.OutTimeMs = interval;
  kept.FaseSend = CheckFast->isChecked();
  l.comm.serialSettings.readIntervalMs = interval;
  // A running scheduler takes the new send interval and fast-send choice at once, not only at the
  // next start.
  if (l.devices) {
    l.devices->setSendMs(static_cast<uint16_t>(sendMs));
    l.devices->setFaseSend(kept.FaseSend);
  }
  // Line 1's are written at close with the window's settings; a further
  // line's section now (it has no place among them).
  QString why;
  if (isFirstLine())
    s.SettingsChanged |= SettingsGroup::Serial;
  else if (!s.saveLine(l.settings, &why))
    QMessageBox::warning(this, windowTitle(), why);
}

void TSerialMonitorPanel::zero() {
  line().comm.ResetCounters();
  setReceiveCount(0);
  // The code 6 and an empty text go to the window's status callback, which is called only when it
  // is set.
  if (status) status(6, QString());
}

void TSerialMonitorPanel::closePanel() {
  hide();
}

void TSerialMonitorPanel::hideEvent(QHideEvent* e) {
  QFrame::hideEvent(e);
  // However the panel goes (its X, the menu, the program), a manual test
  // ends and polling resumes; a minimised window is not the panel going.
  if (e->spontaneous()) return;
  endManualTest();
}

void TSerialMonitorPanel::pauseForManualTest() {
  SessionLine& l = line();
  // The line is recorded only if this call actually stopped its polling. endManualTest then never
  // starts polling that was already off.
  if (l.devices && l.devices->TimeEnable()) {
    l.devices->setTimeEnable(false);
    FPausedLine = l.number();
  }
}

void TSerialMonitorPanel::endManualTest() {
  // Looked up by number: the line may have gone. A line removed meanwhile
  // stays stopped, its drives are no longer polled.
  const SessionLine* paused = FPausedLine != 0 ? FSession.line(FPausedLine) : nullptr;
  // A line that was removed, or has no scheduler, stays as it is, and the record is dropped either
  // way.
  if (paused && paused->present && paused->devices) paused->devices->setTimeEnable(true);
  FPausedLine = 0;
  FRawReceive = false;
}

void TSerialMonitorPanel::sendTextEdited(const QString& text) {
  // Automatic polling must not mix with a request under test.
  if (text.size() > 9) pauseForManualTest();
}

void TSerialMonitorPanel::send() {
  SessionLine& l = line();
  // Over Modbus TCP and UDP a frame is typed as station and PDU: the
  // header is the program's, and there is no CRC to append.
  const bool stationPdu = !l.comm.framing().handFrameHasCheck();
  const ManualFrame f = PrepareManualFrame(EdSend->text(), CheckDec->isChecked(), CheckCrc->isChecked() && !stationPdu,
                                           stationPdu ? HandFrameKind::StationPdu : HandFrameKind::Rtu);
  const FrameWords words = l.devices ? l.devices->words() : FrameWords(FrameNames(), FEnglish);
  if (f.notWhole) {
    AddMonitorLine(f.logLine, ZhEn(FEnglish,
                                   "没有发送：经 Modbus TCP 或 UDP 发送时只输入站号和 PDU（站号 功能码 数据…），"
                                   "一个字节不多不少，不带 CRC；报文头由程序添加",
                                   "not sent: over Modbus TCP or UDP type the station and the PDU only (station "
                                   "function data…), not a byte more or less, without a CRC; the program adds the "
                                   "header"));
    return;
  }
  if (!f.ok) {
    // A frame of another function: what it would have asked, and why not.
    std::vector<uint8_t> typed(static_cast<size_t>(kMaxHandFrame));
    size_t n = 0;
    // The typed hex is taken back from a log line of the form "input error <hex>". "input error
    // char" means the text was not hex, so it has no frame to explain.
    const QString hex = f.logLine.mid(QStringLiteral("input error ").size()).remove(QLatin1Char(' '));
    const bool frame =
        f.logLine != QLatin1String("input error char") && HexToBytes(hex, typed.data(), typed.size(), &n) && n >= 2;
    if (!frame) {
      AddMonitorLine(f.logLine);
      return;
    }
    // Typed without its CRC (the box adds it), the bytes are only what was
    // asked; with it, the frame is read whole and its CRC checked.
    const Bytes b(typed.data(), n);
    const QString what = CheckCrc->isChecked() && !stationPdu
                             ? ZhEn(FEnglish, "%1：%2", "%1: %2").arg(words.drive(b[0]), words.asked(b))
                             : words.frame(b);
    AddMonitorLine(f.logLine,
                   ZhEn(FEnglish, "没有发送：串口监视只发送读（0x03，少于 256 个寄存器）、写（0x06）和 0x10 请求——",
                        "not sent: the monitor sends only reads (0x03, fewer than 256 registers), writes "
                        "(0x06) and 0x10 requests — ") +
                       what);
    return;
  }
  // Through the scheduler's own send path: it counts the frame and knows
  // that its answer belongs to no queued request.
  if (!l.devices || !l.devices->sendHandFrame(f.bytes)) {
    // Either there is no scheduler, or it refused the frame; the scheduler's last report gives the
    // words.
    AddMonitorLine(QStringLiteral("send comm fail"), l.devices ? l.devices->lastReport().words : QString());
    return;
  }
  // Shown as it went: over Modbus TCP and UDP with the header the program
  // added, which carries no CRC.
  const std::vector<uint8_t>& wire = l.devices->request().wire;
  if (stationPdu)
    AddMonitorLine(WireHex(wire), words.frameNoCrc(wire));
  else
    AddMonitorLine(BytesToHexSpaced(f.bytes.data(), f.bytes.size()), words.frame(f.bytes));
  // FRawReceive marks that a hand-sent frame is waiting for its answer. endManualTest clears it.
  FRawReceive = true;
  pauseForManualTest();
}

void TSerialMonitorPanel::diagnostic() {
  AppSession& s = FSession;
  const SessionLine& shown = line();
  if (IsDigitsText(EdSend->text())) {
    // The digits are taken as a parameter number and looked up. If the lookup fails, the
    // database's current row is used instead.
    const int row = s.database.LocateParamRecord(static_cast<uint16_t>(EdSend->text().toUInt()));
    const int shown = row >= 0 ? row : s.database.currentRow();
    // A row is shown only when its index falls inside the loaded rows.
    if (shown >= 0 && shown < static_cast<int>(s.database.loadedRows().size())) {
      const ParamRow& r = s.database.loadedRows()[static_cast<size_t>(shown)];
      AddMonitorLine(QString::asprintf("Len %s CMD:%x", qPrintable(r.FunctNo), r.ID));
    }
  }
  // The DevList count is taken from the shown line's scheduler, or 0 when it has none.
  AddMonitorLine(QString::asprintf("Tree1 Count %d DevList Count:%d", treeNodeCount ? treeNodeCount() : 0,
                                   shown.devices ? shown.devices->DeviceCount() : 0));
}

bool TSerialMonitorPanel::eventFilter(QObject* watched, QEvent* event) {
  // The first mouse press on either box fills the port list; FPortsFilled makes later presses do
  // nothing. The event is still passed on.
  if ((watched == ComboBox1 || watched == ComboBox4) && event->type() == QEvent::MouseButtonPress) fillPortList();
  if (watched == LaReceive && event->type() == QEvent::MouseButtonDblClick) diagnostic();
  return QFrame::eventFilter(watched, event);
}

}  // namespace kelvara
