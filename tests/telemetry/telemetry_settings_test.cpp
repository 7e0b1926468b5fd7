// The [Telemetry] section and the broker address: what is taken, what is
// refused and how it is said.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/IniFile.h"
#include "telemetry/TelemetrySettings.h"

using namespace kelvara;

TEST(BrokerUrl, TakesMqttAndMqttsWithTheirDefaultPorts) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"mqtt://broker.plant:1883", false, "broker.plant", 1883},
      {"mqtt://10.0.0.5", false, "10.0.0.5", 1883},
      {"mqtts://broker.plant", true, "broker.plant", 8883},
      {"MQTTS://broker.plant:9000/", true, "broker.plant", 9000},
      {"  mqtt://[::1]:1884  ", false, "::1", 1884},
  };
  for (const Case& c : cases) {
    BrokerAddress a;
    QString error;
    ASSERT_TRUE(ParseBrokerUrl(QString::fromLatin1(c.url), a, &error)) << c.url << ": " << error.toStdString();
    EXPECT_EQ(a.tls, c.tls) << c.url;
    EXPECT_EQ(a.host, QString::fromLatin1(c.host)) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
  }
}

TEST(BrokerUrl, RefusesWhatIsNoBrokerAddressInBothLanguages) {
  struct Case {
    const char* url;
    const char* en;  // the reason after the common head
  };
  const Case cases[] = {
      {"", "none given (mqtt://host:1883, say)"},
      {"tcp://broker:1883", "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"broker:1883", "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"mqtt://:1883", "no host"},
      {"mqtt://broker:0", "the port must be 1 to 65535"},
      {"mqtt://broker:70000", "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"mqtt://broker/plant", "a path is not allowed"},
      {"mqtt://user:secret@broker", "give user and password apart; the address holds host and port only"},
  };
  for (const Case& c : cases) {
    BrokerAddress a;
    QString en, zh;
    EXPECT_FALSE(ParseBrokerUrl(QString::fromLatin1(c.url), a, &en, true)) << c.url;
    EXPECT_EQ(en, QStringLiteral("cannot use the MQTT broker address '%1': %2")
                      .arg(QString::fromLatin1(c.url), QString::fromLatin1(c.en)));
    EXPECT_FALSE(ParseBrokerUrl(QString::fromLatin1(c.url), a, &zh, false));
    EXPECT_TRUE(zh.startsWith(QStringLiteral("无法使用MQTT服务器地址“%1”：").arg(QString::fromLatin1(c.url))))
        << zh.toStdString();
  }
}

TEST(TopicPrefix, RefusesWildcardsAndAnEmptyOrTrailingSlash) {
  for (const char* good : {"kelvara", "site/pumps", "站点"})
    EXPECT_TRUE(CheckTopicPrefix(QString::fromUtf8(good))) << good;
  for (const char* bad : {"", "plant/+", "plant/#", "plant/"}) {
    QString error;
    EXPECT_FALSE(CheckTopicPrefix(QString::fromLatin1(bad), &error)) << bad;
    EXPECT_FALSE(error.isEmpty());
  }
}

TEST(TelemetrySection, DefaultsWhenMissingAndEveryKeyBackAsWritten) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("SysSet.dll"));
  IniFile empty(file);
  const TelemetrySettings d = ReadTelemetrySettings(empty);
  EXPECT_FALSE(d.enabled);
  EXPECT_EQ(d.prefix, QStringLiteral("kelvara"));
  EXPECT_EQ(d.periodMs, 1000);

  TelemetrySettings s;
  s.enabled = true;
  s.broker = QStringLiteral("mqtts://broker:8883");
  s.caFile = QStringLiteral("/etc/kelvara/ca.pem");
  s.user = QStringLiteral("edge");
  s.password = QStringLiteral("p=w;d");
  s.prefix = QStringLiteral("site/泵房");
  s.periodMs = 2500;
  IniFile out(file);
  WriteTelemetrySettings(out, s);
  ASSERT_TRUE(out.save());
  IniFile in(file);
  ASSERT_TRUE(in.load());
  const TelemetrySettings r = ReadTelemetrySettings(in);
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(r.broker, s.broker);
  EXPECT_EQ(r.caFile, s.caFile);
  EXPECT_EQ(r.user, s.user);
  EXPECT_EQ(r.password, s.password);
  EXPECT_EQ(r.prefix, s.prefix);
  EXPECT_EQ(r.periodMs, 2500);

  // A period out of range is brought into it.
  for (const auto& [written, taken] : {std::pair{5, TelemetrySettings::kMinPeriodMs}, std::pair{-1, 100},
                                       std::pair{999999999, TelemetrySettings::kMaxPeriodMs}}) {
    in.writeInt(QStringLiteral("Telemetry"), QStringLiteral("PeriodMs"), written);
    EXPECT_EQ(ReadTelemetrySettings(in).periodMs, taken) << written;
  }
}
