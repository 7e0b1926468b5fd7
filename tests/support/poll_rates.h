// Polling rates of kelvara-cli and mbpoll, measured from outside: each runs
// as a child process against the same line, and its own figures are read
// back. Shared by the throughput test and the benchmarks.
#pragma once

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kelvara::test {

// kelvara-cli poll ... --fast: answers per second from its own time
// stamps (first answer to last); -1 when it failed.
inline double CliPollRate(const QStringList& args, int timeoutMs = 60000) {
  QProcess p;
  p.start(QStringLiteral(KELVARA_CLI), args);
  if (!p.waitForFinished(timeoutMs) || p.exitCode() != 0) return -1;
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (lines.size() < 10) return -1;
  const double first = lines.first().section(QLatin1Char(' '), 0, 0).toDouble();
  const double last = lines.last().section(QLatin1Char(' '), 0, 0).toDouble();
  return last > first ? (lines.size() - 1) / (last - first) : -1;
}

// mbpoll with `args` (its shortest poll period among them), stopped with
// Ctrl+C after `ms`: answers per second from its statistics; -1 when it is
// not installed or did not say.
inline double MbpollRate(const QStringList& args, int ms) {
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
  if (exe.isEmpty()) return -1;
  QProcess p;
  p.start(exe, args);
  if (!p.waitForStarted(3000)) return -1;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);  // it prints its statistics and leaves
  const double seconds = static_cast<double>(t.elapsed()) / 1000.0;
  if (!p.waitForFinished(3000)) p.kill();
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+) frames transmitted, (\\d+) received"))
                                        .match(QString::fromUtf8(p.readAllStandardOutput()));
  return m.hasMatch() ? m.captured(2).toDouble() / seconds : -1;
}

}  // namespace kelvara::test
