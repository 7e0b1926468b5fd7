// kelvara-cli type on a copy of the shipped installation: a drive type no
// one here wrote, as a workbook that openpyxl (an independent writer)
// makes, checked, imported, listed and exported; a broken copy named
// problem by problem, nothing changed; every shipped type exported as a
// workbook and imported into an empty installation gives the same rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/test_database.h"
#include "support/wire_tap.h"

using namespace kelvara;
using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::RunCli;
using kelvara::test::WireTap;

namespace {

// A water-supply controller that behaves as the MV411 family, to argv[1].
const char* const kWritePumpBook = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook(); d = wb.active; d.title = "Drive"
for r in [("Key","Value"),("Type","ZX300"),("Name zh","ZX300 恒压供水"),("Name en","ZX300 water supply"),("Family","MV411")]:
    d.append(r)
p = wb.create_sheet("Parameters")
p.append(["Code","Register","Name zh","Name en","Unit","Decimals","Min","Max","Default","Access"])
p.append(["P101",101,"频率源","Frequency source","",0,"0","5","0","RW"])
p.append(["P103",103,"最大频率","Maximum frequency","Hz",2,"50.00","400.00","50.00","STOP"])
p.append(["P106",106,"加速时间","Acceleration time","s",1,"0.1","3600.0","10.0","RW"])
m = wb.create_sheet("Monitor"); m.append(["Register","Name zh","Name en","Unit","Decimals"]); m.append([2,"运行频率","Running frequency","Hz",2])
wb.save(sys.argv[1])
)PY";

// Writes the ZX200 workbook to argv[1]; with argv[2] == "broken", a copy
// with one fault in each of several cells.
const char* const kWriteBook = R"PY(
import sys, openpyxl
broken = len(sys.argv) > 2 and sys.argv[2] == "broken"
wb = openpyxl.Workbook()
d = wb.active; d.title = "Drive"
rows = [("Key","Value"),("Type","ZX200"),("Name zh","ZX200 泵控制器"),("Name en","ZX200 pump controller"),
        ("Family","generic"),("Max read",16),("Code prefix","F"),("State register","0x3000"),("Fault register","0x3001"),
        ("Command register","0x2000"),("Run",1),("Reverse",2),("Stop",5),("Reset",7),("Frequency register","0x2001"),
        ("Frequency decimals",2),("Running frequency register","0x3002")]
if broken: rows = [r for r in rows if r[0] != "Command register"]
for r in rows: d.append(r)
p = wb.create_sheet("Parameters")
p.append(["Code","Register","Name zh","Name en","Unit","Decimals","Min","Max","Default","Access","Group","Note zh","Note en"])
p.append(["F0.00","0x1F0000" if broken else "0xF000","最高频率","Maximum frequency","Hz",2,"50.00","400.00","50.00","STOP","F0","",""])
p.append(["F0.00" if broken else "F0.01",61441,"加速时间","Acceleration time","s",5 if broken else 1,"0.1","3600.0","10.0","RW","F0","",""])
p.append(["D0.00","0x3002","运行频率","Running frequency","Hz",2,"","","","WX" if broken else "RO","D0","",""])
m = wb.create_sheet("Monitor"); m.append(["Register","Name zh","Name en","Unit","Decimals"])
m.append(["0x3009" if broken else "0x3002","运行频率","Running frequency","Hz",2])
f = wb.create_sheet("Faults"); f.append(["Code","Name zh","Name en"]); f.append([1,"过流","Overcurrent"])
s = wb.create_sheet("States"); s.append(["Value","Text zh","Text en","Running"])
s.append([0,"停机","Stopped",0]); s.append([1,"运行","Running",1])
wb.save(sys.argv[1])
)PY";

// The cells of one sheet of a workbook as openpyxl reads them: "A1=text" lines.
const char* const kReadSheet = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])[sys.argv[2]]
for row in ws.iter_rows():
    for c in row:
        if c.value is not None: print(f"{c.coordinate}={c.value}")
)PY";

// Runs the script through python3 -c, so the entries in args arrive as sys.argv[1] onward. The
// wait is capped at 60 s. When code is given it gets -1 if the interpreter did not exit normally,
// otherwise its exit code. Standard output and standard error come back joined, so callers can
// print either in a failure message.
QString python(const char* script, const QStringList& args, int* code = nullptr) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
  p.waitForFinished(60000);
  if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// Each test gets a fresh temporary home holding a copy of the files shipped beside the CLI in Lst.
// It also gets the ZX200 workbook written there by openpyxl, so the checks below work on a copy
// and never on the shipped files.
class CliTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    const QString bin = QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Lst"))));
    // The home is new and empty, so each copy starts with no file at its target.
    for (const QString& name : QDir(bin + QStringLiteral("/Lst")).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/Lst/") + name, home.filePath(QStringLiteral("Lst/") + name)));
    book = home.filePath(QStringLiteral("zx200.xlsx"));
    int code = 0;
    // Without a second argument the script writes the valid ZX200 workbook; only the "broken"
    // argument injects faults.
    const QString said = python(kWriteBook, {book}, &code);
    ASSERT_EQ(code, 0) << said.toStdString();
  }
  // Every call adds --english, so the error text matched below is the English one, and it runs
  // against this fixture's home with a 60 s limit.
  CliRun cli(const QStringList& args) {
    return RunCli(args + QStringList{QStringLiteral("--english")}, 60000, home.path());
  }
  // This is the installation's database file; the round-trip test opens the same file name with
  // the QSQLITE driver.
  QString db() const { return home.filePath(QStringLiteral("Lst/InverterD.jpg")); }

  QTemporaryDir home;
  QString book;
};

}  // namespace

TEST_F(CliTypes, AGenericTypeIsCheckedImportedListedAndExported) {
  // A valid book passes check with exit 0 and nothing on stdout. The summary goes to stderr, and
  // its counts follow the script's rows: three Parameters rows, one Monitor row and one Faults
  // row.
  CliRun r = cli({QStringLiteral("type"), QStringLiteral("check"), book});
  EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains(QStringLiteral("no problems (3 parameters, 1 monitor values, 1 faults)")))
      << r.err.toStdString();

  r = cli({QStringLiteral("type"), QStringLiteral("import"), book});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  r = cli({QStringLiteral("type"), QStringLiteral("list")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // One import lists two records. ZX200 is shown with the Chinese name and ZX200X with the English
  // one, both with family generic and 3 parameters.
  EXPECT_TRUE(r.out.contains(QStringLiteral("ZX200\tZX200 泵控制器\tgeneric\t3\timported\n"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("ZX200X\tZX200 pump controller\tgeneric\t3\timported\n")));
  EXPECT_TRUE(r.out.contains(QStringLiteral("V7111\tV7111 通用变频器\tV7111\t201\tbuilt-in\n")));
  // Eight newlines means eight records, one a line, and that count includes the two the import
  // just added.
  EXPECT_EQ(r.out.count(QLatin1Char('\n')), 8) << "one record a line";

  // A type that exists is replaced only when asked.
  const QStringList before = test::typeRows(db(), QStringLiteral("ZX200"));
  // Importing the same book again is refused with exit 1 and a hint naming --replace. With
  // --replace it succeeds, and since the book is unchanged the ZX200 rows equal the snapshot taken
  // before.
  r = cli({QStringLiteral("type"), QStringLiteral("import"), book});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("--replace"))) << r.err.toStdString();
  r = cli({QStringLiteral("type"), QStringLiteral("import"), book, QStringLiteral("--replace")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(test::typeRows(db(), QStringLiteral("ZX200")), before);

  // Exported, an independent reader sees the sheets as they were given.
  const QString out = home.filePath(QStringLiteral("out.xlsx"));
  // The export is asked for by the English-keyed record, yet the Drive sheet must still carry the
  // Chinese name and the register values given in the book.
  r = cli({QStringLiteral("type"), QStringLiteral("export"), QStringLiteral("ZX200X"), out});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QString drive = python(kReadSheet, {out, QStringLiteral("Drive")});
  for (const char* cell :
       {"B2=ZX200", "B3=ZX200 泵控制器", "B5=generic", "A8=Values", "B8=shown", "A11=Command register", "B11=0x2000"})
    EXPECT_TRUE(drive.contains(QString::fromUtf8(cell) + QLatin1Char('\n'))) << cell << "\n" << drive.toStdString();
  // Parameter cells are read back by an independent reader, openpyxl, so the check covers the file
  // format and not only the CLI's own reader.
  const QString params = python(kReadSheet, {out, QStringLiteral("Parameters")});
  for (const char* cell : {"A3=F0.00", "B3=0xF000", "D3=Maximum frequency", "I3=50.00", "J3=STOP"})
    EXPECT_TRUE(params.contains(QString::fromUtf8(cell) + QLatin1Char('\n'))) << cell << "\n" << params.toStdString();
}

// A broken copy: every problem named by sheet, row and column, exit 1, the
// installation unchanged.
TEST_F(CliTypes, ABrokenCopyIsNamedProblemByProblemAndChangesNothing) {
  const QString broken = home.filePath(QStringLiteral("broken.xlsx"));
  int code = 0;
  // The comma operator runs python first, then yields code, so the assertion sees the exit status
  // of that run.
  ASSERT_EQ((python(kWriteBook, {broken, QStringLiteral("broken")}, &code), code), 0);
  QFile settings(home.filePath(QStringLiteral("Lst/SysSet.dll")));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  // The settings file is snapshotted so the end of the test can show that neither check nor import
  // touched it.
  const QByteArray settingsBefore = settings.readAll();
  settings.close();
  // Check and import must both name the same problems, and import must stop before writing
  // anything.
  for (const char* action : {"check", "import"}) {
    SCOPED_TRACE(action);
    const CliRun r = cli({QStringLiteral("type"), QString::fromLatin1(action), broken});
    EXPECT_EQ(r.code, 1);
    // Each location matches one fault the broken branch injects. The Command register row is
    // dropped, row 2's register is 0x1F0000, row 3's Decimals is 5, row 4's Access is WX, and the
    // Monitor register becomes 0x3009.
    for (const char* where :
         {"Drive Command register: ", "Parameters row 2, Register: ", "Parameters row 3, Decimals: ",
          "Parameters row 4, Access: ", "Monitor row 2, Register: "})
      EXPECT_TRUE(r.out.contains(QString::fromLatin1(where))) << where << "\n" << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was changed"))) << r.err.toStdString();
  }
  // No ZX200 rows after the failed import shows that nothing reached the database.
  EXPECT_TRUE(test::typeRows(db(), QStringLiteral("ZX200")).isEmpty());
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_EQ(settings.readAll(), settingsBefore);
}

// Every shipped type as a workbook, imported into an installation whose
// database holds no type, gives the same rows: the workbooks kelvara-cli
// exports, and those the data generator writes for a technician.
TEST_F(CliTypes, EveryShippedTypeExportedAndImportedIsTheSame) {
  // The generator script lives in gen/ beside the schema SQL. It is given the CLI path and writes
  // one workbook per shipped type into this directory.
  const QString generated = home.filePath(QStringLiteral("generated"));
  {
    QProcess gen;
    gen.start(
        QStringLiteral("/usr/bin/python3"),
        {QFileInfo(QStringLiteral(KELVARA_SCHEMA_SQL)).absolutePath() + QStringLiteral("/gen/make_installation.py"),
         QStringLiteral("--workbooks"), generated, QStringLiteral("--cli"), QStringLiteral(KELVARA_CLI)});
    // A generator that hangs fails here after 120 s. A nonzero exit prints both of its output
    // streams.
    ASSERT_TRUE(gen.waitForFinished(120000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardOutput().toStdString()
                                 << gen.readAllStandardError().toStdString();
  }
  struct Source {
    const char* what;
    std::vector<QString> files;
  };
  std::vector<Source> sources{{"kelvara-cli type export", {}}, {"make_installation.py --workbooks", {}}};
  // The export side names RW911X, while the generator's file is RW911.xlsx. Three files per source
  // must still cover all six keys checked below, just as one ZX200 import filled both ZX200 and
  // ZX200X.
  for (const char* type : {"V7111", "MV411", "RW911X"}) {
    const QString file = home.filePath(QString::fromLatin1(type) + QStringLiteral(".xlsx"));
    const CliRun r = cli({QStringLiteral("type"), QStringLiteral("export"), QString::fromLatin1(type), file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    sources[0].files.push_back(file);
  }
  for (const char* type : {"V7111", "MV411", "RW911"})
    sources[1].files.push_back(generated + QLatin1Char('/') + QString::fromLatin1(type) + QStringLiteral(".xlsx"));

  for (const Source& source : sources) {
    SCOPED_TRACE(source.what);
    // A new installation per source keeps one source's imports from leaking into the other's
    // comparison.
    QTemporaryDir empty;
    ASSERT_TRUE(QDir().mkpath(empty.filePath(QStringLiteral("Lst"))));
    for (const QString& name : QDir(home.filePath(QStringLiteral("Lst"))).entryList(QDir::Files))
      ASSERT_TRUE(
          QFile::copy(home.filePath(QStringLiteral("Lst/") + name), empty.filePath(QStringLiteral("Lst/") + name)));
    const QString emptyDb = empty.filePath(QStringLiteral("Lst/InverterD.jpg"));
    {
      // The connection gets its own name so it cannot clash with the default connection.
      const QString name = QStringLiteral("cli-type-empty");
      {
        // The connection object lives in an inner block so it is destroyed before removeDatabase.
        // Qt warns if a connection is removed while still in use.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(emptyDb);
        ASSERT_TRUE(c.open());
        // Emptying these four tables leaves a database that holds no type, so every row compared
        // later must come from the imports.
        for (const char* table : {"V7111", "inf_Grid", "Invfault", "InvGroup"})
          ASSERT_TRUE(QSqlQuery(c).exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        c.close();
      }
      QSqlDatabase::removeDatabase(name);
    }
    for (const QString& file : source.files) {
      SCOPED_TRACE(file.toStdString());
      const CliRun r = RunCli({QStringLiteral("type"), QStringLiteral("import"), file, QStringLiteral("--replace")},
                              60000, empty.path());
      ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    }
    // Each key's rows in the emptied copy must equal those in the fixture's database, which export
    // only read from.
    for (const char* key : {"V7111", "V7111X", "MV411", "MV411X", "RW911", "RW911X"}) {
      SCOPED_TRACE(key);
      const QStringList want = test::typeRows(db(), QString::fromLatin1(key));
      EXPECT_FALSE(want.isEmpty());
      EXPECT_EQ(test::typeRows(emptyDb, QString::fromLatin1(key)), want);
    }
  }
}

// An imported type of the pump family, served by the virtual drives from the
// installation's database: read and written by code, a value outside its
// Min/Max refused before anything reaches the wire, a value inside written
// once.
TEST_F(CliTypes, AnImportedTypeIsServedReadAndWrittenByCode) {
  const QString pump = home.filePath(QStringLiteral("zx300.xlsx"));
  int code = 0;
  // The ZX300 book gives no register layout of its own; it names the MV411 family, and parameters,
  // names and ranges come from its sheets.
  ASSERT_EQ((python(kWritePumpBook, {pump}, &code), code), 0);
  CliRun r = cli({QStringLiteral("type"), QStringLiteral("import"), pump});
  ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();

  // The simulator reads types from this home's database, so it can serve ZX300 at station 1.
  DriveSim sim(
      {QStringLiteral("--home"), home.path() + QLatin1Char('/'), QStringLiteral("--drive"), QStringLiteral("1:ZX300")});
  ASSERT_TRUE(sim.path.startsWith(QLatin1Char('/'))) << "simulator did not start";
  WireTap tap(sim.path);
  ASSERT_FALSE(tap.path.isEmpty());
  r = cli({QStringLiteral("get"), tap.path, QStringLiteral("1"), QStringLiteral("ZX300"), QStringLiteral("P103"),
           QStringLiteral("P106")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Each value is printed with its own row's decimals. P103's default 50.00 has two and P106's
  // 10.0 has one.
  EXPECT_EQ(r.out, QStringLiteral("P103\t50.00\tHz\t最大频率\nP106\t10.0\ts\t加速时间\n"));

  // Clearing the tap leaves only the traffic of the set commands below to count.
  tap.clear();
  r = cli({QStringLiteral("set"), tap.path, QStringLiteral("1"), QStringLiteral("ZX300"), QStringLiteral("P103"),
           QStringLiteral("500.00")});
  // A value of 500.00 is above P103's Max of 400.00. It is refused with exit 1 and a message
  // giving the range, and the tap shows no write.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("50.00 to 400.00"))) << r.err.toStdString();
  EXPECT_TRUE(tap.writes().empty()) << "refused before the wire";

  r = cli({QStringLiteral("set"), tap.path, QStringLiteral("1"), QStringLiteral("ZX300"), QStringLiteral("P106"),
           QStringLiteral("20.0")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  ASSERT_EQ(tap.writes().size(), 1u);
  // Bytes 2 and 3 of the single write are the register, 0 and 106 for P106. Bytes 4 and 5 are the
  // value: 20.0 at one decimal is 200.
  EXPECT_EQ(tap.writes()[0][2], 0);
  EXPECT_EQ(tap.writes()[0][3], 106);
  EXPECT_EQ(tap.writes()[0][4] << 8 | tap.writes()[0][5], 200);
}

// A generic type served by the virtual drives: read by code, a value
// outside its Min/Max refused before the wire, backed up whole; then
// removed again, while a built-in type is never removed.
TEST_F(CliTypes, AGenericTypeIsServedReadBackedUpAndRemoved) {
  CliRun r = cli({QStringLiteral("type"), QStringLiteral("import"), book});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  {
    // The drive sits at station 3, not 1, so the commands must address the station given here.
    DriveSim sim({QStringLiteral("--home"), home.path() + QLatin1Char('/'), QStringLiteral("--drive"),
                  QStringLiteral("3:ZX200")});
    ASSERT_TRUE(sim.path.startsWith(QLatin1Char('/'))) << "simulator did not start";
    WireTap tap(sim.path);
    ASSERT_FALSE(tap.path.isEmpty());
    r = cli({QStringLiteral("get"), tap.path, QStringLiteral("3"), QStringLiteral("ZX200X"), QStringLiteral("F0.00"),
             QStringLiteral("F0.01")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The --english flag picks the English names from the book, and values use the Decimals
    // column: 2 for F0.00 and 1 for F0.01.
    EXPECT_EQ(r.out, QStringLiteral("F0.00\t50.00\tHz\tMaximum frequency\nF0.01\t10.0\ts\tAcceleration time\n"));

    tap.clear();
    r = cli({QStringLiteral("set"), tap.path, QStringLiteral("3"), QStringLiteral("ZX200X"), QStringLiteral("F0.00"),
             QStringLiteral("500.00")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("50.00 to 400.00"))) << r.err.toStdString();
    EXPECT_TRUE(tap.writes().empty()) << "refused before the wire";

    // A backup reads every setting and writes them to the file; the tap must show no write.
    const QString saved = home.filePath(QStringLiteral("zx200-backup.txt"));
    r = cli({QStringLiteral("backup"), tap.path, QStringLiteral("3"), QStringLiteral("ZX200X"), saved});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Each setting with its register and the value the drive gave.
    EXPECT_TRUE(text.contains(QStringLiteral("Maximum frequency=06F0001388\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Acceleration time=06F0010064\r\n"))) << text.toStdString();
    EXPECT_TRUE(tap.writes().empty()) << "a backup only reads";
  }

  // Removing a built-in type fails with exit 1 and leaves its rows in place.
  r = cli({QStringLiteral("type"), QStringLiteral("remove"), QStringLiteral("V7111")});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(test::typeRows(db(), QStringLiteral("V7111")).isEmpty());
  // Removing ZX200X also removes its pair ZX200, as the message and both empty row checks confirm.
  r = cli({QStringLiteral("type"), QStringLiteral("remove"), QStringLiteral("ZX200X")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("types ZX200 and ZX200X removed"))) << r.err.toStdString();
  EXPECT_TRUE(test::typeRows(db(), QStringLiteral("ZX200")).isEmpty());
  EXPECT_TRUE(test::typeRows(db(), QStringLiteral("ZX200X")).isEmpty());
  // After removal neither key appears in the type listing.
  r = cli({QStringLiteral("type"), QStringLiteral("list")});
  EXPECT_FALSE(r.out.contains(QStringLiteral("ZX200"))) << r.out.toStdString();
}
