// kelvara-drivesim as a child process on its own pseudo-terminal.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

namespace kelvara::test {

class DriveSim {
 public:
  explicit DriveSim(const QStringList& args = {}) {
    proc.start(QStringLiteral(KELVARA_DRIVESIM), args);
    if (!proc.waitForStarted(5000)) return;
    path = readLine(5000);
  }
  ~DriveSim() { stop(); }

  void stop() {
    if (proc.state() == QProcess::NotRunning) return;
    proc.terminate();
    if (!proc.waitForFinished(3000)) proc.kill();
    proc.waitForFinished(1000);
  }

  // Sends a control line ("trip 1 14") and returns the reply.
  QString control(const QString& line) {
    proc.write((line + QLatin1Char('\n')).toUtf8());
    proc.waitForBytesWritten(1000);
    return readLine(3000);
  }

  QProcess proc;
  QString path;  // the first line printed: the (first) line's terminal

  // The next line it prints (with several lines, the next line's path).
  QString readLine(int ms) {
    QElapsedTimer t;
    t.start();
    while (!proc.canReadLine() && t.elapsed() < ms) proc.waitForReadyRead(50);
    return QString::fromUtf8(proc.readLine()).trimmed();
  }
};

}  // namespace kelvara::test
