// kelvara-cli as a child process: its exit code and what it printed.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kelvara::test {

struct CliRun {
  int code = -1;  // -1: did not end in time (killed); -2: crashed
  QString out, err;
};

// `program` (a copy of the tool, say) run with `args`; `home`, when given,
// is the program folder it uses (KELVARA_HOME).
inline CliRun RunProgram(const QString& program, const QStringList& args, int timeoutMs = 20000,
                         const QString& home = QString()) {
  QProcess p;
  if (!home.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARA_HOME"), home);
    p.setProcessEnvironment(env);
  }
  p.start(program, args);
  CliRun r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(1000);
  } else {
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  }
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// The shared libraries `binary` names (readelf -d); empty when readelf fails.
inline QStringList NeededLibraries(const QString& binary) {
  QProcess p;
  p.start(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
  if (!p.waitForFinished(10000)) return {};
  QStringList out;
  const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
  for (auto it = needed.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();)
    out << it.next().captured(1);
  return out;
}

// What a command that keeps running (poll) has mapped once it printed its
// first line (/proc/PID/maps); it is killed then. Empty when it printed
// nothing; `err` gets what it said.
inline QString MappedOnceAnswering(const QString& program, const QStringList& args, const QString& home,
                                   QString* err = nullptr) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KELVARA_HOME"), home);
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForStarted(5000)) return {};
  while (!p.canReadLine() && p.state() == QProcess::Running) p.waitForReadyRead(5000);
  QString mapped;
  if (p.canReadLine()) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
    if (maps.open(QIODevice::ReadOnly)) mapped = QString::fromUtf8(maps.readAll());
  }
  p.kill();
  p.waitForFinished(5000);
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  return mapped;
}

// The build's kelvara-cli.
inline CliRun RunCli(const QStringList& args, int timeoutMs = 20000, const QString& home = QString()) {
  return RunProgram(QStringLiteral(KELVARA_CLI), args, timeoutMs, home);
}

}  // namespace kelvara::test
