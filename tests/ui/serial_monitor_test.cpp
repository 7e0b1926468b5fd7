// The serial monitor as a technician uses it: a manual test pauses polling
// visibly and ends however the panel is hidden, the lamp follows the port,
// hand frames go out whole or not at all, settings are taken only as typed
// numbers, and the send log tells whether the previous write had left.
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

#include "app/ui/MainWindow.h"
#include "desktop/ui/DisplayFrame.h"
#include "desktop/ui/PanelEx.h"
#include "device/DeviceClass.h"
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
