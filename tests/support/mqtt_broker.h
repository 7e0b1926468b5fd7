// A real mosquitto broker for the telemetry tests, on 127.0.0.1 at a free
// port with its own configuration (anonymous, nothing persisted), and
// mosquitto_sub as the independent subscriber. Both are the Debian
// packages scripts/setup.sh installs; a broker that does not start fails
// the test.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>

namespace kelvara::test {

inline QString FindTool(const QString& name) {
  QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty())
    path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  return path;
}

// Runs the event loop (where the publisher's reports arrive) until `done`,
// at most `ms` of real time: for a real broker's delivery, never for timing.
inline bool SpinUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
    QThread::msleep(5);
  }
  return true;
}

class MqttBroker {
 public:
  // `extra`: more lines for its configuration (a limit under test, say).
  explicit MqttBroker(QString extra = QString()) : port(FreePort()), extraConfig(std::move(extra)) { start(); }
  ~MqttBroker() { kill(); }
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  static int FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
  }

  // Starts it at `port` (again, after kill()); true once it takes connections.
  bool start() {
    const QString conf = dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\n%2\n")
                .arg(port)
                .arg(extraConfig)
                .toUtf8());
    f.close();
    const QString program = FindTool(QStringLiteral("mosquitto"));
    if (program.isEmpty()) return false;
    proc.setStandardErrorFile(dir.filePath(QStringLiteral("broker.log")), QIODevice::Append);
    proc.start(program, {QStringLiteral("-c"), conf});
    if (!proc.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && proc.state() == QProcess::Running) {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
      if (s.waitForConnected(200)) return up = true;
      QThread::msleep(20);
    }
    return false;
  }
  // Gone at once, as a crash or a pulled cable: no goodbye to the clients.
  void kill() {
    up = false;
    if (proc.state() == QProcess::NotRunning) return;
    proc.kill();
    proc.waitForFinished(5000);
  }
  QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port); }
  QString log() const {
    QFile f(dir.filePath(QStringLiteral("broker.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  const int port;
  const QString extraConfig;
  bool up = false;
  QTemporaryDir dir;
  QProcess proc;
};

// mosquitto_sub -v on `topic`: every message as "topic payload", in the
// order it came. Ready once the broker acknowledged the subscription.
class Subscriber {
 public:
  Subscriber(int port, const QString& topic, int seconds = 60, int count = 0) {
    QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(port),
                     QStringLiteral("-v"), QStringLiteral("-d"),
                     QStringLiteral("-q"), QStringLiteral("1"),
                     QStringLiteral("-t"), topic,
                     QStringLiteral("-W"), QString::number(seconds)};
    if (count > 0) args << QStringLiteral("-C") << QString::number(count);
    // Line by line, as it prints them: its own output is buffered in a pipe.
    proc.start(FindTool(QStringLiteral("stdbuf")),
               QStringList{QStringLiteral("-oL"), FindTool(QStringLiteral("mosquitto_sub"))} + args);
  }
  ~Subscriber() {
    if (proc.state() != QProcess::NotRunning) {
      proc.kill();
      proc.waitForFinished(3000);
    }
  }
  bool ready(int ms = 10000) {
    return SpinUntil([this] { return take(), subscribed; }, ms);
  }
  // Waits until a message satisfies `match`; true when one did.
  bool waitFor(const std::function<bool(const QString&)>& match, int ms = 15000) {
    return SpinUntil(
        [&] {
          take();
          return std::any_of(messages.begin(), messages.end(), match);
        },
        ms);
  }
  bool waitFor(const QString& line, int ms = 15000) {
    return waitFor([&](const QString& m) { return m == line; }, ms);
  }
  int count(const std::function<bool(const QString&)>& match) {
    take();
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), match));
  }
  // Reads what it printed so far.
  void take() {
    proc.waitForReadyRead(0);
    while (proc.canReadLine()) {
      const QString line = QString::fromUtf8(proc.readLine()).trimmed();
      // -d's own lines: what it sent and received, and the granted subscription.
      if (line.startsWith(QLatin1String("Client ")) || line.startsWith(QLatin1String("Subscribed (mid:"))) {
        if (line.contains(QLatin1String("SUBACK"))) subscribed = true;
        continue;
      }
      if (!line.isEmpty()) messages << line;
    }
  }
  bool finished(int ms) {
    return SpinUntil([this] { return proc.state() == QProcess::NotRunning; }, ms);
  }

  QProcess proc;
  QStringList messages;
  bool subscribed = false;
};

}  // namespace kelvara::test
