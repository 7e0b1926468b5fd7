// Every example of the manual pages (data/man/*.1) runs on the demo
// installation, so that an example that stops working fails here. An
// example is a line "$ command" in a .nf block, read from the roff as it is
// (escapes such as \- undone); the lines after it are the output shown and
// are not compared. Each page's examples run in order, in a folder of
// their own, through /bin/sh, with kelvara-cli and kelvara-drivesim first
// on PATH and KELVARA_HOME a copy of the demo installation. /dev/ttyUSB0
// is the demo drives' pseudo-terminal (kelvara-drivesim of that
// installation), /tmp/ttyDemo a path in the page's folder, and line.log a
// short log of the line there. An example ends with status 0 unless a
// roff comment line before it says otherwise:
//   .\" example: exit N          it ends with status N
//   .\" example: until stopped   it runs until a signal: it must print a
//                                line, and SIGTERM then ends it with 0
// A command ending in " &" runs in the background for the page's later
// examples once it has printed its first line, and is stopped at the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "support/drivesim_process.h"

using namespace kelvara;

namespace {

struct Example {
  int line = 0;  // in the page, from 1
  QString command;
  int status = 0;
  bool untilStopped = false;
  bool background = false;
};

QString unroff(QString t) {
  t.replace(QLatin1String("\\-"), QLatin1String("-"));
  t.replace(QLatin1String("\\(dq"), QLatin1String("\""));
  t.replace(QLatin1String("\\(em"), QStringLiteral("—"));
  t.replace(QLatin1String("\\&"), QString());
  t.replace(QLatin1String("\\e"), QLatin1String("\\"));
  return t;
}

std::vector<Example> readExamples(const QString& page, QString* error) {
  QFile f(page);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = f.errorString();
    return {};
  }
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  static const QRegularExpression kMark(QStringLiteral("^\\.\\\\\"\\s*example:\\s*(.*)$"));
  std::vector<Example> out;
  bool nofill = false;
  Example next;
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line == QLatin1String(".nf")) {
      nofill = true;
    } else if (line == QLatin1String(".fi")) {
      nofill = false;
    } else if (const QRegularExpressionMatch m = kMark.match(line); m.hasMatch()) {
      const QString mark = m.captured(1).trimmed();
      if (mark == QLatin1String("until stopped"))
        next.untilStopped = true;
      else if (mark.startsWith(QLatin1String("exit ")))
        next.status = mark.mid(5).toInt();
      else
        *error += QStringLiteral("line %1: unknown mark \"%2\"\n").arg(i + 1).arg(mark);
    } else if (nofill && line.startsWith(QLatin1String("$ "))) {
      next.line = i + 1;
      next.command = unroff(line.mid(2)).trimmed();
      if (next.command.endsWith(QLatin1String(" &"))) {
        next.background = true;
        next.command.chop(2);
      }
      out.push_back(next);
      next = Example();
    }
  }
  return out;
}

// Waits for a line on the process's standard output.
bool firstLine(QProcess& p, int ms) {
  QElapsedTimer t;
  t.start();
  while (!p.canReadLine() && p.state() != QProcess::NotRunning && t.elapsed() < ms) p.waitForReadyRead(50);
  return p.canReadLine();
}

void runExamples(const QString& name) {
  QString error;
  const std::vector<Example> examples = readExamples(QStringLiteral(KELVARA_MAN_DIR "/") + name, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  if (examples.empty()) return;

  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString folder = scratch.path();
  // The demo folder as the package installs it: the shipped files and the
  // made ones (database, template workbook).
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("Lst"));
  QDir(home.path()).mkpath(QStringLiteral("Data"));
  for (const char* from : {KELVARA_LST_SOURCE, KELVARA_PRISTINE_LST}) {
    const QDir dir(QString::fromUtf8(from));
    for (const QString& f : dir.entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(dir.filePath(f), home.filePath(QStringLiteral("Lst/") + f))) << f.toStdString();
  }
  ASSERT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("Lst/InverterD.jpg"))));
  ASSERT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("Lst/parametersStyle.bin"))));
  // A log of the line for the examples that read one.
  QFile log(folder + QStringLiteral("/line.log"));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write("# polling of drive 1\n01 03 70 00 00 01 9E CA\n01 03 02 13 88 B5 12\n");
  log.close();

  // The demo drives where the page names a serial port.
  const QString port = folder + QStringLiteral("/ttyUSB0");
  test::DriveSim sim({QStringLiteral("--home"), home.path(), QStringLiteral("--link"), port});
  ASSERT_FALSE(sim.path.isEmpty()) << "kelvara-drivesim printed no port";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KELVARA_HOME"), home.path());
  env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath() + QLatin1Char(':') +
                                         QFileInfo(QStringLiteral(KELVARA_DRIVESIM)).absolutePath() + QLatin1Char(':') +
                                         env.value(QStringLiteral("PATH")));
  std::vector<std::unique_ptr<QProcess>> background;
  for (const Example& e : examples) {
    QString command = e.command;
    command.replace(QLatin1String("/dev/ttyUSB0"), port);
    command.replace(QLatin1String("/tmp/ttyDemo"), folder + QStringLiteral("/ttyDemo"));
    SCOPED_TRACE(QStringLiteral("%1:%2: %3").arg(name).arg(e.line).arg(command).toStdString());
    // exec: a signal reaches the program itself, not the shell.
    const bool lasting = e.background || e.untilStopped;
    const auto start = [&] {
      auto p = std::make_unique<QProcess>();
      p->setProcessEnvironment(env);
      p->setWorkingDirectory(folder);
      p->start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), (lasting ? QStringLiteral("exec ") : QString()) + command});
      return p;
    };
    if (lasting) {
      auto p = start();
      ASSERT_TRUE(p->waitForStarted(5000));
      ASSERT_TRUE(firstLine(*p, 10000)) << "no first line; standard error: " << p->readAllStandardError().toStdString();
      if (e.background) {
        background.push_back(std::move(p));
        continue;
      }
      p->terminate();
      ASSERT_TRUE(p->waitForFinished(10000)) << "still running after SIGTERM";
      EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(p->exitCode(), e.status) << p->readAllStandardError().toStdString();
      continue;
    }
    // The examples talk at the page's 80 ms period over a real
    // pseudo-terminal: on a machine loaded beyond that, an answer can come
    // late. Such an example gets one more try; any other outcome stands.
    for (int attempt = 1;; ++attempt) {
      auto p = start();
      ASSERT_TRUE(p->waitForStarted(5000));
      if (!p->waitForFinished(180000)) {
        p->kill();
        p->waitForFinished(3000);
        ADD_FAILURE() << "still running after 3 minutes";
        break;
      }
      const QByteArray out = p->readAllStandardOutput(), err = p->readAllStandardError();
      const bool ok = p->exitStatus() == QProcess::NormalExit && p->exitCode() == e.status;
      if (!ok && attempt == 1 && (err.contains("timeout: no answer") || err.contains("超时："))) continue;
      EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(p->exitCode(), e.status) << "standard output:\n"
                                         << out.toStdString() << "standard error:\n"
                                         << err.toStdString();
      break;
    }
  }
  for (auto& p : background) {
    p->terminate();
    EXPECT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
}

TEST(ManExamples, EveryExampleOfEveryPageRunsOnTheDemoInstallation) {
  const QStringList pages = QDir(QStringLiteral(KELVARA_MAN_DIR)).entryList({QStringLiteral("*.1")}, QDir::Files);
  ASSERT_GE(pages.size(), 3);
  for (const QString& page : pages) {
    SCOPED_TRACE(page.toStdString());
    runExamples(page);
  }
}

// The pages that show commands still have them where the test finds them.
TEST(ManExamplesFound, EachCommandOfKelvaraCliHasAnExample) {
  QString error;
  const std::vector<Example> cli = readExamples(QStringLiteral(KELVARA_MAN_DIR "/kelvara-cli.1"), &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  QStringList commands;
  for (const Example& e : cli)
    if (e.command.startsWith(QLatin1String("kelvara-cli "))) commands << e.command.section(QLatin1Char(' '), 1, 1);
  for (const char* c :
       {"ports",  "devices", "lines", "params", "read",   "poll",    "write",   "write32", "raw",  "get", "set",
        "backup", "restore", "diff",  "record", "faults", "explain", "journal", "report",  "scan", "help"})
    EXPECT_TRUE(commands.contains(QLatin1String(c))) << c;
  EXPECT_GE(readExamples(QStringLiteral(KELVARA_MAN_DIR "/kelvara-drivesim.1"), &error).size(), 4u);
}

}  // namespace
