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
    EXPECT_FALSE(l.drive().isEmpty()) << row;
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
                                          "source,by,result,detail")))
      << csvLines[0].toStdString();
  EXPECT_EQ(cli({"journal", "--since", "soon"}).code, 2);
}

// A journal that cannot be written stops no write: the command does what
// it was asked and says once that the change is not recorded.
TEST_F(CliJournal, JournalThatCannotBeWrittenStopsNoWrite) {
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Data/journal")));
  QFile junk(journalFile());
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a journal");
  junk.close();
  const CliRun r = cli({"set", "PORT", "1", "V7111", "P0.08", "12.5"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("P0.08\t12.50"))) << r.out.toStdString();
  EXPECT_EQ(r.err.count(QStringLiteral("changes are not recorded")), 1) << r.err.toStdString();
  ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
  EXPECT_EQ(junk.readAll(), QByteArray("not a journal"));
}

// restore killed (SIGKILL) in the middle of its writes: the journal is a
// whole file holding every write the run had recorded: all the writes
// that went out, but perhaps the one on the line at the kill.
TEST_F(CliJournal, KillInTheMiddleOfABatchKeepsEveryRecordedWrite) {
  QTemporaryDir files;
  const QString defaults = files.filePath(QStringLiteral("defaults.txt"));
  ASSERT_EQ(cli({"backup", "PORT", "1", "V7111", defaults}).code, 0);
  const char* changed[][2] = {{"P0.08", "12.5"}, {"P0.13", "45.00"}, {"P0.17", "5.5"},   {"P0.18", "6.5"},
                              {"P2.01", "3.0"},  {"P3.13", "-12.5"}, {"P6.08", "1.100"}, {"P7.16", "123456"}};
  for (const auto& c : changed) ASSERT_EQ(cli({"set", "PORT", "1", "V7111", c[0], c[1]}).code, 0) << c[0];
  QFile::remove(journalFile());
  QFile::remove(journalFile() + QStringLiteral("-wal"));
  QFile::remove(journalFile() + QStringLiteral("-shm"));

  // Answers that come late (yet within the period) keep each write on the
  // line long enough to be killed between two of them, however fast the
  // machine polls the tap.
  sim.control(QStringLiteral("late 80"));
  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  QProcess restore;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KELVARA_HOME"), home.path());
  restore.setProcessEnvironment(env);
  restore.start(QStringLiteral(KELVARA_CLI),
                {QStringLiteral("restore"), tap.path, QStringLiteral("1"), QStringLiteral("V7111"), defaults,
                 QStringLiteral("--yes"), QStringLiteral("--period-ms"), QStringLiteral("200")});
  ASSERT_TRUE(restore.waitForStarted(5000));
  QElapsedTimer t;
  t.start();
  while (tap.writes().size() < 4 && restore.state() == QProcess::Running && t.elapsed() < 30000)
    restore.waitForFinished(5);
  restore.kill();
  restore.waitForFinished(5000);
  const auto writes = tap.writes();
  ASSERT_GE(writes.size(), 4u);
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
  std::set<QString> written;
  for (const auto& w : writes)
    written.insert(QStringLiteral("0x%1")
                       .arg(w[2] << 8 | w[3], 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .replace(QStringLiteral("0X"), QStringLiteral("0x")));
  const std::vector<Line> lines = journal();
  EXPECT_GE(lines.size() + 1, writes.size());
  EXPECT_LE(lines.size(), writes.size());
  for (const Line& l : lines) {
    EXPECT_TRUE(written.count(l.reg())) << l.reg().toStdString() << " recorded but never written";
    EXPECT_EQ(l.outcome(), QStringLiteral("confirmed"));
    EXPECT_EQ(l.origin(), QStringLiteral("restore"));
  }
}

// The report of the three demo drives: only reads go out; the PDF (and
// the HTML) hold each setting that differs from its default as the drive
// now holds it, the fault record and each change of the journal.
TEST_F(CliJournal, ReportReadsOnlyAndHoldsEveryDifferenceFaultAndChange) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
      << "pdftotext (poppler-utils) is needed: scripts/setup.sh installs it";
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P0.08", "12.5"}).code, 0);
  ASSERT_EQ(cli({"set", "PORT", "1", "V7111", "P7.16", "123456"}).code, 0);
  ASSERT_EQ(cli({"write", "PORT", "2", "0x006A", "150"}).code, 0);
  ASSERT_EQ(sim.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  // What differs from the defaults, as diff reads it.
  std::vector<QStringList> differing;
  for (const char* d : {"1 V7111", "2 MV411X", "3 RW911X"}) {
    const QStringList sd = QString::fromLatin1(d).split(' ');
    const CliRun r = cli({"diff", "PORT", sd[0], sd[1]});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const QString& l : r.out.split('\n', Qt::SkipEmptyParts)) differing.push_back(l.split('\t'));
  }
  ASSERT_GE(differing.size(), 3u);

  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  QTemporaryDir out;
  const QString pdf = out.filePath(QStringLiteral("report.pdf"));
  const QString html = out.filePath(QStringLiteral("report.html"));
  const CliRun r = cli({"report", "PORT", "1,2,3", "--pdf", pdf, "--html", html}, tap.path, 60000);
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
  // Each change of the journal, with its values.
  for (const Line& l : journal()) {
    EXPECT_TRUE(flatText.contains(flat(l.code().isEmpty() ? l.reg() : l.code()))) << l.cells.join('|').toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<td>%1</td><td>%2</td>").arg(l.before(), l.after())))
        << l.cells.join('|').toStdString();
  }
  EXPECT_TRUE(text.contains(QStringLiteral("Installation")));
  for (const char* station : {"(station 1)", "(station 2)", "(station 3)"})
    EXPECT_TRUE(text.contains(QLatin1String(station))) << station;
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
