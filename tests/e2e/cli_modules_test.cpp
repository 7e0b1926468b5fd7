// The programs and the modules they load when first used: no program links
// the network, zip or XML libraries, a command on a serial line maps
// neither module, and a program whose module is missing or broken says so
// where the work needed it, in words, before it reads a drive for nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/shipped_home.h"
#include "support/wire_tap.h"

using kelvara::test::CliRun;
using kelvara::test::DriveSim;
using kelvara::test::MappedOnceAnswering;
using kelvara::test::NeededLibraries;
using kelvara::test::RunProgram;
using kelvara::test::WireTap;

namespace {

// The libraries the modules keep out of every program's start.
const char* const kModuleLibraries[] = {"libQt6Network", "libzip",         "libpugixml",
                                        "libmosquitto",  "libQCustomPlot", "libQt6PrintSupport"};

class ProgramModules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
    kelvara::test::CopyShippedInstallation(home);
  }
  CliRun run(const QString& program, const QStringList& args) { return RunProgram(program, args, 60000, home.path()); }
  // kelvara-cli alone in a folder of its own: no module beside it, none
  // where an installation keeps them.
  QString lonelyCli() {
    const QString program = bin.filePath(QStringLiteral("kelvara-cli"));
    if (!QFile::exists(program)) {
      EXPECT_TRUE(QFile::copy(QStringLiteral(KELVARA_CLI), program));
    }
    return program;
  }
  QString beside(const char* module) const {
    return QFileInfo(bin.path()).canonicalFilePath() + QLatin1Char('/') + QLatin1String(module);
  }

  DriveSim sim{{QStringLiteral("--drive"), QStringLiteral("1:V7111")}};
  QTemporaryDir home;
  QTemporaryDir bin;
};

TEST_F(ProgramModules, NoProgramLinksTheModulesLibrariesAndASerialCommandMapsNoModule) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty()) << "readelf (binutils) is needed";
  for (const char* program : {KELVARA_WINDOW, KELVARA_CLI, KELVARA_DRIVESIM}) {
    const QStringList needed = NeededLibraries(QString::fromUtf8(program));
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Core.so.6"))) << program;
    for (const QString& lib : needed)
      for (const char* kept : kModuleLibraries)
        EXPECT_FALSE(lib.startsWith(QLatin1String(kept))) << program << " " << kept;
  }

  QString said;
  const QString mapped =
      MappedOnceAnswering(QStringLiteral(KELVARA_CLI),
                          {QStringLiteral("poll"), sim.path, QStringLiteral("1"), QStringLiteral("0xF008"),
                           QStringLiteral("--times"), QStringLiteral("1000000")},
                          home.path(), &said);
  ASSERT_TRUE(mapped.contains(QStringLiteral("libQt6Core.so"))) << said.toStdString();
  for (const char* kept : kModuleLibraries) EXPECT_FALSE(mapped.contains(QLatin1String(kept))) << kept;
  for (const char* module : {"kelvara-net", "kelvara-workbook", "kelvara-mqtt"})
    EXPECT_FALSE(mapped.contains(QLatin1String(module))) << module;
}

// A network line without its module: the port does not open, and the
// reason is said in words with the module's place.
TEST_F(ProgramModules, ANetworkLineWithoutItsModuleSaysWhy) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
  const QString port = QStringLiteral("tcp://127.0.0.1:%1").arg(listening.serverPort());
  const struct {
    bool english;
    const char* said;
  } cases[] = {{false, "程序的网络模块缺失，请重新安装 Kelvara"},  // the shipped installation is Chinese
               {true, "the program's network module is missing; reinstall Kelvara"}};
  for (const auto& c : cases) {
    QStringList args{QStringLiteral("read"), port, QStringLiteral("1"), QStringLiteral("0xF008")};
    if (c.english) args << QStringLiteral("--english");
    const CliRun r = run(lonelyCli(), args);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(beside("kelvara-net.so"))) << r.err.toStdString();
  }
  EXPECT_FALSE(listening.hasPendingConnections());
  // The same program on a serial line needs no module.
  const CliRun serial =
      run(lonelyCli(), {QStringLiteral("read"), sim.path, QStringLiteral("1"), QStringLiteral("0xF008")});
  EXPECT_EQ(serial.code, 0) << serial.err.toStdString();
}

// Publishing without the MQTT module: refused before any line is polled,
// the reason said with the module's place.
TEST_F(ProgramModules, PublishingWithoutItsModuleSaysWhy) {
  const struct {
    bool english;
    const char* said;
  } cases[] = {{false, "缺少MQTT模块 "}, {true, "the MQTT module "}};
  for (const auto& c : cases) {
    QStringList args{QStringLiteral("publish"), QStringLiteral("--broker"), QStringLiteral("mqtt://127.0.0.1:1"),
                     QStringLiteral("--topic"), QStringLiteral("plant")};
    if (c.english) args << QStringLiteral("--english");
    const CliRun r = run(lonelyCli(), args);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said) + beside("kelvara-mqtt.so"))) << r.err.toStdString();
  }
}

// A backup to a workbook without the module that writes it: refused before
// the drive is read, nothing written; a text backup goes on.
TEST_F(ProgramModules, AWorkbookBackupWithoutItsModuleIsRefusedBeforeAnythingIsRead) {
  struct Case {
    bool broken;
    const char* said;
  };
  const Case cases[] = {
      {false, "the workbook module %1 is missing; reinstall Kelvara"},
      {true, "the workbook module %1 cannot be loaded: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const QString program = lonelyCli();
    const QString module = bin.filePath(QStringLiteral("kelvara-workbook.so"));
    QFile::remove(module);
    if (c.broken) {
      QFile f(module);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("not a library");
    }
    WireTap tap(sim.path);
    ASSERT_FALSE(tap.path.isEmpty());
    const QString book = bin.filePath(QStringLiteral("pump.xlsx"));
    const CliRun r =
        run(program, {QStringLiteral("backup"), tap.path, QStringLiteral("1"), QStringLiteral("V7111"), book});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said).arg(beside("kelvara-workbook.so")))) << r.err.toStdString();
    EXPECT_TRUE(tap.requests().empty()) << "the drive was read for a backup that could not be saved";
    EXPECT_FALSE(QFile::exists(book));

    const QString text = bin.filePath(QStringLiteral("pump.txt"));
    const CliRun t =
        run(program, {QStringLiteral("backup"), tap.path, QStringLiteral("1"), QStringLiteral("V7111"), text});
    EXPECT_EQ(t.code, 0) << t.err.toStdString();
    EXPECT_TRUE(QFile::exists(text));
  }
}

}  // namespace
