// kelvara-cli as a child process: its exit code and what it printed.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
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

// The build's kelvara-cli.
inline CliRun RunCli(const QStringList& args, int timeoutMs = 20000, const QString& home = QString()) {
  return RunProgram(QStringLiteral(KELVARA_CLI), args, timeoutMs, home);
}

}  // namespace kelvara::test
