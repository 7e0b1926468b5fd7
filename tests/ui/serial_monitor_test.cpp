// The serial monitor as a technician uses it: a manual test pauses polling
// visibly and ends however the panel is hidden, the lamp follows the port,
// hand frames go out whole or not at all, settings are taken only as typed
// numbers, and the send log tells whether the previous write had left.
// With several lines it shows and acts on the line chosen in its line box.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <set>

#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/ui/MainWindow.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
#include "link/Crc16.h"
#include "link/MemorySerialPort.h"
#include "link/ui/SerialMonitorPanel.h"
#include "support/link_internals.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::ModalAnswer;

namespace {

QString lastLine(TSerialMonitorPanel* m) {
  return m->logLines().empty() ? QString() : m->logLines().back().first;
}

// Puts an in-memory line in place of the demo port and opens it.
MemorySerialPort* memoryLine(TMainF& w) {
  auto port = std::make_unique<MemorySerialPort>();
  MemorySerialPort* raw = port.get();
  w.session().comm.setPort(std::move(port));
  raw->open({});
  w.serialMonitor()->showPortState(true);
  return raw;
}

class MbapMemoryPort : public MemorySerialPort {
 public:
  std::unique_ptr<Framing> makeFraming() const override { return std::make_unique<MbapFraming>(); }
};

// The demo installation with two further lines: line 2 "Pumps" on SIM2
// with a drive at station 5 (a station no drive of line 1 has), line 3 on
// SIM3 with no drive.
void makeLines(Home& home, bool english = false) {
  QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
  if (english) ini.replace("English=0", "English=1");
  ini +=
      "\n[Line2]\nName=Pumps\nCOM=SIM2\nBandRate=9600\nParity=NO check\nStopBits=1\nTimeMs=80\nOutTimeMs=20\n"
      "FaseSend=0\n\n[Line3]\nCOM=SIM3\n";
  home.write(QStringLiteral("SysSet.dll"), ini);
  QByteArray devices = home.read(QStringLiteral("dJSON.dll"));
  devices.insert(
      devices.lastIndexOf("]}"),
      QStringLiteral(",{\"Name\":\"5号风机\",\"Data\":\"%1\",\"Line\":2}").arg(test::record(5, 1, 0x9F, 0)).toUtf8());
  home.write(QStringLiteral("dJSON.dll"), devices);
}

// The stations of the demo drives on line 1, as the monitor logs them.
const std::set<QString> kLine1Stations{"01", "02", "03"};

// Picks a line in the monitor's line box as the user does.
void chooseLine(TSerialMonitorPanel* m, int number) {
  const int row = m->ComboLine->findData(number);
  QVERIFY(row >= 0);
  m->ComboLine->setCurrentIndex(row);
  emit m->ComboLine->activated(row);
}

// The frames the demo drives of one line were sent while this lives.
class Heard {
 public:
  explicit Heard(SessionLine& line) : FLine(&dynamic_cast<sim::SimSerialPort&>(*line.comm.port()).line()) {
    FLine->onRequest = [this](const uint8_t* f, std::size_t n) { frames.emplace_back(f, f + n); };
  }
  ~Heard() { FLine->onRequest = nullptr; }
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;
  bool has(const std::vector<uint8_t>& frame) const {
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
  }
  bool anyTo(uint8_t station) const {
    return std::any_of(frames.begin(), frames.end(), [station](const auto& f) { return f[0] == station; });
  }
  std::vector<std::vector<uint8_t>> frames;

 private:
  sim::SimLine* FLine;
};

// The station of each sent or received frame the monitor logged.
std::set<QString> loggedStations(TSerialMonitorPanel* m) {
  static const QRegularExpression frame(QStringLiteral("^(?:IS Empty |NotE |Empty )\\d+\\.\\d{3} ([0-9A-F]{2}) "));
  std::set<QString> out;
  for (const auto& [text, words] : m->logLines())
    if (const QRegularExpressionMatch hit = frame.match(text); hit.hasMatch()) out.insert(hit.captured(1));
  return out;
}

// The lines of the settings file as it is on the disk.
std::vector<LineSettings> linesOnDisk(const Home& home) {
  IniFile ini(home.lst(QStringLiteral("SysSet.dll")));
  if (!ini.load()) return {};
  return ReadLines(ini, false);
}

// The settings file without one section: what must stay as it was.
QByteArray withoutSection(const QByteArray& ini, const QByteArray& section) {
  const qsizetype from = ini.indexOf("[" + section + "]");
  if (from < 0) return ini;
  const qsizetype to = ini.indexOf("\n[", from + 1);
  return ini.left(from) + (to < 0 ? QByteArray() : ini.mid(to + 1));
}

}  // namespace

class SerialMonitorTest : public QObject {
  Q_OBJECT
 private slots:
  void hidingTheMonitorAnyWayEndsTheManualTest() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    TDisplayFr* v7111 = w.panels[0]->DisplayFr1;
    CommLayer& comm = w.session().comm;
    w.ActMonitor->trigger();
    QTest::keyClicks(w.serialMonitor()->EdSend, QStringLiteral("01 03 F0 0C"));
    QVERIFY(!w.session().devices->TimeEnable());
    w.Timer1Timer();
    QCOMPARE(w.SBar1[6]->text(), QStringLiteral("轮询已暂停（串口监视手动测试）"));

    // A command given meanwhile is refused, not kept for later.
    test::LinkInternals::commandQueue(comm).clear();
    QTest::mouseClick(v7111->Button1, Qt::LeftButton);
    QCOMPARE(w.noticeText(), QStringLiteral("串口监视正在手动测试，轮询已暂停：命令未发送"));
    test::screenshot(w, "monitor-paused-zh.png");
    QVERIFY(comm.queuedCommands().empty());

    w.ActMonitor->trigger();  // hidden from the menu, not with its X
    QVERIFY(w.serialMonitor()->isHidden());
    QVERIFY(w.session().devices->TimeEnable());
    w.Timer1Timer();
    QCOMPARE(w.SBar1[6]->text(), QString());
    QTest::mouseClick(v7111->Button1, Qt::LeftButton);
    QCOMPARE(comm.queuedCommands().size(), size_t(1));  // now it is sent
  }

  // The monitor is made when first opened. Until then, as while it is
  // hidden, what the link would write there goes into the message list;
  // shown, it takes the lines, and keeps them when hidden and shown again.
  void monitorIsMadeWhenFirstOpened() {
    Home home(true);
    TMainF w(home.folder());
    test::UiClock clock(w);
    w.show();
    test::waitForPanels(w);
    QVERIFY(!w.builtSerialMonitor());
    const auto lostListed = [&] {
      const MessageList& messages = w.session().comm.messages;
      for (int i = 0; i < messages.Count(); ++i)
        if (messages.GetMessage(i)->sName == MessageSource::Timeout) return true;
      return false;
    };
    test::simLine(w)->control("silent on");
    CLOCK_VERIFY(clock, lostListed(), 3000);
    QVERIFY(!w.builtSerialMonitor());

    w.ActMonitor->trigger();
    TSerialMonitorPanel* m = w.builtSerialMonitor();
    QVERIFY(m && m->isVisible());
    QCOMPARE(m->ComboBox1->currentText(), QStringLiteral("SIM"));  // the settings' port
    QCOMPARE(m->ButOpen->text(), QStringLiteral("关闭"));          // which is open
    const auto lostLines = [m] {
      int n = 0;
      for (const auto& [text, words] : m->logLines()) n += text.startsWith(QStringLiteral("out time"));
      return n;
    };
    CLOCK_VERIFY(clock, lostLines() > 0, 3000);
    w.ActMonitor->trigger();
    const int kept = lostLines();
    clock.step(500);
    w.ActMonitor->trigger();
    QCOMPARE(w.builtSerialMonitor(), m);  // the same panel again
    QCOMPARE(lostLines(), kept);          // nothing came while hidden, nothing was lost
  }

  void lampFollowsAPortThatFails() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    MemorySerialPort* port = memoryLine(w);
    QCOMPARE(w.serialMonitor()->ButOpen->text(), QStringLiteral("关闭"));
    port->failOpen = true;
    port->unplug(QStringLiteral("No such device"));
    QVERIFY(w.serialMonitor()->Lamp->styleSheet().contains(QStringLiteral("#800000")));
    // The port is tried again every second; the button stops the tries.
    QVERIFY(w.SBar1[6]->text().contains(QStringLiteral("每秒重试")));
    QCOMPARE(w.serialMonitor()->ButOpen->text(), QStringLiteral("关闭"));
    QTest::mouseClick(w.serialMonitor()->ButOpen, Qt::LeftButton);
    QCOMPARE(w.serialMonitor()->ButOpen->text(), QStringLiteral("打开"));
    w.Timer1Timer();
    QCOMPARE(w.SBar1[6]->text(), QString());
  }

  // A drive on the network, typed beside the listed ports: opened, said
  // when its connection breaks (banner, lamp, status bar), in both
  // languages.
  void aTcpPortTypedInTheMonitorAndItsBrokenConnection() {
    for (const bool english : {false, true}) {
      Home home(true);
      if (english)
        home.write(QStringLiteral("SysSet.dll"),
                   home.read(QStringLiteral("SysSet.dll")).replace("English=0", "English=1"));
      QTcpServer server;
      QVERIFY(server.listen(QHostAddress::LocalHost, 0));
      TMainF w(home.folder());
      w.resize(1100, 640);
      w.show();
      test::waitForPanels(w);
      QCOMPARE(w.english(), english);
      w.ActMonitor->trigger();
      TSerialMonitorPanel* m = w.serialMonitor();
      QTest::mouseClick(m->ButOpen, Qt::LeftButton);  // the demo port closes
      QVERIFY(!w.session().comm.isPortOpen());
      const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
      m->ComboBox1->setEditText(name);
      QVERIFY(!m->ComboBox2->isEnabled());  // no baud rate on a socket
      QTest::mouseClick(m->ButOpen, Qt::LeftButton);
      QTRY_VERIFY(w.session().comm.isPortOpen());
      QTRY_VERIFY(server.hasPendingConnections());
      QTcpSocket* peer = server.nextPendingConnection();
      QCOMPARE(w.session().settings.COM, name);  // kept for the next start
      QVERIFY(m->Lamp->styleSheet().contains(QStringLiteral("#00C000")));
      QTRY_VERIFY(peer->bytesAvailable() >= 12);  // the polling goes out as Modbus TCP
      QCOMPARE(peer->peek(2).toHex(), QByteArray("0001"));
      // A server that answers every read with zeros, as its MBAP frame.
      QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
        QByteArray in = peer->readAll();
        while (in.size() >= 12) {
          const int count = static_cast<uint8_t>(in[10]) << 8 | static_cast<uint8_t>(in[11]);
          QByteArray answer = in.left(4);
          answer += char(0);
          answer += char(3 + 2 * count);
          answer += in.mid(6, 2);  // unit, function
          answer += char(2 * count);
          answer += QByteArray(2 * count, char(0));
          peer->write(answer);
          in.remove(0, 12);
        }
      });
      m->CheckSend->setChecked(true);
      m->CheckReceive->setChecked(true);
      emit peer->readyRead();
      // What went over the wire: the MBAP header and the PDU, no CRC; the
      // words as on a serial line.
      const auto sent = [m] {
        for (const auto& [line, words] : m->logLines())
          if (line.startsWith(QStringLiteral("IS Empty ")) || line.startsWith(QStringLiteral("NotE "))) return line;
        return QString();
      };
      const auto received = [m] {
        for (const auto& [line, words] : m->logLines())
          if (line.startsWith(QStringLiteral("Empty "))) return line;
        return QString();
      };
      QTRY_VERIFY(!sent().isEmpty());
      QVERIFY2(
          sent().contains(QRegularExpression(QStringLiteral("\\[[0-9A-F]{2} [0-9A-F]{2} 00 00 00 06 [0-9A-F]{2}\\] 03 "
                                                            "[0-9A-F ]{11}$"))),
          qPrintable(sent()));
      QTRY_VERIFY(!received().isEmpty());
      QVERIFY2(received().contains(QRegularExpression(QStringLiteral("\\[[0-9A-F ]{20}\\] 03 "))),
               qPrintable(received()));
      for (const auto& [line, words] : m->logLines()) {
        QVERIFY2(!words.contains(QStringLiteral("CRC")), qPrintable(words));
        QVERIFY2(!words.contains(english ? QStringLiteral("baud") : QStringLiteral("波特率")), qPrintable(words));
      }
      test::screenshot(w, english ? "monitor-tcp-en.png" : "monitor-tcp-zh.png");

      peer->abort();
      QTRY_VERIFY(m->Lamp->styleSheet().contains(QStringLiteral("#800000")));
      w.Timer1Timer();
      QVERIFY2(w.SBar1[6]->text().startsWith(name), qPrintable(w.SBar1[6]->text()));
      QVERIFY(w.SBar1[6]->text().contains(english ? QStringLiteral("lost, retry every second")
                                                  : QStringLiteral("每秒重试")));
      QVERIFY(w.La_Fault->isVisible());
      // The banner says the line is lost and tried again, never "open it"
      // each period; the system's text beside its words.
      QStringList banner;
      for (int i = 0; i < 6; ++i) {
        w.Timer1Timer();
        banner << w.La_Fault->toolTip() + QLatin1Char('|') + w.La_Fault->text();
      }
      const QString seen = banner.join(QLatin1Char('\n'));
      QVERIFY2(seen.contains(english ? QStringLiteral("is lost and tried again every second")
                                     : QStringLiteral("断开了，每秒自动重试")),
               qPrintable(seen));
      QVERIFY2(!seen.contains(english ? QStringLiteral("open it in the serial monitor")
                                      : QStringLiteral("请在串口监视里打开它")),
               qPrintable(seen));
      QVERIFY2(!seen.contains(english ? QStringLiteral("baud") : QStringLiteral("波特率")), qPrintable(seen));
      test::screenshot(w, english ? "tcp-broken-en.png" : "tcp-broken-zh.png");
      QTest::mouseClick(m->ButOpen, Qt::LeftButton);  // no more tries
      QCOMPARE(m->ButOpen->text(), english ? QStringLiteral("On") : QStringLiteral("打开"));
    }
  }

  void aNetworkNameThatCannotBeReadIsSaidBeforeAnythingOpens() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    w.ActMonitor->trigger();
    TSerialMonitorPanel* m = w.serialMonitor();
    QTest::mouseClick(m->ButOpen, Qt::LeftButton);
    const QString before = w.session().settings.COM;
    m->ComboBox1->setEditText(QStringLiteral("rtu+tcp://gateway"));
    ModalAnswer answer(QMessageBox::Ok);
    QTest::mouseClick(m->ButOpen, Qt::LeftButton);
    QVERIFY(answer.answered);
    QVERIFY2(answer.text.contains(QStringLiteral("rtu+tcp://HOST:PORT")), qPrintable(answer.text));
    QCOMPARE(w.session().settings.COM, before);
    QVERIFY(!w.session().comm.isPortOpen());
    m->ComboBox1->setEditText(QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(m->ComboBox2->isEnabled());
  }

  void handFramesGoOutWhole() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    w.ActMonitor->trigger();
    MemorySerialPort* port = memoryLine(w);
    TSerialMonitorPanel* m = w.serialMonitor();
    // A 0x10 write of 125 registers: 259 bytes typed, refused whole.
    QString text = QStringLiteral("01 10 20 00 00 7D FA");
    for (int i = 0; i < 250; ++i) text += QStringLiteral(" 11");
    m->EdSend->setText(text);
    QTest::mouseClick(m->ButSend, Qt::LeftButton);
    QCOMPARE(lastLine(m), QStringLiteral("input error char"));
    // 123 registers: 252 bytes and the CRC, sent as they are.
    text = QStringLiteral("01 10 20 00 00 7B F6");
    for (int i = 0; i < 246; ++i) text += QStringLiteral(" 22");
    m->EdSend->setText(text);
    port->written.clear();
    QTest::mouseClick(m->ButSend, Qt::LeftButton);
    QCOMPARE(port->written.size(), size_t(1));
    QCOMPARE(port->written[0].size(), size_t(255));
    QCOMPARE(port->written[0][254 - 2], uint8_t(0x22));
    m->EdSend->setText(QStringLiteral("1 3 61452 65536"));
    m->CheckDec->setChecked(true);
    QTest::mouseClick(m->ButSend, Qt::LeftButton);
    QCOMPARE(lastLine(m), QStringLiteral("input error char"));
    QCOMPARE(port->written.size(), size_t(1));
  }

  // Over Modbus TCP a hand frame is typed as station and PDU: the CRC box
  // adds nothing, the monitor shows the header the program added, and a
  // frame typed with its CRC behind it is refused before anything goes out.
  void handFramesOverModbusTcpAreStationAndPdu() {
    for (const bool english : {false, true}) {
      Home home(true);
      if (english)
        home.write(QStringLiteral("SysSet.dll"),
                   home.read(QStringLiteral("SysSet.dll")).replace("English=0", "English=1"));
      TMainF w(home.folder());
      w.resize(1100, 640);
      w.show();
      test::waitForPanels(w);
      w.ActMonitor->trigger();
      auto owned = std::make_unique<MbapMemoryPort>();
      MemorySerialPort* port = owned.get();
      w.session().comm.serialSettings.portName = QStringLiteral("tcp://127.0.0.1:1502");
      w.session().comm.setPort(std::move(owned));
      port->open({});
      TSerialMonitorPanel* m = w.serialMonitor();
      m->showPortState(true);
      QVERIFY(m->CheckCrc->isChecked());
      m->EdSend->setText(QStringLiteral("01 03 F0 02 00 01"));
      port->written.clear();
      QTest::mouseClick(m->ButSend, Qt::LeftButton);
      QCOMPARE(port->written.size(), size_t(1));
      const std::vector<uint8_t> sent = port->written[0];
      QCOMPARE(sent.size(), size_t(12));
      QCOMPARE(std::vector<uint8_t>(sent.begin() + 2, sent.end()),
               (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0xF0, 0x02, 0x00, 0x01}));
      QVERIFY2(lastLine(m).contains(
                   QRegularExpression(QStringLiteral("^\\[[0-9A-F]{2} [0-9A-F]{2} 00 00 00 06 01\\] 03 F0 02 00 01$"))),
               qPrintable(lastLine(m)));
      QVERIFY2(!m->logLines().back().second.contains(QStringLiteral("CRC")), qPrintable(m->logLines().back().second));
      test::screenshot(w, english ? "monitor-hand-tcp-en.png" : "monitor-hand-tcp-zh.png");

      m->EdSend->setText(QStringLiteral("01 03 F0 02 00 01 D6 CA"));
      port->written.clear();
      QTest::mouseClick(m->ButSend, Qt::LeftButton);
      QCOMPARE(port->written.size(), size_t(0));
      QVERIFY2(lastLine(m).startsWith(QStringLiteral("input error 01 03 F0 02 00 01 D6 CA")), qPrintable(lastLine(m)));
      const QString words = m->logLines().back().second;
      QVERIFY2(
          words.contains(english ? QStringLiteral("the station and the PDU only") : QStringLiteral("只输入站号和 PDU")),
          qPrintable(words));
    }
  }

  void saveTakesOnlyPositiveNumbers() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    w.ActMonitor->trigger();
    TSerialMonitorPanel* m = w.serialMonitor();
    TDevList& link = *w.session().devices;
    const uint16_t period = link.SendMs();
    for (const char* typed : {"0", "-5", "1.5", "abc", "70000", ""}) {
      m->EdSendMs->setText(QString::fromLatin1(typed));
      ModalAnswer answer(QMessageBox::Ok);
      QTest::mouseClick(m->ButSave, Qt::LeftButton);
      QVERIFY2(answer.answered, typed);
      QCOMPARE(answer.text, QStringLiteral("输入的内容必须是数字！"));
      QCOMPARE(link.SendMs(), period);
    }
    m->EdSendMs->setText(QStringLiteral("120"));
    ModalAnswer yes(QMessageBox::Yes);
    QTest::mouseClick(m->ButSave, Qt::LeftButton);
    QCOMPARE(yes.text, QStringLiteral("确定要保存配置吗？"));
    QCOMPARE(link.SendMs(), uint16_t(120));

    // A baud rate that is no number is refused when opening, and kept out
    // of the settings.
    QTest::mouseClick(m->ButOpen, Qt::LeftButton);  // close the port
    m->ComboBox2->setEditText(QStringLiteral("96OO"));
    ModalAnswer refused(QMessageBox::Ok);
    QTest::mouseClick(m->ButOpen, Qt::LeftButton);
    QCOMPARE(refused.text, QStringLiteral("输入的内容必须是数字！"));
    QCOMPARE(w.session().settings.BandRate, 9600);
    QVERIFY(!w.session().comm.isPortOpen());
  }

  // One line: no line box. Several: the box names each line, and choosing
  // one shows its port, settings, counter and log, in both languages; the
  // button opens and closes that line's port only.
  void theLineBoxChoosesTheLineShown() {
    {
      Home home(true);
      TMainF w(home.folder());
      w.show();
      test::waitForPanels(w);
      w.ActMonitor->trigger();
      QVERIFY(w.serialMonitor()->LineRow->isHidden());
      QCOMPARE(w.serialMonitor()->shownLine(), 1);
    }
    for (const bool english : {false, true}) {
      Home home(true);
      makeLines(home, english);
      TMainF w(home.folder());
      w.resize(1100, 640);
      w.show();
      test::waitForPanels(w);
      SessionLine& line1 = *w.session().line(1);
      SessionLine& line2 = *w.session().line(2);
      QVERIFY(line1.comm.isPortOpen() && line2.comm.isPortOpen());
      // Each drive is polled on the line it names.
      QCOMPARE(line1.devices->DeviceCount(), 3);
      QCOMPARE(line2.devices->DeviceCount(), 1);
      QCOMPARE(line2.devices->Device(0)->DevID(), uint8_t(5));
      w.ActMonitor->trigger();
      TSerialMonitorPanel* m = w.serialMonitor();
      QVERIFY(m->LineRow->isVisible());
      QStringList items;
      for (int i = 0; i < m->ComboLine->count(); ++i) items << m->ComboLine->itemText(i);
      QCOMPARE(items, english
                          ? (QStringList{"Line 1 (SIM, 9600)", "Line 2: Pumps (SIM2, 9600)", "Line 3 (SIM3, 9600)"})
                          : (QStringList{"线路 1 (SIM, 9600)", "线路 2：Pumps (SIM2, 9600)", "线路 3 (SIM3, 9600)"}));
      QCOMPARE(m->ComboLine->currentData().toInt(), 1);

      line2.devices->setSendMs(95);
      line2.comm.ResetCounters();
      m->CheckSend->setChecked(true);
      chooseLine(m, 2);
      QCOMPARE(m->shownLine(), 2);
      QCOMPARE(w.monitorLine(), &line2);
      QCOMPARE(m->logLines().size(), size_t(1));  // afresh, with the marker
      QCOMPARE(m->logLines().front().first,
               english ? QStringLiteral("—— Line 2: Pumps ——") : QStringLiteral("—— 线路 2：Pumps ——"));
      QCOMPARE(m->ComboBox1->currentText(), QStringLiteral("SIM2"));
      QCOMPARE(m->EdSendMs->text(), QStringLiteral("95"));
      QCOMPARE(m->LaCount->text(), QStringLiteral("0"));
      QVERIFY(m->Lamp->styleSheet().contains(QStringLiteral("#00C000")));
      QTRY_VERIFY(loggedStations(m).count(QStringLiteral("05")));  // line 2's traffic comes
      // Zero is line 2's too.
      QTRY_VERIFY(line1.comm.counters().send > 0 && line2.comm.counters().send > 0);
      m->ButZero->click();
      QCOMPARE(line2.comm.counters().send, uint16_t(0));
      QVERIFY(line1.comm.counters().send > 0);
      test::screenshot(*m, english ? "monitor-lines-en.png" : "monitor-lines-zh.png");
      test::screenshot(w, english ? "monitor-lines-window-en.png" : "monitor-lines-window-zh.png");

      // Off and on again: line 2's port, line 1's stays open.
      QTest::mouseClick(m->ButOpen, Qt::LeftButton);
      QVERIFY(!line2.comm.isPortOpen());
      QVERIFY(line1.comm.isPortOpen());
      QCOMPARE(m->ButOpen->text(), english ? QStringLiteral("On") : QStringLiteral("打开"));
      QVERIFY(m->Lamp->styleSheet().contains(QStringLiteral("#800000")));
      // Another line's port is refused: two lines would share one wire.
      m->ComboBox1->setEditText(QStringLiteral("SIM"));
      {
        ModalAnswer refused(QMessageBox::Ok);
        QTest::mouseClick(m->ButOpen, Qt::LeftButton);
        QCOMPARE(refused.text, english ? QStringLiteral("Line 2: port SIM is line 1's already: one port cannot be "
                                                        "opened twice")
                                       : QStringLiteral("线路 2：端口 SIM 已由线路 1 使用，同一端口不能打开两次"));
      }
      QVERIFY(!line2.comm.isPortOpen());
      QCOMPARE(line2.settings.COM, QStringLiteral("SIM2"));
      // Opened at another baud rate: line 2 takes it and keeps it in its section.
      m->ComboBox1->setEditText(QStringLiteral("SIM2"));
      m->ComboBox2->setEditText(QStringLiteral("19200"));
      QTest::mouseClick(m->ButOpen, Qt::LeftButton);
      QVERIFY(line2.comm.isPortOpen());
      QCOMPARE(line2.comm.serialSettings.baudRate, 19200);
      QCOMPARE(line1.comm.serialSettings.baudRate, 9600);
      QCOMPARE(w.session().settings.BandRate, 9600);
      QVERIFY(m->Lamp->styleSheet().contains(QStringLiteral("#00C000")));
      QCOMPARE(linesOnDisk(home).at(1).BandRate, 19200);

      // Back to line 1: its port, its settings.
      chooseLine(m, 1);
      QCOMPARE(m->ComboBox1->currentText(), QStringLiteral("SIM"));
      QCOMPARE(m->ComboBox2->currentText(), QStringLiteral("9600"));
      QCOMPARE(m->EdSendMs->text(), QStringLiteral("80"));
      QCOMPARE(m->logLines().front().first, english ? QStringLiteral("—— Line 1 ——") : QStringLiteral("—— 线路 1 ——"));
    }
  }

  // While one line is shown, the other's frames never reach the log.
  void theLogShowsTheChosenLinesTrafficOnly() {
    Home home(true);
    makeLines(home);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    w.ActMonitor->trigger();
    TSerialMonitorPanel* m = w.serialMonitor();
    m->CheckSend->setChecked(true);
    m->CheckReceive->setChecked(true);
    // The start's one read (station 1) goes out on every line; on line 2
    // nobody answers it. Over before the logs are looked at.
    QTRY_VERIFY(w.session().line(2)->comm.counters().timeout >= 1);
    struct Case {
      int line;
      std::set<QString> stations;  // of the line shown
      int other;                   // whose traffic must not show
    };
    for (const Case& c : {Case{2, {"05"}, 1}, Case{1, kLine1Stations, 2}}) {
      chooseLine(m, c.line);
      CommLayer& other = w.session().line(c.other)->comm;
      const int otherSent = other.counters().send;
      // Both lines talk meanwhile: the shown one's frames come, the other sends several.
      QTRY_VERIFY(!loggedStations(m).empty() && other.counters().send - otherSent >= 5);
      const std::set<QString> seen = loggedStations(m);
      QVERIFY2(std::includes(c.stations.begin(), c.stations.end(), seen.begin(), seen.end()),
               qPrintable(QStringList(seen.begin(), seen.end()).join(QLatin1Char(','))));
    }
  }

  // A hand frame typed with line 2 shown goes out on line 2 and nowhere
  // else; the manual test pauses line 2's polling only, and hiding the
  // panel resumes it.
  void aHandFrameGoesOutOnTheChosenLine() {
    Home home(true);
    makeLines(home);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    SessionLine& line1 = *w.session().line(1);
    SessionLine& line2 = *w.session().line(2);
    w.ActMonitor->trigger();
    TSerialMonitorPanel* m = w.serialMonitor();
    chooseLine(m, 2);
    Heard on1(line1), on2(line2);
    QTest::keyClicks(m->EdSend, QStringLiteral("05 03 F0 0C 00 01"));
    QVERIFY(!line2.devices->TimeEnable());
    QVERIFY(line1.devices->TimeEnable());
    QTest::mouseClick(m->ButSend, Qt::LeftButton);
    const std::vector<uint8_t> sent{0x05, 0x03, 0xF0, 0x0C, 0x00, 0x01};
    std::vector<uint8_t> withCrc = sent;
    const uint16_t crc = Crc16(sent.data(), sent.size());
    withCrc.push_back(static_cast<uint8_t>(crc & 0xFF));
    withCrc.push_back(static_cast<uint8_t>(crc >> 8));
    const Bytes last = line2.devices->lastSent();
    QCOMPARE(std::vector<uint8_t>(last.begin(), last.end()), withCrc);
    QTRY_VERIFY(on2.has(withCrc));
    const int line1Sent = line1.comm.counters().send;
    QTRY_VERIFY(line1.comm.counters().send - line1Sent >= 3);  // line 1 went on polling meanwhile
    QVERIFY(!on1.anyTo(0x05));
    QVERIFY(std::any_of(m->logLines().begin(), m->logLines().end(),
                        [](const auto& line) { return line.first.startsWith(QStringLiteral("05 03 F0 0C 00 01")); }));

    w.ActMonitor->trigger();  // hidden: line 2 polls again
    QVERIFY(line2.devices->TimeEnable());
    QVERIFY(line1.devices->TimeEnable());
  }

  // Save acts on the line shown: line 1's settings are the window's, kept
  // for the close; line 2's go into its own section now, and nothing else
  // of the file changes.
  void saveOnALineWritesThatLinesSection() {
    Home home(true);
    makeLines(home);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    AppSession& s = w.session();
    w.ActMonitor->trigger();
    TSerialMonitorPanel* m = w.serialMonitor();
    const QByteArray before = home.read(QStringLiteral("SysSet.dll"));
    const uint16_t saveFlags = s.SettingsChanged;

    chooseLine(m, 2);
    m->EdSendMs->setText(QStringLiteral("150"));
    m->EdInterval->setText(QStringLiteral("30"));
    m->CheckFast->setChecked(true);
    {
      ModalAnswer yes(QMessageBox::Yes);
      QTest::mouseClick(m->ButSave, Qt::LeftButton);
      QVERIFY(yes.answered);
    }
    const QByteArray after = home.read(QStringLiteral("SysSet.dll"));
    QCOMPARE(withoutSection(after, "Line2"), withoutSection(before, "Line2"));
    const std::vector<LineSettings> lines = linesOnDisk(home);
    QCOMPARE(lines.size(), size_t(3));
    QCOMPARE(lines[1].Name, QStringLiteral("Pumps"));
    QCOMPARE(lines[1].COM, QStringLiteral("SIM2"));
    QCOMPARE(lines[1].TimeMs, 150);
    QCOMPARE(lines[1].OutTimeMs, 30);
    QVERIFY(lines[1].FaseSend);
    QCOMPARE(s.line(2)->devices->SendMs(), uint16_t(150));
    QVERIFY(s.line(2)->devices->FaseSend());
    QCOMPARE(s.line(2)->comm.serialSettings.readIntervalMs, 30);
    QCOMPARE(s.line(1)->devices->SendMs(), uint16_t(80));
    QVERIFY(!s.line(1)->devices->FaseSend());
    QCOMPARE(s.settings.TimeMs, 80);
    QCOMPARE(s.SettingsChanged, saveFlags);

    // Line 1: in memory and marked for the close; the file waits.
    chooseLine(m, 1);
    QCOMPARE(m->EdSendMs->text(), QStringLiteral("80"));
    QVERIFY(!m->CheckFast->isChecked());
    m->EdSendMs->setText(QStringLiteral("120"));
    {
      ModalAnswer yes(QMessageBox::Yes);
      QTest::mouseClick(m->ButSave, Qt::LeftButton);
    }
    QCOMPARE(s.settings.TimeMs, 120);
    QCOMPARE(s.line(1)->devices->SendMs(), uint16_t(120));
    QCOMPARE(s.line(2)->devices->SendMs(), uint16_t(150));
    QVERIFY(s.SettingsChanged & SettingsGroup::Serial);
    QCOMPARE(home.read(QStringLiteral("SysSet.dll")), after);
  }

  // The line shown goes in the lines dialog: the monitor shows line 1
  // again, and a manual test paused on the removed line leaves it paused,
  // whether its drives keep it (greyed) or it goes altogether.
  void aRemovedLineGivesWayToLineOne() {
    for (const int gone : {2, 3}) {
      Home home(true);
      makeLines(home);
      TMainF w(home.folder());
      w.show();
      test::waitForPanels(w);
      AppSession& s = w.session();
      w.ActMonitor->trigger();
      TSerialMonitorPanel* m = w.serialMonitor();
      chooseLine(m, gone);
      QTest::keyClicks(m->EdSend, QStringLiteral("01 03 F0 0C 00 01"));
      QVERIFY(!s.line(gone)->devices->TimeEnable());

      std::vector<LineSettings> after = s.lineSettings();
      std::erase_if(after, [gone](const LineSettings& l) { return l.number == gone; });
      m->CheckSend->setChecked(true);
      QVERIFY(w.applyLines(after));
      // Line 1's traffic comes at once, under its own marker.
      QTRY_VERIFY(!loggedStations(m).empty());
      const std::set<QString> seen = loggedStations(m);
      QVERIFY(std::includes(kLine1Stations.begin(), kLine1Stations.end(), seen.begin(), seen.end()));
      QCOMPARE(m->shownLine(), 1);
      QCOMPARE(w.monitorLine(), s.line(1));
      QCOMPARE(m->ComboLine->count(), 2);
      QCOMPARE(m->ComboBox1->currentText(), QStringLiteral("SIM"));
      QCOMPARE(m->logLines().front().first, QStringLiteral("—— 线路 1 ——"));
      const SessionLine* removed = s.line(gone);
      QCOMPARE(removed != nullptr, gone == 2);  // a line without drives is gone altogether

      // Whatever the panel does now, it does on line 1.
      Heard on1(*s.line(1));
      QTest::mouseClick(m->ButSend, Qt::LeftButton);
      QTRY_VERIFY(on1.has({0x01, 0x03, 0xF0, 0x0C, 0x00, 0x01, 0x77, 0x09}));
      QVERIFY(!s.line(1)->devices->TimeEnable());
      w.ActMonitor->trigger();
      QVERIFY(s.line(1)->devices->TimeEnable());
      if (removed) QVERIFY(!removed->devices->TimeEnable());
    }
  }

  void sendLogTellsWhetherThePreviousWriteHadLeft() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    test::waitForPanels(w);
    w.ActMonitor->trigger();
    w.serialMonitor()->CheckSend->setChecked(true);
    MemorySerialPort* port = memoryLine(w);
    // Each write takes its time to leave the port; the one before this has.
    port->onWritten = [port](const uint8_t*, int) { port->stallWrites = true; };
    port->stallWrites = false;
    w.serialMonitor()->EdSend->setText(QStringLiteral("01 03 F0 0C 00 01"));
    QTest::mouseClick(w.serialMonitor()->ButSend, Qt::LeftButton);
    bool idleLine = false;
    for (const auto& [text, words] : w.serialMonitor()->logLines())
      idleLine |=
          text.startsWith(QStringLiteral("IS Empty ")) && text.endsWith(QStringLiteral("01 03 F0 0C 00 01 77 09 "));
    QVERIFY(idleLine);
    // Now the previous write is still on its way.
    QTest::mouseClick(w.serialMonitor()->ButSend, Qt::LeftButton);
    bool busyLine = false;
    for (const auto& [text, words] : w.serialMonitor()->logLines())
      busyLine |= text.startsWith(QStringLiteral("NotE "));
    QVERIFY(busyLine);
  }
};

int runSerialMonitorTests(int argc, char** argv) {
  SerialMonitorTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "serial_monitor_test.moc"
