#include "telemetry/TelemetrySettings.h"

#include <QUrl>
#include <algorithm>

#include "app/IniFile.h"
#include "link/Texts.h"

namespace kelvara {

namespace {
const QString kSection = QStringLiteral("Telemetry");
}

TelemetrySettings ReadTelemetrySettings(const IniFile& ini) {
  TelemetrySettings s;
  s.enabled = ini.readBool(kSection, QStringLiteral("Enabled"), s.enabled);
  s.broker = ini.readString(kSection, QStringLiteral("Broker"), s.broker).trimmed();
  s.caFile = ini.readString(kSection, QStringLiteral("CAFile"), s.caFile).trimmed();
  s.user = ini.readString(kSection, QStringLiteral("User"), s.user);
  s.password = ini.readString(kSection, QStringLiteral("Password"), s.password);
  s.prefix = ini.readString(kSection, QStringLiteral("Prefix"), s.prefix).trimmed();
  s.periodMs = std::clamp(ini.readInt(kSection, QStringLiteral("PeriodMs"), s.periodMs),
                          TelemetrySettings::kMinPeriodMs, TelemetrySettings::kMaxPeriodMs);
  return s;
}

void WriteTelemetrySettings(IniFile& ini, const TelemetrySettings& s) {
  ini.writeString(kSection, QStringLiteral("Enabled"), s.enabled ? QStringLiteral("1") : QStringLiteral("0"));
  ini.writeString(kSection, QStringLiteral("Broker"), s.broker);
  ini.writeString(kSection, QStringLiteral("CAFile"), s.caFile);
  ini.writeString(kSection, QStringLiteral("User"), s.user);
  ini.writeString(kSection, QStringLiteral("Password"), s.password);
  ini.writeString(kSection, QStringLiteral("Prefix"), s.prefix);
  ini.writeInt(kSection, QStringLiteral("PeriodMs"), s.periodMs);
}

QString MaskedBrokerUrl(const QString& url) {
  // The authority runs from "//" to the next "/", "?" or "#"; a password is
  // whatever stands between its first ":" and its last "@".
  const qsizetype slashes = url.indexOf(QLatin1String("//"));
  const qsizetype from = slashes < 0 ? 0 : slashes + 2;
  qsizetype end = url.size();
  for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = url.indexOf(stop, from);
    if (at >= 0) end = std::min(end, at);
  }
  const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
  if (at < from) return url;
  const qsizetype colon = url.indexOf(QLatin1Char(':'), from);
  if (colon < 0 || colon > at) return url;
  return url.left(colon + 1) + QStringLiteral("****") + url.mid(at);
}

bool ParseBrokerUrl(const QString& url, BrokerAddress& address, QString* error, bool english) {
  const auto bad = [&](const char* zh, const char* en) {
    if (error)
      *error = ZhEn(english, "无法使用MQTT服务器地址“%1”：", "cannot use the MQTT broker address '%1': ")
                   .arg(MaskedBrokerUrl(url)) +
               ZhEn(english, zh, en);
    return false;
  };
  const QString text = url.trimmed();
  if (text.isEmpty()) return bad("没有填写（例如 mqtt://主机:1883）", "none given (mqtt://host:1883, say)");
  const QUrl u(text, QUrl::StrictMode);
  const QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")))
    return bad("应为 mqtt://主机[:端口] 或 mqtts://主机[:端口]", "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
  if (u.host().isEmpty()) return bad("缺少主机名", "no host");
  if (!u.path().isEmpty() && u.path() != QLatin1String("/")) return bad("地址不能带路径", "a path is not allowed");
  if (!u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment())
    return bad("用户名和密码请另行填写，地址只含主机和端口",
               "give user and password apart; the address holds host and port only");
  // QUrl gives -1 for no port and refuses ports above 65535; 0 is no port.
  const int port = u.port(scheme == QLatin1String("mqtts") ? 8883 : 1883);
  if (port <= 0) return bad("端口应在 1 到 65535 之间", "the port must be 1 to 65535");
  address.tls = scheme == QLatin1String("mqtts");
  address.host = u.host();
  address.port = port;
  return true;
}

bool CheckTopicPrefix(const QString& prefix, QString* error, bool english) {
  const auto bad = [&](const char* zh, const char* en) {
    if (error)
      *error = ZhEn(english, "无法使用主题前缀“%1”：", "cannot use the topic prefix '%1': ").arg(prefix) +
               ZhEn(english, zh, en);
    return false;
  };
  if (prefix.isEmpty()) return bad("不能为空", "it is empty");
  if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
    return bad("不能含通配符 + 或 #", "it must not hold the wildcards + or #");
  // Topics beginning with "$" are the broker's own ($SYS/…): a broker takes
  // a client's publish there and drops it without a word.
  if (prefix.startsWith(QLatin1Char('$')))
    return bad("以 $ 开头的主题属于服务器自身（如 $SYS），发布的消息会被丢弃",
               "topics beginning with $ are the broker's own ($SYS/…): whatever is published there is dropped");
  if (prefix.split(QLatin1Char('/')).contains(QString()))
    return bad("不能有空的层级（开头或结尾的 /，或 //）", "it must not have an empty level (a / at either end, or //)");
  // A lone surrogate has no UTF-8 form: it does not come back as it went.
  if (QString::fromUtf8(prefix.toUtf8()) != prefix ||
      std::any_of(prefix.begin(), prefix.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }))
    return bad("含有控制字符或无效字符", "it holds a control character or an invalid character");
  if (prefix.toUtf8().size() > kMaxPrefixBytes) return bad("太长", "it is too long");
  return true;
}

}  // namespace kelvara
