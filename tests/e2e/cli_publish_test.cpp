// kelvara-cli publish against a real mosquitto, with mosquitto_sub as the
// independent subscriber: an installation whose line 1 is a simulator
// process (a V7111 at station 1), polled as the window polls it. The
// drive's values, state and fault arrive; a trip while the broker is down
// arrives once after it is back; SIGTERM ends it with "offline" and 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/cli_process.h"
#include "support/drivesim_process.h"
#include "support/mqtt_broker.h"

using namespace kelvara;
using kelvara::test::DriveSim;
using kelvara::test::MqttBroker;
using kelvara::test::RunCli;
using kelvara::test::SpinUntil;
using kelvara::test::Subscriber;

namespace {

const char* const kRecord =
    "010300009F00000000000000000000000000000000000000000000008813000000000000000000000000000000000000000000000000000000"
    "000000";

bool isFault(const QString& message, int code) {
  if (!message.startsWith(QLatin1String("plant/1/1/fault "))) return false;
  return QJsonDocument::fromJson(message.section(QLatin1Char(' '), 1).toUtf8())
             .object()
             .value(QStringLiteral("code"))
             .toInt(-1) == code;
}

class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.up) << "mosquitto did not start:\n" << broker.log().toStdString();
    ASSERT_TRUE(sim.path.startsWith('/')) << "simulator did not start";
    const QString bin = QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Lst"))));
    for (const QString& name : QDir(bin + QStringLiteral("/Lst")).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/Lst/") + name, home.filePath(QStringLiteral("Lst/") + name)));
    QFile settings(home.filePath(QStringLiteral("Lst/SysSet.dll")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    QByteArray text = settings.readAll();
    settings.close();
    text.replace("COM=SIM", "COM=" + sim.path.toUtf8());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(text);
    settings.close();
    QFile list(home.filePath(QStringLiteral("Lst/dJSON.dll")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write(QStringLiteral(R"({"Devs":[{"Name":"Fan","Data":"%1"}]})").arg(QLatin1String(kRecord)).toUtf8());
  }
  void TearDown() override {
    if (cli.state() != QProcess::NotRunning) {
      cli.kill();
      cli.waitForFinished(5000);
    }
  }

  void startPublishing() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARA_HOME"), home.path());
    cli.setProcessEnvironment(env);
    cli.start(
        QStringLiteral(KELVARA_CLI),
        {QStringLiteral("publish"), QStringLiteral("--broker"), broker.url(), QStringLiteral("--topic"),
         QStringLiteral("plant"), QStringLiteral("--period-ms"), QStringLiteral("300"), QStringLiteral("--english")});
    ASSERT_TRUE(cli.waitForStarted(5000));
  }
  // What it said on standard error so far.
  QString said() {
    errText += QString::fromUtf8(cli.readAllStandardError());
    return errText;
  }
  bool saysSoon(const QString& part, int ms = 20000) {
    return SpinUntil([&] { return said().contains(part); }, ms);
  }

  MqttBroker broker;
  DriveSim sim{{QStringLiteral("--drive"), QStringLiteral("1:V7111")}};
  QTemporaryDir home;
  QProcess cli;
  QString errText;
};

}  // namespace

TEST_F(Publish, ValuesStateAndATripArriveAndSigtermSaysOffline) {
  Subscriber sub(broker.port, QStringLiteral("plant/#"));
  ASSERT_TRUE(sub.ready());
  startPublishing();
  ASSERT_TRUE(sub.waitFor(QStringLiteral("plant/status online"))) << said().toStdString();
  ASSERT_TRUE(sub.waitFor([](const QString& m) { return m.startsWith(QLatin1String("plant/1/1/values ")); }))
      << said().toStdString();
  ASSERT_TRUE(sub.waitFor([](const QString& m) { return isFault(m, 0); })) << said().toStdString();
  EXPECT_TRUE(sub.waitFor([](const QString& m) { return m.startsWith(QLatin1String("plant/1/1/state ")); }));

  // The values as the drive type's panel shows them, each with its unit.
  const QString values = sub.messages.filter(QStringLiteral("plant/1/1/values ")).first();
  const QJsonObject o = QJsonDocument::fromJson(values.section(QLatin1Char(' '), 1).toUtf8()).object();
  EXPECT_TRUE(o.value(QStringLiteral("time")).toString().endsWith(QLatin1Char('Z')));
  const QJsonArray list = o.value(QStringLiteral("values")).toArray();
  ASSERT_FALSE(list.isEmpty()) << values.toStdString();
  for (const QJsonValue& v : list) {
    EXPECT_FALSE(v.toObject().value(QStringLiteral("name")).toString().isEmpty()) << values.toStdString();
    EXPECT_TRUE(v.toObject().value(QStringLiteral("number")).isDouble()) << values.toStdString();
  }

  ASSERT_EQ(sim.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  ASSERT_TRUE(sub.waitFor([](const QString& m) { return isFault(m, 14); })) << said().toStdString();
  const QString fault = sub.messages.filter(QStringLiteral("plant/1/1/fault ")).last();
  const QJsonObject f = QJsonDocument::fromJson(fault.section(QLatin1Char(' '), 1).toUtf8()).object();
  EXPECT_EQ(f.value(QStringLiteral("textEn")).toString(), QStringLiteral("Power module overheated"));
  EXPECT_EQ(f.value(QStringLiteral("textZh")).toString(), QStringLiteral("功率模块过热"));

  cli.terminate();
  ASSERT_TRUE(SpinUntil([&] { return cli.state() == QProcess::NotRunning; }, 15000));
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(cli.exitCode(), 0) << said().toStdString();
  EXPECT_TRUE(sub.waitFor(QStringLiteral("plant/status offline")));
  EXPECT_TRUE(said().contains(QStringLiteral("line 1 (%1): 1 drives").arg(sim.path))) << said().toStdString();
}

TEST_F(Publish, ATripWhileTheBrokerIsDownArrivesOnceWhenItIsBack) {
  {
    Subscriber sub(broker.port, QStringLiteral("plant/#"));
    ASSERT_TRUE(sub.ready());
    startPublishing();
    ASSERT_TRUE(sub.waitFor([](const QString& m) { return isFault(m, 0); })) << said().toStdString();
  }
  broker.kill();
  ASSERT_TRUE(saysSoon(QStringLiteral(" down ("))) << said().toStdString();
  ASSERT_EQ(sim.control(QStringLiteral("trip 1 14")), QStringLiteral("ok"));
  // Polled and queued while the broker is away.
  ASSERT_TRUE(saysSoon(QStringLiteral("), 1 events waiting"))) << said().toStdString();

  ASSERT_TRUE(broker.start());
  Subscriber sub(broker.port, QStringLiteral("plant/#"));
  ASSERT_TRUE(sub.ready());
  ASSERT_TRUE(sub.waitFor([](const QString& m) { return isFault(m, 14); }, 30000)) << said().toStdString();
  // Values that left after it on the same connection: a repeat would have
  // come before them.
  const int before = static_cast<int>(sub.messages.size());
  ASSERT_TRUE(sub.waitFor([&](const QString& m) {
    return m.startsWith(QLatin1String("plant/1/1/values ")) && sub.messages.indexOf(m) >= before;
  }));
  EXPECT_EQ(sub.count([](const QString& m) { return isFault(m, 14); }), 1) << sub.messages.join('\n').toStdString();
  cli.terminate();
  ASSERT_TRUE(SpinUntil([&] { return cli.state() == QProcess::NotRunning; }, 15000));
  EXPECT_EQ(cli.exitCode(), 0);
}

TEST_F(Publish, UsageAndWhatCannotBeUsedAreRefusedBeforeAnythingRuns) {
  struct Case {
    QStringList args;
    int code;
    const char* says;
  };
  const QString url = broker.url();
  const Case cases[] = {
      {{"publish", "--topic", "plant"}, 2, "publish takes --broker URL and --topic PREFIX"},
      {{"publish", "--broker", url}, 2, "publish takes --broker URL and --topic PREFIX"},
      {{"status", "--broker", url}, 2, "--broker and --topic are for publish"},
      {{"publish", "--broker", url, "--topic", "plant", "--watch"}, 2, "--watch is for status"},
      {{"publish", "--broker", "http://127.0.0.1", "--topic", "plant", "--english"},
       1,
       "cannot use the MQTT broker address 'http://127.0.0.1': expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {{"publish", "--broker", url, "--topic", "plant/#", "--english"}, 1, "cannot use the topic prefix 'plant/#'"},
      {{"publish", "--broker", url, "--topic", "$SYS/plant", "--english"},
       1,
       "cannot use the topic prefix '$SYS/plant': topics beginning with $ are the broker's own"},
      {{"publish", "--broker", "mqtt://edge:s3cret@127.0.0.1", "--topic", "plant", "--english"},
       1,
       "cannot use the MQTT broker address 'mqtt://edge:****@127.0.0.1'"},
      {{"publish", "--broker", url, "--topic", "plant", "--line", "9", "--english"},
       1,
       "the installation has no line 9"},
  };
  for (const Case& c : cases) {
    const auto r = RunCli(c.args, 20000, home.path());
    EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.args.join(' ').toStdString() << "\n"
                                                           << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("s3cret"))) << "a password shown: " << r.err.toStdString();
  }
}
