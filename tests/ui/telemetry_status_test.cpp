// The main window's telemetry: off unless the settings switch it on; on, it
// connects after the first paint and the status bar follows the broker (a
// real mosquitto); a broker address that cannot be used is said; closing
// the window says "offline".
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "app/ui/MainWindow.h"
#include "support/mqtt_broker.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::Home;
using kelvara::test::MqttBroker;
using kelvara::test::screenshot;
using kelvara::test::Subscriber;

namespace {

// Appends a [Telemetry] section with CRLF line ends to the home folder's SysSet.dll text. It sets
// the broker, topic prefix "desk" and a 500 ms period. The prefix is why subscribers listen on
// "desk/status".
void enableTelemetry(Home& home, const QString& broker) {
  QByteArray text = home.read(QStringLiteral("SysSet.dll"));
  text += "\r\n[Telemetry]\r\nEnabled=1\r\nBroker=" + broker.toUtf8() + "\r\nPrefix=desk\r\nPeriodMs=500\r\n";
  home.write(QStringLiteral("SysSet.dll"), text);
}

// Whole, and beside the status bar's other fields rather than over them.
bool shownWhole(TMainF& w, QLabel* label) {
  // The label counts as whole when it is at least as wide as its size hint and overlaps neither
  // status-bar field 6 nor field 7.
  return label->width() >= label->sizeHint().width() && !label->geometry().intersects(w.SBar1[7]->geometry()) &&
         !label->geometry().intersects(w.SBar1[6]->geometry());
}

QLabel* statusLabel(TMainF& w) {
  // Yields null when no child has that object name, which is why the first test checks for it
  // before isHidden.
  return w.findChild<QLabel*>(QStringLiteral("telemetryStatus"));
}

bool saidInMessages(TMainF& w, const QString& part) {
  // Searches the session's message list for an entry named "Telemetry" whose info contains the
  // given text. An empty list gives false.
  const MessageList& messages = w.session().comm.messages;
  for (int i = 0; i < messages.Count(); ++i)
    if (messages.GetMessage(i)->sName == QLatin1String("Telemetry") && messages.GetMessage(i)->sInfo.contains(part))
      return true;
  return false;
}

}  // namespace

class TelemetryStatusTest : public QObject {
  Q_OBJECT
 private slots:
  void offUnlessSwitchedOn() {
    Home home(true);
    TMainF w(home.folder());
    w.show();
    QVERIFY(test::waitForTree(w));
    QVERIFY(statusLabel(w));
    QVERIFY(statusLabel(w)->isHidden());
  }

  void theStatusBarFollowsTheBroker() {
    MqttBroker broker;
    // When the mosquitto process did not come up, its log becomes the failure message.
    QVERIFY2(broker.up, qPrintable(broker.log()));
    Home home(true);
    enableTelemetry(home, broker.url());
    // The subscriber is ready before the window exists, so it is already listening when the window
    // first connects.
    Subscriber sub(broker.port, QStringLiteral("desk/status"));
    QVERIFY(sub.ready());
    auto w = std::make_unique<TMainF>(home.folder());
    w->show();
    QVERIFY(test::waitForTree(*w));
    QLabel* label = statusLabel(*w);
    QVERIFY(label && !label->isHidden());
    const QString connected = QStringLiteral("遥测：已连接 127.0.0.1:%1").arg(broker.port);
    // Connecting waits for the first paint, so the label is polled for up to 10 s rather than
    // checked at once.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(connected), 10000);
    QVERIFY(sub.waitFor(QStringLiteral("desk/status online")));
    screenshot(*w, "telemetry-connected.png");

    broker.kill();
    // After the kill, the label must switch to the disconnected text and still fit beside fields 6
    // and 7.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(QStringLiteral("遥测：断开（")), 10000);
    screenshot(*w, "telemetry-down.png");
    QTRY_VERIFY(shownWhole(*w, label));
    QVERIFY(broker.start());
    // The window reconnects to the restarted broker without being told; up to 30 s is allowed.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(connected), 30000);

    // A fresh subscriber is needed because the first one's connection ended with the killed
    // broker.
    Subscriber after(broker.port, QStringLiteral("desk/status"));
    QVERIFY(after.ready());
    QVERIFY(after.waitFor(QStringLiteral("desk/status online")));
    w->close();
    QVERIFY(after.waitFor(QStringLiteral("desk/status offline")));
  }

  void aBrokerAddressThatCannotBeUsedIsSaid() {
    Home home(true);
    enableTelemetry(home, QStringLiteral("http://broker"));
    TMainF w(home.folder());
    w.show();
    QVERIFY(test::waitForTree(w));
    QLabel* label = statusLabel(w);
    QCOMPARE(label->text(), QStringLiteral("遥测：未启动"));
    QTRY_VERIFY(shownWhole(w, label));
    QVERIFY(label->toolTip().startsWith(QStringLiteral("无法使用MQTT服务器地址“http://broker”：")));
    QVERIFY(saidInMessages(w, QStringLiteral("无法使用MQTT服务器地址")));
    screenshot(w, "telemetry-bad-url.png");
  }
};

int runTelemetryStatusTests(int argc, char** argv) {
  // Runs every slot under QTest with the given arguments; zero means all passed.
  TelemetryStatusTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "telemetry_status_test.moc"
