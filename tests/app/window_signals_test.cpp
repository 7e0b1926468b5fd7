// The window program as a process on the offscreen platform: SIGTERM and
// SIGINT close it as its menu's Exit does, so what the close writes is
// written and the databases are closed with their write-ahead logs merged.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "support/shipped_home.h"

namespace {

// The write-ahead logs under Data/ (the history's and the journal's) that
// hold something not yet in their database.
QStringList writeAheadLogs(const QTemporaryDir& home) {
  QStringList found;
  QDirIterator it(home.filePath(QStringLiteral("Data")), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(QStringLiteral("-wal")) && it.fileInfo().size() > 0) found << path;
  }
  return found;
}

// Waits, looking every few milliseconds, until `done` or a generous bound.
template <typename Done>
bool waitFor(Done done, int boundMs) {
  const QDeadlineTimer bound(boundMs);
  while (!done() && !bound.hasExpired()) QThread::msleep(20);
  return done();
}

}  // namespace

TEST(WindowSignals, TerminateAndInterruptCloseTheWindowAsItsMenuDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    kelvara::test::CopyShippedInstallation(home);
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARA_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    window.start(QStringLiteral(KELVARA_WINDOW), {});
    ASSERT_TRUE(window.waitForStarted(10000));
    // Up and running: the history and the journal are open and writing.
    ASSERT_TRUE(waitFor([&] { return writeAheadLogs(home).size() >= 2 || window.state() != QProcess::Running; }, 60000))
        << writeAheadLogs(home).join(' ').toStdString();
    ASSERT_EQ(window.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(window.processId()), signal), 0);
    ASSERT_TRUE(window.waitForFinished(60000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
    // Nothing the close could not save (said on standard error).
    const QString said = QString::fromUtf8(window.readAllStandardError());
    EXPECT_FALSE(said.contains(QStringLiteral("kelvara: "))) << said.toStdString();
    // Closed as the menu closes it: the history's last batch written and
    // both databases closed, their logs merged into them (a log left
    // behind is empty).
    EXPECT_TRUE(writeAheadLogs(home).isEmpty()) << writeAheadLogs(home).join(' ').toStdString();
  }
}
