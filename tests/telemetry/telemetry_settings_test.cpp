// The [Telemetry] section and the broker address: what is taken, what is
// refused and how it is said.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/IniFile.h"
#include "support/full_disk.h"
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
    const char* en;               // the reason after the common head
    const char* shown = nullptr;  // the address as the message gives it, when not as typed
  };
  const Case cases[] = {
      {"", "none given (mqtt://host:1883, say)"},
      {"tcp://broker:1883", "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"broker:1883", "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"mqtt://:1883", "no host"},
      {"mqtt://broker:0", "the port must be 1 to 65535"},
      {"mqtt://broker:70000", "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"mqtt://broker/plant", "a path is not allowed"},
      {"mqtt://user:secret@broker", "give user and password apart; the address holds host and port only",
       "mqtt://user:****@broker"},
      {"mqtt://user:secret@broker/x", "a path is not allowed", "mqtt://user:****@broker/x"},
  };
  for (const Case& c : cases) {
    BrokerAddress a;
    QString en, zh;
    EXPECT_FALSE(ParseBrokerUrl(QString::fromLatin1(c.url), a, &en, true)) << c.url;
    const QString shown = QString::fromLatin1(c.shown ? c.shown : c.url);
    EXPECT_EQ(en, QStringLiteral("cannot use the MQTT broker address '%1': %2").arg(shown, QString::fromLatin1(c.en)));
    EXPECT_FALSE(ParseBrokerUrl(QString::fromLatin1(c.url), a, &zh, false));
    EXPECT_TRUE(zh.startsWith(QStringLiteral("无法使用MQTT服务器地址“%1”：").arg(shown))) << zh.toStdString();
  }
}

// Only the password goes: the user, the host and the port still say which
// broker was meant.
TEST(BrokerUrl, APasswordIsMaskedWhereverTheAddressIsShown) {
  const std::pair<const char*, const char*> cases[] = {
      {"mqtt://user:secret@broker:1883", "mqtt://user:****@broker:1883"},
      {"mqtts://user:p@ss:w@rd@broker", "mqtts://user:****@broker"},
      {"user:secret@broker", "user:****@broker"},
      {"mqtt://user:secret@broker/path@x", "mqtt://user:****@broker/path@x"},
      {"mqtt://user@broker", "mqtt://user@broker"},
      {"mqtt://broker:1883", "mqtt://broker:1883"},
      {"mqtt://broker/a:b@c", "mqtt://broker/a:b@c"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases)
    EXPECT_EQ(MaskedBrokerUrl(QString::fromLatin1(url)), QString::fromLatin1(shown)) << url;
}

TEST(TopicPrefix, RefusesWhatABrokerWouldRefuseOrDropAndSaysWhy) {
  for (const char* good : {"kelvara", "site/pumps", "站点", "a$b", "site/$x", "泵房/\xf0\xa0\x80\x80"})
    EXPECT_TRUE(CheckTopicPrefix(QString::fromUtf8(good))) << good;
  const std::pair<QString, const char*> bad[] = {
      {QString(), "it is empty"},
      {QStringLiteral("plant/+"), "it must not hold the wildcards + or #"},
      {QStringLiteral("plant/#"), "it must not hold the wildcards + or #"},
      {QStringLiteral("$SYS/kelvara"),
       "topics beginning with $ are the broker's own ($SYS/…): whatever is published there is dropped"},
      {QStringLiteral("$share"),
       "topics beginning with $ are the broker's own ($SYS/…): whatever is published there is dropped"},
      {QStringLiteral("plant/"), "it must not have an empty level (a / at either end, or //)"},
      {QStringLiteral("/plant"), "it must not have an empty level (a / at either end, or //)"},
      {QStringLiteral("plant//line"), "it must not have an empty level (a / at either end, or //)"},
      {QStringLiteral("pl\tant"), "it holds a control character or an invalid character"},
      {QStringLiteral("plant") + QChar(0), "it holds a control character or an invalid character"},
      {QStringLiteral("plant") + QChar(0xD800), "it holds a control character or an invalid character"},
      {QString(kMaxPrefixBytes + 1, QLatin1Char('p')), "it is too long"},
  };
  for (const auto& [prefix, why] : bad) {
    QString en, zh;
    EXPECT_FALSE(CheckTopicPrefix(prefix, &en, true)) << prefix.toStdString();
    EXPECT_EQ(en, QStringLiteral("cannot use the topic prefix '%1': %2").arg(prefix, QString::fromUtf8(why)));
    EXPECT_FALSE(CheckTopicPrefix(prefix, &zh, false));
    EXPECT_TRUE(zh.startsWith(QStringLiteral("无法使用主题前缀“"))) << zh.toStdString();
  }
}

namespace {
int Mode(const QString& file) {
  struct stat st {};
  return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}
}  // namespace

// The settings file is readable by its owner only from the save that puts
// a password in it on: a new file, an old one readable by all, one without
// a password left as it was.
TEST(TelemetrySection, TheFileHoldingAPasswordIsWrittenForItsOwnerOnly) {
  QTemporaryDir dir;
  const struct {
    const char* name;
    bool exists;
    const char* password;
    int mode;  // after the save
  } cases[] = {
      {"new, with a password", false, "secret", 0600},
      {"readable by all, with a password", true, "secret", 0600},
      {"readable by all, no password", true, "", 0644},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = dir.filePath(QStringLiteral("SysSet%1.dll").arg(++n));
    if (c.exists) {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("[SYS]\r\nEnglish=1\r\n");
      f.close();
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    IniFile ini(file);
    ASSERT_TRUE(ini.load());
    TelemetrySettings s;
    s.password = QString::fromLatin1(c.password);
    WriteTelemetrySettings(ini, s);
    QString error;
    ASSERT_TRUE(ini.save(&error)) << error.toStdString();
    EXPECT_EQ(Mode(file), c.mode);
    IniFile back(file);
    ASSERT_TRUE(back.load());
    EXPECT_EQ(ReadTelemetrySettings(back).password, QString::fromLatin1(c.password));
  }
}

// Whole or nothing still: a save that fails leaves no file where there was
// none, and the old one as it was.
TEST(TelemetrySection, AFailedSaveOfThePasswordLeavesNoHalfFile) {
  test::FullDisk disk;
  ASSERT_TRUE(disk.put(QStringLiteral("old.dll"), "[SYS]\nEnglish=1\n"));
  disk.fill();
  TelemetrySettings s;
  s.password = QStringLiteral("secret");
  for (const QString& name : {QStringLiteral("new.dll"), QStringLiteral("old.dll")}) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray before = disk.read(name);
    IniFile ini(disk.path(name));
    ASSERT_TRUE(ini.load());
    WriteTelemetrySettings(ini, s);
    QString error;
    EXPECT_FALSE(ini.save(&error));
    EXPECT_EQ(error, disk.cannotWrite(disk.path(name)));
    EXPECT_EQ(disk.read(name), before);
  }
  EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("old.dll")});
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
