// kelvara-cli devices: the device list file as a technician checks it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/cli_process.h"

namespace {

using kelvara::test::CliRun;

// kelvara-cli with KELVARA_HOME set when `home` is given.
CliRun cli(const QStringList& args, const QString& home = QString()) {
  // Every helper below goes through RunCli with 10000 as its second argument, and passes
  // KELVARA_HOME only when `home` is non-empty, so a call without it uses whatever installation
  // the command finds by default.
  return kelvara::test::RunCli(args, 10000, home);
}

// Puts the subcommand name before the caller's arguments, so devices({folder}) runs "devices
// <folder>" and devices({}) runs plain "devices".
CliRun devices(const QStringList& args, const QString& home = QString()) {
  return cli(QStringList{QStringLiteral("devices")} + args, home);
}

CliRun params(const QStringList& args, const QString& home) {
  return cli(QStringList{QStringLiteral("params")} + args, home);
}

// The parent folder is created first because opening the QFile for writing does not create missing
// directories. A failed open returns only from this helper, not from the calling test. The QFile
// closes when it goes out of scope, so the bytes are on disk before the CLI starts.
void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(CliDevices, ListsTheDrivesInFileOrder) {
  QTemporaryDir home;
  const QByteArray file =
      "\xEF\xBB\xBF{\"Devs\":[{\"Name\":\"Pump 1\",\"Data\":\"0300000081020000\"},"
      "{\"Name\":\"\xE9\xA3\x8E\xE6\x9C\xBA\",\"Data\":\"0100000000000000\"}]}\r\n";
  // The device list must be named dJSON.dll inside a Lst folder, whether that folder is passed as
  // an argument or found under the home.
  write(home.filePath(QStringLiteral("Lst/dJSON.dll")), file);

  const CliRun byFolder = devices({home.filePath(QStringLiteral("Lst"))});
  EXPECT_EQ(byFolder.code, 0) << byFolder.err.toStdString();
  // The first column comes from the leading byte of Data, as the two expected lines show: 03 gives
  // 3 and 01 gives 1. The bytes before the opening brace and the trailing line break must not stop
  // parsing, and the raw UTF-8 name must come out as the same text.
  EXPECT_EQ(byFolder.out, QStringLiteral("3\tPump 1\t2\t1\n1\t风机\t0\t0\n"));

  // Giving the folder and giving only the home must produce the same output.
  const CliRun byHome = devices({}, home.path());  // the program folder's Lst
  EXPECT_EQ(byHome.out, byFolder.out);
}

// Said in the installation's language (the shipped one is Chinese).
TEST(CliDevices, BrokenOrMissingFile) {
  QTemporaryDir home;
  CliRun r = devices({home.filePath(QStringLiteral("Lst"))});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("kelvara-cli: 无法读取 "))) << r.err.toStdString();
  // A missing file gives exit 1 and exactly one line of error text.
  EXPECT_EQ(r.err.count('\n'), 1);

  // The second device has no Data, so the run must fail while still listing the first device. The
  // error counts devices from 1.
  write(home.filePath(QStringLiteral("Lst/dJSON.dll")),
        "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"05\"},{\"Name\":\"B\"}]}");
  r = devices({home.filePath(QStringLiteral("Lst"))});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, QStringLiteral("5\tA\t0\t0\n"));  // what could be read is still listed
  EXPECT_TRUE(r.err.contains(QStringLiteral("第 2 台设备"))) << r.err.toStdString();

  write(home.filePath(QStringLiteral("Lst/dJSON.dll")), "\x01\x02garbage");
  r = devices({home.filePath(QStringLiteral("Lst"))});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains(QStringLiteral("不是有效的 JSON 文本"))) << r.err.toStdString();
  // With --english the same failure is reported in English instead of the installation's language.
  r = devices({home.filePath(QStringLiteral("Lst")), QStringLiteral("--english")});
  EXPECT_TRUE(r.err.contains(QStringLiteral("not valid JSON"))) << r.err.toStdString();
}

// The lines of the program folder's settings, with the drives on each.
TEST(CliLines, TheProgramFoldersLines) {
  QTemporaryDir home;
  write(home.filePath(QStringLiteral("Lst/SysSet.dll")),
        "[SYS]\r\nEnglish=1\r\n[Device]\r\nCOM=/dev/ttyUSB0\r\n[Line3]\r\nName=Gateway\r\n"
        "COM=rtu+tcp://10.0.0.3:4001\r\n");
  write(home.filePath(QStringLiteral("Lst/dJSON.dll")),
        "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\",\"Data\":\"01\",\"Line\":3}]}");
  CliRun r = cli({QStringLiteral("lines")}, home.path());
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("1\t\t/dev/ttyUSB0\t9600\tnone\t1\t80\t20\t0\t1\n"
                                  "3\tGateway\trtu+tcp://10.0.0.3:4001\t\tnone\t1\t80\t20\t0\t1\n"));
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

  r = cli({QStringLiteral("lines"), QStringLiteral("3")}, home.path());
  // An extra argument to lines is a usage error, exit 2, different from the exit 1 used for a file
  // that cannot be read.
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.out.isEmpty());
}

TEST(CliParams, ListsATypesDefinitions) {
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("Lst"));
  // The shipped database is copied to the name that params looks for, Lst/InverterD.jpg.
  ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), home.filePath(QStringLiteral("Lst/InverterD.jpg"))));

  CliRun r = params({QStringLiteral("V7111"), QStringLiteral("--search"), QStringLiteral("额定功率")}, home.path());
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList fields = r.out.trimmed().split(QLatin1Char('\t'));
  ASSERT_EQ(fields.size(), 6) << r.out.toStdString();
  EXPECT_EQ(fields[0], QStringLiteral("P2.01"));
  EXPECT_EQ(fields[1], QStringLiteral("0xF201"));
  EXPECT_EQ(fields[2], QStringLiteral("额定功率"));
  EXPECT_EQ(fields[4], QStringLiteral("kW"));

  r = params({QStringLiteral("MV411X")}, home.path());
  EXPECT_GE(r.out.count(QLatin1Char('\n')), 100);
  // This type uses three-digit codes: P102 is register 102, which is 0x0066.
  EXPECT_TRUE(r.out.contains(QStringLiteral("P102\t0x0066\t")));

  r = params({QStringLiteral("NO_SUCH_TYPE")}, home.path());
  // An unknown type is not an error: exit 0 with nothing printed.
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.isEmpty());
}

TEST(CliParams, MissingDatabase) {
  QTemporaryDir home;
  const CliRun r = params({QStringLiteral("V7111")}, home.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("InverterD.jpg"))) << r.err.toStdString();
  // The failing command must not create the missing database file.
  EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("Lst/InverterD.jpg"))));
}

// Standard output on a full disk: whatever the command, what it printed did
// not arrive, which is a failure with its reason, never exit 0.
TEST(CliOutput, AStandardOutputThatCannotBeWrittenFails) {
  const QStringList commands[] = {
      {QStringLiteral("devices")},
      {QStringLiteral("lines")},
      {QStringLiteral("params"), QStringLiteral("V7111")},
      {QStringLiteral("explain"), QStringLiteral("01 03 F0 08 00 01 F6 CA"), QStringLiteral("--english")},
      {QStringLiteral("journal"), QStringLiteral("--csv")},
      {QStringLiteral("--help")},
      {QStringLiteral("--version")},
  };
  for (const QStringList& args : commands) {
    // The same command to a pipe first: it prints something and succeeds.
    const CliRun fine = cli(args);
    ASSERT_EQ(fine.code, 0) << args.join(' ').toStdString() << ": " << fine.err.toStdString();
    ASSERT_FALSE(fine.out.isEmpty()) << args.join(' ').toStdString();
    QProcess p;
    // Every write to /dev/full fails with "No space left on device", so each command's output is
    // lost after its pipe run above succeeded.
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(QStringLiteral(KELVARA_CLI), args);
    ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << args.join(' ').toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("kelvara-cli: standard output could not be written: No space left on device")))
        << args.join(' ').toStdString() << ": " << err.toStdString();
  }
}
