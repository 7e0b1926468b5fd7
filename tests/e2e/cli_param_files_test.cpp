// kelvara-cli restore, diff and backup with the parameter files a
// technician brings along, against the demo drives inside the tool (port
// SIM: station 1 V7111, 2 MV411X pump, 3 RW911X compressor): damaged
// records, a file of another drive type, files with nothing to read, rows
// after a blank workbook row, a parameter named twice. Every run is a
// fresh process whose drives start at their factory values.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

struct CliResult {
  int code = -1;
  QString out, err;
};

class CliParamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Lst")));
    for (const char* f : {"SysSet.dll", "dJSON.dll"})
      ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f), lst(QLatin1String(f))));
    const QString db = QStringLiteral(KELVARA_SHIPPED_DB);
    ASSERT_TRUE(QFile::copy(db, lst(QStringLiteral("InverterD.jpg"))));
    ASSERT_TRUE(QFile::copy(QString(db).replace(QStringLiteral("InverterD.jpg"), QStringLiteral("parametersStyle.bin")),
                            lst(QStringLiteral("parametersStyle.bin"))));
  }

  QString lst(const QString& name) const { return home.filePath(QStringLiteral("Lst/") + name); }
  QString path(const QString& name) const { return home.filePath(name); }

  void write(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // kelvara-cli COMMAND SIM STATION TYPE ARGS... in the home.
  CliResult run(const char* command, int station, const char* type, const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARA_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KELVARA_CLI),
            QStringList{QLatin1String(command), QStringLiteral("SIM"), QString::number(station), QLatin1String(type)} +
                args);
    CliResult r;
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  // A Python snippet with openpyxl, the independent workbook editor; false
  // when it is not installed or fails.
  static bool openpyxl(const QString& script) {
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) return false;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl\n") + script});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  QTemporaryDir home;
};

}  // namespace

// A record whose value is not hexadecimal, or is cut short, is refused with
// its reason and never written as some other value; the others are.
TEST_F(CliParamFiles, RecordsThatAreNotWholeAreRefusedAndNamed) {
  write(QStringLiteral("hand.txt"), QStringLiteral("[SYS]\r\nModeType=V7111\r\n[Record]\r\n"
                                                   "预置频率=06F008ZZZZ\r\n"
                                                   "加速时间1=06F01104\r\n"     // two value digits
                                                   "减速时间1=06F0120096\r\n")  // 15.0 s
                                        .toUtf8());
  const QStringList restore = {path(QStringLiteral("hand.txt")), QStringLiteral("--yes")};
  for (const QStringList& args : {restore, restore.mid(0, 1)}) {
    const char* command = args.size() == 2 ? "restore" : "diff";
    const CliResult r = run(command, 1, "V7111", args);
    EXPECT_EQ(r.code, 1) << command << ": " << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("P0.18\t减速时间1\t10.0\t15.0\ts\n")) << command;
    EXPECT_TRUE(r.err.contains(QStringLiteral("P0.08: record 06F008ZZZZ: the value is not hexadecimal")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("P0.17: record 06F01104: cut short: 2 value digits, at least 4")))
        << r.err.toStdString();
    if (args.size() == 2) {
      EXPECT_TRUE(r.err.contains(QStringLiteral("wrote 1 of 1 settings"))) << r.err.toStdString();
    }
  }
}

// A compressor's backup restored onto a pump is refused, naming both
// types, in both formats, unless --any-type; the drive's own type (also as
// the window writes it, with its description) and an older file without
// a type are taken, the latter with a warning.
TEST_F(CliParamFiles, AFileOfAnotherDriveTypeIsRefusedNamingBoth) {
  for (const char* ext : {".txt", ".xlsx"}) {
    const QString file = path(QStringLiteral("compressor") + QLatin1String(ext));
    CliResult r = run("backup", 3, "RW911X", {file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const char* command : {"restore", "diff"}) {
      r = run(command, 2, "MV411X", {file});
      EXPECT_EQ(r.code, 1) << command << ext;
      EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
      EXPECT_TRUE(r.err.contains(QStringLiteral("holds settings of drive type RW911X, the drive is MV411X")))
          << command << ext << ": " << r.err.toStdString();
      EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    }
    r = run("restore", 2, "MV411X", {file, QStringLiteral("--yes")});
    EXPECT_FALSE(r.err.contains(QStringLiteral("wrote"))) << r.err.toStdString();
    r = run("restore", 2, "MV411X", {file, QStringLiteral("--any-type")});
    EXPECT_TRUE(r.err.contains(QStringLiteral("settings of drive type RW911X, taken for MV411X (--any-type)")))
        << r.err.toStdString();
    EXPECT_FALSE(r.out.isEmpty());  // what differs is listed
    r = run("diff", 3, "RW911X", {file});
    EXPECT_EQ(r.code, 0) << ext << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  }
  QFile text(path(QStringLiteral("compressor.txt")));
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  EXPECT_TRUE(text.readAll().contains("\r\nModeType=RW911X\r\n"));

  // As the parameter list window writes it: the type's name in the list.
  write(QStringLiteral("window.txt"), QStringLiteral("[SYS]\r\nModeType=V7111 通用变频器\r\n"
                                                     "Date=2026-01-02 08:00:00\r\n[Record]\r\nP=06F0080FA0\r\n")
                                          .toUtf8());
  write(QStringLiteral("old.txt"), "[SYS]\r\nDate=2019-01-02 08:00:00\r\n[Record]\r\nP=06F0080FA0\r\n");
  const std::pair<const char*, const char*> taken[] = {{"window.txt", ""},
                                                       {"old.txt", "names no drive type (an older file)"}};
  for (const auto& [name, warning] : taken) {
    const CliResult r = run("diff", 1, "V7111", {path(QLatin1String(name))});
    EXPECT_EQ(r.code, 0) << name << ": " << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("P0.08\t预置频率\t50.00\t40.00\tHz\n")) << name;
    if (*warning) {
      EXPECT_TRUE(r.err.contains(QLatin1String(warning))) << r.err.toStdString();
    } else {
      EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
  }
}

// A file with nothing readable is an error with its reason, never "0
// settings differ" and exit 0.
TEST_F(CliParamFiles, AFileWithNothingReadableIsAnError) {
  const QString good = QStringLiteral("[SYS]\r\nModeType=V7111\r\n[Record]\r\n预置频率=06F0080FA0\r\n");
  write(QStringLiteral("utf16.txt"), QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(good));
  write(QStringLiteral("no-record.txt"), "[SYS]\r\nModeType=V7111\r\nDate=2026-01-02 08:00:00\r\n");
  struct Case {
    QString file;
    const char* reason;
  };
  std::vector<Case> cases = {
      {QStringLiteral("utf16.txt"), "is UTF-16 text"},
      {QStringLiteral("no-record.txt"), "has no [Record] section"},
  };
  // A notes sheet first, the parameters on the second.
  if (openpyxl(QStringLiteral("wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Notes'\n"
                              "for r in range(1, 9): ws.cell(row=r, column=1, value='note %d' % r)\n"
                              "p = wb.create_sheet('Parameters'); p['B4'] = 'P'; p['C4'] = '40.00'; p['J4'] = 61448\n"
                              "wb.save('%1')")
                   .arg(path(QStringLiteral("notes.xlsx")))))
    cases.push_back({QStringLiteral("notes.xlsx"), "its first worksheet holds no parameter rows"});
  for (const Case& c : cases)
    for (const char* command : {"restore", "diff"}) {
      const CliResult r = run(command, 1, "V7111", {path(c.file)});
      EXPECT_EQ(r.code, 1) << command << " " << c.file.toStdString();
      EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
      EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << r.err.toStdString();
      EXPECT_FALSE(r.err.contains(QStringLiteral("settings differ"))) << r.err.toStdString();
    }
  // scripts/setup.sh installs python3-openpyxl: without it this fails.
  EXPECT_EQ(cases.size(), 3u) << "openpyxl not installed: no workbook with a notes sheet (scripts/setup.sh)";
}

// A blank row ends the reading of a workbook, as always, but the rows it
// leaves unread are counted on standard error and the run is not a whole
// one.
TEST_F(CliParamFiles, RowsAfterABlankWorkbookRowAreCounted) {
  const QString full = path(QStringLiteral("full.xlsx")), cut = path(QStringLiteral("cut.xlsx"));
  const CliResult backup = run("backup", 1, "V7111", {full});
  ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
  const QRegularExpressionMatch saved = QRegularExpression(QStringLiteral("saved (\\d+) settings")).match(backup.err);
  ASSERT_TRUE(saved.hasMatch()) << backup.err.toStdString();
  const int lastRow = 3 + saved.captured(1).toInt();
  // Row 10 loses its name, as an edit by hand can leave it; row 12 is the
  // preset frequency, changed.
  if (!openpyxl(
          QStringLiteral("wb = openpyxl.load_workbook('%1'); ws = wb.worksheets[0]\n"
                         "ws['B10'] = None\n"
                         "for r in range(4, ws.max_row + 1):\n"
                         "    if ws.cell(row=r, column=1).value == 'P0.08': ws.cell(row=r, column=3, value='40.00')\n"
                         "wb.save('%2')")
              .arg(full, cut)))
    FAIL() << "openpyxl not installed, or it failed (scripts/setup.sh installs it)";
  for (const char* command : {"restore", "diff"}) {
    const CliResult r = run(command, 1, "V7111", {cut});
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("row 10 has no name: reading stopped there, %1 rows after it were not read").arg(lastRow - 10)))
        << r.err.toStdString();
  }
}

// A parameter named twice is written once, with the later value, and said.
TEST_F(CliParamFiles, AParameterNamedTwiceIsWrittenOnceWithTheLaterValue) {
  write(QStringLiteral("twice.txt"),
        "[SYS]\r\nModeType=V7111\r\n[Record]\r\nP=06F0080FA0\r\nA=06F0110096\r\nP=06F0081194\r\n");
  CliResult r = run("restore", 1, "V7111", {path(QStringLiteral("twice.txt"))});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("P0.17\t加速时间1\t10.0\t15.0\ts\nP0.08\t预置频率\t50.00\t45.00\tHz\n"));
  EXPECT_TRUE(r.err.contains(QStringLiteral("P0.08 P is named 2 times (records 1, 3): only the last is taken")))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("2 settings differ"))) << r.err.toStdString();
  r = run("restore", 1, "V7111", {path(QStringLiteral("twice.txt")), QStringLiteral("--yes")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("wrote 2 of 2 settings"))) << r.err.toStdString();
}
