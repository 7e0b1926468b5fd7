// kelvara-cli lines: the installation's lines with the drives listed on each.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/CliRunner.h"
#include "cli/LinesCommand.h"

using namespace kelvara;
using namespace kelvara::cli;

namespace {

class LinesCommand : public ::testing::Test {
 protected:
  void put(const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  struct Run {
    int code = -1;
    QString out, err;
  };
  Run run() {
    Run r;
    QTextStream out(&r.out), err(&r.err);
    r.code = ListLines(dir.path(), out, err);
    out.flush();
    err.flush();
    return r;
  }
  QTemporaryDir dir;
};

// Two drives on line 1, as a one-line installation lists them.
const QByteArray kOneLineDrives =
    "\xEF\xBB\xBF{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\",\"Data\":\"02\"}]}\r\n";

}  // namespace

TEST_F(LinesCommand, AnInstallationWithDeviceOnlyHasLineOne) {
  put("SysSet.dll", "[SYS]\r\nEnglish=1\r\n[Device]\r\nCOM=/dev/ttyUSB0\r\nBandRate=19200\r\nParity=Even parity\r\n");
  put("dJSON.dll", kOneLineDrives);
  const Run r = run();
  EXPECT_EQ(r.code, kExitOk) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("1\t\t/dev/ttyUSB0\t19200\teven\t1\t80\t20\t0\t2\n"));
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_F(LinesCommand, SeveralLinesWithTheirDrives) {
  put("SysSet.dll",
      "[Device]\r\nCOM=COM1\r\nStopBits=2\r\nTimeMs=50\r\nFaseSend=1\r\n"
      "[Line5]\r\nName=Gateway\tA\r\nCOM=tcp://10.0.0.5:502\r\nBandRate=19200\r\nTimeMs=40\r\n"
      "[Line2]\r\nName=水泵房 RS-485\r\nCOM=/dev/ttyUSB1\r\nBandRate=19200\r\nParity=Odd parity\r\n"
      "StopBits=1.5\r\nOutTimeMs=5\r\n");
  put("dJSON.dll",
      "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\",\"Data\":\"01\",\"Line\":2},"
      "{\"Name\":\"C\",\"Data\":\"02\",\"Line\":2},{\"Name\":\"D\",\"Data\":\"03\",\"Line\":2}]}");
  const Run r = run();
  EXPECT_EQ(r.code, kExitOk) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("1\t\tCOM1\t9600\tnone\t2\t50\t20\t1\t1\n"
                                  "2\t水泵房 RS-485\t/dev/ttyUSB1\t19200\todd\t1.5\t80\t5\t0\t3\n"
                                  "5\tGateway A\ttcp://10.0.0.5:502\t\tnone\t1\t40\t20\t0\t0\n"));
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// A drive on a line the installation lacks is not counted on any line; it
// is named on standard error, in the installation's language, and the
// lines are still the answer.
TEST_F(LinesCommand, DrivesOnUnknownLinesAreSaidNotCounted) {
  put("dJSON.dll", "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"Far\",\"Data\":\"07\",\"Line\":9}]}");
  struct Case {
    const char* settings;
    const char* note;
  };
  const Case cases[] = {
      {"[SYS]\r\nEnglish=1\r\n[Line17]\r\nCOM=COM9\r\n",
       "kelvara-cli: [Line17] in the settings file is ignored: lines are numbered 2 to 16\n"
       "kelvara-cli: drive \"Far\" (station 7) is on line 9, which this installation does not have; it is kept as it "
       "is\n"},
      {"[Line17]\r\nCOM=COM9\r\n",
       "kelvara-cli: 设置文件中的 [Line17] 被忽略：线路编号为 2 到 16\n"
       "kelvara-cli: 设备“Far”（地址 7）在线路 9 上，本装置没有这条线路；设备保留原样\n"},
  };
  for (const Case& c : cases) {
    put("SysSet.dll", c.settings);
    const Run r = run();
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_EQ(r.out, QStringLiteral("1\t\tCOM2\t9600\tnone\t1\t80\t20\t0\t1\n"));
    EXPECT_EQ(r.err, QString::fromUtf8(c.note));
  }
}

TEST_F(LinesCommand, WithoutFilesTheProgramsDefaults) {
  // No settings file is the defaults, as the program starts; no device list
  // is an installation without drives yet.
  const Run r = run();
  EXPECT_EQ(r.code, kExitOk) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("1\t\tCOM2\t9600\tnone\t1\t80\t20\t0\t0\n"));
  EXPECT_TRUE(r.err.isEmpty());
}

TEST_F(LinesCommand, ASettingsFileThatCannotBeReadFails) {
  {
    QFile f(dir.filePath(QStringLiteral("SysSet.dll")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64(40) << 20));  // sparse: takes no disk space
  }
  put("dJSON.dll", kOneLineDrives);
  const Run r = run();
  EXPECT_EQ(r.code, kExitCommFailure);
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  // Its language is not known: the program's default, Chinese.
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("kelvara-cli: 无法读取 ") + dir.filePath(QStringLiteral("SysSet.dll"))))
      << r.err.toStdString();
  EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1);
}

TEST_F(LinesCommand, ABrokenDeviceListFailsAfterTheLines) {
  put("SysSet.dll", "[SYS]\r\nEnglish=1\r\n");
  // The second entry's line cannot be read: the count stops before it.
  put("dJSON.dll", "{\"Devs\":[{\"Name\":\"A\",\"Data\":\"01\"},{\"Name\":\"B\",\"Data\":\"02\",\"Line\":\"2\"}]}");
  const Run r = run();
  EXPECT_EQ(r.code, kExitCommFailure);
  EXPECT_EQ(r.out, QStringLiteral("1\t\tCOM2\t9600\tnone\t1\t80\t20\t0\t1\n"));
  EXPECT_TRUE(r.err.contains(QStringLiteral("device 2 of"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("kelvara-cli: "))) << r.err.toStdString();
}
