// kelvara-cli and the commissioning journal against the virtual drives: each
// write of each command is in the journal once, with what the drive held
// before and what it holds after; a run killed in the middle of a batch
// leaves every write it recorded and a whole file; the report reads the
// drives and writes nothing, and its PDF holds every differing setting,
// fault record and change.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <set>

#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/wire_tap.h"

using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::RunCli;
using kelvara::test::WireTap;

namespace {

// One record of `kelvara-cli journal`, by its columns.
struct Line {
  QStringList cells;
  QString time() const { return cells.value(0); }
  QString station() const { return cells.value(1); }
  QString drive() const { return cells.value(2); }
  QString type() const { return cells.value(3); }
  QString reg() const { return cells.value(4); }
  QString code() const { return cells.value(5); }
  QString before() const { return cells.value(7); }
  QString after() const { return cells.value(8); }
  QString source() const { return cells.value(10); }
  QString origin() const { return cells.value(11); }
  QString outcome() const { return cells.value(12); }
  QString detail() const { return cells.value(13); }
  QString port() const { return cells.value(14); }
};

class CliJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Lst")));
    for (const char* f : {"SysSet.dll", "dJSON.dll"})
      ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f),
                              home.filePath(QStringLiteral("Lst/")) + QLatin1String(f)));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), home.filePath(QStringLiteral("Lst/InverterD.jpg"))));
    // The installation's line is the simulator's: its drives are named there.
    setInstallationPort(sim.path);
  }
  // The line of the installation (the settings file's COM) and, when given,
  // its language.
  void setInstallationPort(const QString& port, int english = -1) {
    QFile f(home.filePath(QStringLiteral("Lst/SysSet.dll")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    text.replace(QRegularExpression(QStringLiteral("(?m)^COM=.*$")), QStringLiteral("COM=") + port);
    if (english >= 0)
      text.replace(QRegularExpression(QStringLiteral("(?m)^English=.*$")), QStringLiteral("English=%1").arg(english));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
  }
  CliRun cli(QStringList args, const QString& port = QString(), int timeoutMs = 30000) {
    for (QString& a : args)
      if (a == QLatin1String("PORT")) a = port.isEmpty() ? sim.path : port;
    return RunCli(args, timeoutMs, home.path());
  }
  std::vector<Line> journal(const QStringList& options = {}) {
    const CliRun r = cli(QStringList{QStringLiteral("journal")} + options);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    std::vector<Line> out;
    for (const QString& l : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) out.push_back({l.split('\t')});
    return out;
  }
  QString journalFile() const { return home.filePath(QStringLiteral("Data/journal/journal.db")); }

  DriveSim sim;  // the three drives of the demo installation
  QTemporaryDir home;
};

QString pdfText(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {};
  // Ligatures (the "ff" of "differ") as the letters they are.
  return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

}  // namespace

TEST_F(CliJournal, EachWriteOfEachCommandIsThereOnceWithBeforeAndAfter) {
  // What the drive holds before, as a person would ask.
  ASSERT_TRUE(cli({"get", "PORT", "1", "V7111", "P0.08"}).out.startsWith(QStringLiteral("P0.08\t50.00")));
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P0.08", "12.5"}).code, 0);
  ASSERT_EQ(cli({"write", "PORT", "1", "0xF009", "1"}).code, 0);
  ASSERT_EQ(cli({"write32", "PORT", "1", "0xF710", "123456"}).code, 0);
  // Outside its limits: the drive refuses it, and that is recorded too.
  EXPECT_EQ(cli({"write", "PORT", "1", "0xF008", "60000"}).code, 1);
  // restore writes what differs from a file: P0.08 back to 50.00, P0.13 to 45.00.
  QTemporaryDir files;
  const QString file = files.filePath(QStringLiteral("b.txt"));
  ASSERT_EQ(cli({"backup", "PORT", "2", "MV411X", file}).code, 0);
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P0.13", "45"}).code, 0);
  const QString v7111 = files.filePath(QStringLiteral("v.txt"));
  ASSERT_EQ(cli({"backup", "PORT", "1", "V7111", v7111}).code, 0);
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P0.13", "40"}).code, 0);
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P0.08", "20"}).code, 0);
  const CliRun restored = cli({"restore", "PORT", "1", "V7111", v7111, "--yes"});
  ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
  // Reads leave nothing in the journal.
  ASSERT_EQ(cli({"read", "PORT", "1", "0xF008", "2"}).code, 0);
  ASSERT_EQ(cli({"diff", "PORT", "1", "V7111"}).code, 0);

  const std::vector<Line> lines = journal();
  struct Expected {
    const char* origin;
    const char* reg;
    const char* code;
    const char* before;
    const char* after;
    const char* outcome;
  };
  const Expected expected[] = {
      {"set", "0xF008", "P0.08", "50.00", "12.50", "confirmed"},
      {"write", "0xF009", "P0.09", "", "1", "confirmed"},
      {"write32", "0xF710", "P7.16", "", "123456", "confirmed"},
      {"write", "0xF008", "P0.08", "", "600.00", "refused"},
      {"set", "0xF00D", "P0.13", "50.00", "45.00", "confirmed"},
      {"set", "0xF00D", "P0.13", "45.00", "40.00", "confirmed"},
      {"set", "0xF008", "P0.08", "12.50", "20.00", "confirmed"},
      {"restore", "0xF008", "P0.08", "20.00", "12.50", "confirmed"},
      {"restore", "0xF00D", "P0.13", "40.00", "45.00", "confirmed"},
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const Expected& e = expected[i];
    const std::string row = l.cells.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(l.station(), QStringLiteral("1")) << row;
    EXPECT_EQ(l.type(), QStringLiteral("V7111")) << row;
    EXPECT_TRUE(l.drive().startsWith(QStringLiteral("1号变频器"))) << row;
    EXPECT_EQ(l.port(), sim.path) << row;
    EXPECT_EQ(l.origin(), QLatin1String(e.origin)) << row;
    EXPECT_EQ(l.reg(), QLatin1String(e.reg)) << row;
    EXPECT_EQ(l.code(), QLatin1String(e.code)) << row;
    EXPECT_EQ(l.before(), QLatin1String(e.before)) << row;
    EXPECT_EQ(l.after(), QLatin1String(e.after)) << row;
    EXPECT_EQ(l.source(), QStringLiteral("command")) << row;
    EXPECT_EQ(l.outcome(), QLatin1String(e.outcome)) << row;
  }
  EXPECT_TRUE(lines[3].detail().contains(QStringLiteral("exception 3"))) << lines[3].detail().toStdString();

  // The listing's filters and its CSV.
  EXPECT_TRUE(journal({"--station", "2"}).empty());
  EXPECT_EQ(journal({"--station", "1"}).size(), lines.size());
  EXPECT_TRUE(journal({"--since", QDateTime::currentDateTime().addDays(1).toString("yyyy-MM-dd")}).empty());
  const auto sinceLast =
      std::count_if(lines.begin(), lines.end(), [&](const Line& l) { return l.time() >= lines.back().time(); });
  EXPECT_EQ(journal({"--since", lines.back().time()}).size(), static_cast<size_t>(sinceLast));
  const CliRun csv = cli({"journal", "--csv"});
  EXPECT_EQ(csv.code, 0);
  const QStringList csvLines = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(csvLines.size(), static_cast<int>(lines.size()) + 1);
  EXPECT_TRUE(
      csvLines[0].endsWith(QStringLiteral("time,station,drive,type,register,code,name,before,after,unit,"
                                          "source,by,result,detail,port")))
      << csvLines[0].toStdString();
  EXPECT_EQ(cli({"journal", "--since", "soon"}).code, 2);
}

// A journal that cannot be written stops no write: the command does what
// it was asked, says once that the change is not recorded and that the
// write went out all the same, and does not end as a success.
TEST_F(CliJournal, JournalThatCannotBeWrittenStopsNoWrite) {
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Data/journal")));
  QFile junk(journalFile());
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a journal");
  junk.close();
  const CliRun r = cli({"set", "PORT", "1", "V7111", "P0.08", "12.5", "--english"});
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("P0.08\t12.50"))) << r.out.toStdString();
  EXPECT_EQ(r.err.count(QStringLiteral("changes are not recorded")), 1) << r.err.toStdString();
  EXPECT_EQ(r.err.count(QStringLiteral("the write went out, but the journal did not record it")), 1)
      << r.err.toStdString();
  // The drive holds the value written.
  const CliRun get = cli({"get", "PORT", "1", "V7111", "P0.08"});
  EXPECT_TRUE(get.out.startsWith(QStringLiteral("P0.08\t12.50"))) << get.out.toStdString();
  ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
  EXPECT_EQ(junk.readAll(), QByteArray("not a journal"));
}

// A write to a line that is not the installation's is journaled with its
// line and under no drive of the installation, though the station is one
// of its; the listing and the report tell lines apart.
TEST_F(CliJournal, WritesAreCreditedToTheLineTheyWentOutOn) {
  DriveSim other;  // another line, whose station 1 is no drive of ours
  ASSERT_TRUE(other.path.startsWith('/'));
  ASSERT_EQ(cli({"write", "PORT", "1", "0xF009", "1"}).code, 0);
  ASSERT_EQ(cli({"write", "PORT", "1", "0xF00D", "4321"}, other.path).code, 0);
  const std::vector<Line> lines = journal();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].drive().startsWith(QStringLiteral("1号变频器"))) << lines[0].drive().toStdString();
  EXPECT_EQ(lines[0].port(), sim.path);
  EXPECT_EQ(lines[1].station(), QStringLiteral("1"));
  EXPECT_TRUE(lines[1].drive().isEmpty()) << lines[1].cells.join('|').toStdString();
  EXPECT_TRUE(lines[1].type().isEmpty()) << lines[1].cells.join('|').toStdString();
  EXPECT_EQ(lines[1].port(), other.path);
  const std::vector<Line> onOther = journal({"--port", other.path});
  ASSERT_EQ(onOther.size(), 1u);
  EXPECT_EQ(onOther[0].after(), QStringLiteral("4321"));
  EXPECT_EQ(cli({"journal", "--port", "tcp://10.0.0.9"}).out, QString());
  // The report of station 1 of the installation holds its own change only.
  QTemporaryDir out;
  const QString html = out.filePath(QStringLiteral("r.html"));
  const CliRun r = cli({"report", "PORT", "1", "--html", html, "--english"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  QFile h(html);
  ASSERT_TRUE(h.open(QIODevice::ReadOnly));
  const QString page = QString::fromUtf8(h.readAll());
  EXPECT_TRUE(page.contains(QStringLiteral("<td></td><td>1</td>"))) << page.toStdString();
  EXPECT_FALSE(page.contains(QStringLiteral("4321"))) << "another line's change in the report";
}

// restore killed (SIGKILL) at many moments of its writes: the journal is a
// whole file, and every write seen on the wire is in it; an entry whose
// frame may not have left, or whose answer never came, says so.
TEST_F(CliJournal, KillAtAnyMomentKeepsEveryWriteSeenOnTheWire) {
  QTemporaryDir files;
  const QString defaults = files.filePath(QStringLiteral("defaults.txt"));
  ASSERT_EQ(cli({"backup", "PORT", "1", "V7111", defaults}).code, 0);
  const char* changed[][2] = {{"P0.08", "12.5"}, {"P0.13", "45.00"}, {"P0.17", "5.5"},   {"P0.18", "6.5"},
                              {"P2.01", "3.0"},  {"P3.13", "-12.5"}, {"P6.08", "1.100"}, {"P7.16", "123456"}};
  // Answers that come late (yet within the period) keep each write on the
  // line for a while, so that kills land before, during and after writes.
  sim.control(QStringLiteral("late 60"));
  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  setInstallationPort(tap.path);
  const auto journalHas = [&](const std::vector<uint8_t>& w, const std::vector<Line>& lines) {
    const QString reg = QStringLiteral("0x%1")
                            .arg(w[2] << 8 | w[3], 4, 16, QLatin1Char('0'))
                            .toUpper()
                            .replace(QStringLiteral("0X"), QStringLiteral("0x"));
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.reg() == reg; });
  };
  int killedMidWrite = 0;
  // Kill after the first write is seen, then a little later each round.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    sim.control(QStringLiteral("late 0"));
    for (const auto& c : changed) {
      // Through the tap: it holds the simulator's line.
      const CliRun set = cli({"set", "PORT", "1", "V7111", c[0], c[1]}, tap.path);
      ASSERT_EQ(set.code, 0) << c[0] << ": " << set.err.toStdString();
    }
    sim.control(QStringLiteral("late 60"));
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(journalFile() + QLatin1String(suffix));
    tap.clear();
    QProcess restore;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARA_HOME"), home.path());
    restore.setProcessEnvironment(env);
    restore.start(QStringLiteral(KELVARA_CLI),
                  {QStringLiteral("restore"), tap.path, QStringLiteral("1"), QStringLiteral("V7111"), defaults,
                   QStringLiteral("--yes"), QStringLiteral("--period-ms"), QStringLiteral("200")});
    ASSERT_TRUE(restore.waitForStarted(5000));
    const size_t writesBeforeKill = 1 + static_cast<size_t>(round) / 2;
    QElapsedTimer t;
    t.start();
    while (tap.writes().size() < writesBeforeKill && restore.state() == QProcess::Running && t.elapsed() < 30000)
      restore.waitForFinished(2);
    // Odd rounds let the write's answer be on its way first.
    if (round % 2 == 1) {
      QElapsedTimer wait;
      wait.start();
      while (wait.elapsed() < 20 * (round + 1) && restore.state() == QProcess::Running) restore.waitForFinished(2);
    }
    restore.kill();
    restore.waitForFinished(5000);
    const auto writes = tap.writes();
    ASSERT_GE(writes.size(), writesBeforeKill);
    ASSERT_LT(writes.size(), std::size(changed)) << "the run ended before it was killed";

    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("killed"));
      db.setDatabaseName(journalFile());
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
      EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
      q.finish();
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("killed"));
    const std::vector<Line> lines = journal();
    for (const auto& w : writes) EXPECT_TRUE(journalHas(w, lines)) << "a write on the wire is not in the journal";
    std::set<QString> onWire;
    for (const auto& w : writes)
      onWire.insert(QStringLiteral("0x%1")
                        .arg(w[2] << 8 | w[3], 4, 16, QLatin1Char('0'))
                        .toUpper()
                        .replace(QStringLiteral("0X"), QStringLiteral("0x")));
    for (const Line& l : lines) {
      EXPECT_EQ(l.origin(), QStringLiteral("restore"));
      if (l.outcome() == QLatin1String("sent, outcome unknown")) {
        ++killedMidWrite;
        continue;  // recorded as it left: it may or may not have reached the wire
      }
      EXPECT_TRUE(onWire.count(l.reg())) << l.reg().toStdString() << " confirmed but never written";
      EXPECT_EQ(l.outcome(), QStringLiteral("confirmed"));
    }
    // At most the one write on its way is without its outcome.
    EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                            [](const Line& l) { return l.outcome() == QLatin1String("sent, outcome unknown"); }),
              1);
  }
  // Some kill landed while a write waited for its answer.
  EXPECT_GT(killedMidWrite, 0);
}

// The report of the three demo drives: only reads go out; the PDF (and
// the HTML) hold each setting that differs from its default as the drive
// now holds it, the fault record and each change of the journal.
TEST_F(CliJournal, ReportReadsOnlyAndHoldsEveryDifferenceFaultAndChange) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
      << "pdftotext (poppler-utils) is needed: scripts/setup.sh installs it";
  // Everything goes over the tap, the installation's line.
  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  setInstallationPort(tap.path);
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P0.08", "12.5"}, tap.path).code, 0);
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P7.16", "123456"}, tap.path).code, 0);
  ASSERT_EQ(cli({"write", "PORT", "2", "0x006A", "150"}, tap.path).code, 0);
  // A run command: listed apart from the settings.
  ASSERT_EQ(cli({"write", "PORT", "1", "0x2000", "1"}, tap.path).code, 0);
  ASSERT_EQ(cli({"write", "PORT", "1", "0x2000", "6"}, tap.path).code, 0);
  ASSERT_EQ(sim.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  // What differs from the defaults, as diff reads it.
  std::vector<QStringList> differing;
  for (const char* d : {"1 V7111", "2 MV411X", "3 RW911X"}) {
    const QStringList sd = QString::fromLatin1(d).split(' ');
    const CliRun r = cli({"diff", "PORT", sd[0], sd[1]}, tap.path);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const QString& l : r.out.split('\n', Qt::SkipEmptyParts)) differing.push_back(l.split('\t'));
  }
  ASSERT_GE(differing.size(), 3u);

  tap.clear();
  QTemporaryDir out;
  const QString pdf = out.filePath(QStringLiteral("report.pdf"));
  const QString html = out.filePath(QStringLiteral("report.html"));
  const CliRun r = cli({"report", "PORT", "1,2,3", "--pdf", pdf, "--html", html, "--english", "--customer",
                        "Acme Water", "--site", "Pump house 3", "--technician", "L. Chen", "--note", "handed over"},
                       tap.path, 60000);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(tap.writes().empty()) << "the report wrote to a drive";
  ASSERT_FALSE(tap.requests().empty());
  for (const auto& q : tap.requests()) EXPECT_EQ(q[1], 0x03);

  const QString text = pdfText(pdf);
  ASSERT_FALSE(text.isEmpty()) << "no text in " << pdf.toStdString();
  QFile h(html);
  ASSERT_TRUE(h.open(QIODevice::ReadOnly));
  const QString page = QString::fromUtf8(h.readAll());
  // Blanks and line breaks as the layout puts them do not count.
  const auto flat = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s+"))); };
  const QString flatText = flat(text);
  for (const QStringList& d : differing) {
    const QString row = d[0] + d[2];  // code and value now, side by side in the table
    EXPECT_TRUE(flatText.contains(flat(d[0] + d[1].left(4)))) << d.join(' ').toStdString();
    EXPECT_TRUE(flatText.contains(flat(d[2]))) << d.join(' ').toStdString();
    EXPECT_TRUE(page.contains(
        QStringLiteral("<td>%1</td><td>%2</td><td>%3</td>").arg(d[0], d[1].toHtmlEscaped(), d[2].toHtmlEscaped())))
        << row.toStdString();
  }
  // The fault record the drive keeps: code 14, named as the installation's
  // fault table names it. (A narrow column may break the name over two
  // lines of the PDF.)
  EXPECT_TRUE(page.contains(QStringLiteral("<td>1</td><td>14</td><td>Power module overheated</td>")));
  EXPECT_TRUE(flatText.contains(QStringLiteral("14Power")) && flatText.contains(QStringLiteral("overheated")))
      << text.toStdString();
  // Each change of the journal, with its values; the run and stop commands
  // under their own heading, after the settings' changes.
  const qsizetype commandsAt = page.indexOf(QStringLiteral("Control commands"));
  ASSERT_GT(commandsAt, 0);
  EXPECT_GT(page.indexOf(QStringLiteral("<td>0x2000</td>"), commandsAt), commandsAt);
  EXPECT_LT(page.indexOf(QStringLiteral("<td>P0.08</td><td>")), commandsAt);
  for (const Line& l : journal()) {
    EXPECT_TRUE(flatText.contains(flat(l.code().isEmpty() ? l.reg() : l.code()))) << l.cells.join('|').toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<td>%1</td><td>%2</td>").arg(l.before(), l.after())))
        << l.cells.join('|').toStdString();
  }
  EXPECT_TRUE(text.contains(QStringLiteral("Installation")));
  // The hand-over: who and where, the drive's identification as read, the
  // signatures, the pages.
  for (const char* said :
       {"Acme Water", "Pump house 3", "L. Chen", "handed over", "Software version", "Signature", "page 1 of "})
    EXPECT_TRUE(text.contains(QLatin1String(said))) << said;
  for (const char* station : {"(station 1)", "(station 2)", "(station 3)"})
    EXPECT_TRUE(text.contains(QLatin1String(station))) << station;
}

// The report of a Chinese installation is Chinese, every text of its own:
// no English sentence in it (words such as CRC, Modbus or a model name
// aside), its pages numbered in Chinese.
TEST_F(CliJournal, ReportOfAChineseInstallationIsChinese) {
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P0.08", "12.5"}).code, 0);
  ASSERT_EQ(cli({"write", "PORT", "1", "0x2000", "1"}).code, 0);
  QTemporaryDir out;
  const QString pdf = out.filePath(QStringLiteral("report.pdf"));
  const CliRun r =
      cli({"report", "PORT", "1", "--pdf", pdf, "--customer", "自来水公司", "--technician", "陈工"}, QString(), 60000);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  const QString text = pdfText(pdf);
  ASSERT_FALSE(text.isEmpty());
  for (const char* said : {"调试报告", "自来水公司", "陈工", "签字", "第 1 页", "控制命令", "软件版本"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(said))) << said << "\n" << text.toStdString();
  // Two English words in a row make a sentence; the allowed words are not.
  QString rest = text;
  for (const char* allowed : {"Modbus TCP", "Modbus", "CRC", "TCP", "hex", "V7111", "MV411X", "RW911X", "ms", "Hz"})
    rest.replace(QLatin1String(allowed), QStringLiteral(" "));
  const QRegularExpression sentence(QStringLiteral("[A-Za-z]{2,}[ ,.:;]+[A-Za-z]{2,}"));
  const QRegularExpressionMatch m = sentence.match(rest);
  EXPECT_FALSE(m.hasMatch()) << "English in the Chinese report: " << m.captured(0).toStdString();
}

TEST_F(CliJournal, ReportOfAStationTheInstallationLacksReadsNothing) {
  WireTap tap(sim.path);
  const CliRun r = cli({"report", "PORT", "1,9", "--html", home.filePath(QStringLiteral("r.html"))}, tap.path);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("no drive with station 9"))) << r.err.toStdString();
  EXPECT_TRUE(tap.requests().empty());
  EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("r.html"))));
  EXPECT_EQ(cli({"report", "PORT", "1"}).code, 2);  // no document named
}
