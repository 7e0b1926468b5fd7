#include "device/DeviceListFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "link/Texts.h"
#include "link/WholeFile.h"

namespace kelvara {

bool ReadDevsArray(const QString& fileName, QJsonArray& devs, QString* error, bool english) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QByteArray text;
  if (!ReadFileWhole(fileName, kMaxDevsFileBytes, text, error, english)) return false;
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    if (!english)
      return fail(QStringLiteral("%1 不是有效的 JSON 文本（偏移 %2 处）").arg(fileName).arg(parseError.offset));
    return fail(QStringLiteral("%1 is not valid JSON at offset %2: %3")
                    .arg(fileName)
                    .arg(parseError.offset)
                    .arg(parseError.errorString()));
  }
  const QJsonValue value = doc.object().value(QLatin1String("Devs"));
  if (!value.isArray()) return fail(ZhEn(english, "%1 中没有 \"Devs\" 数组", "%1 has no \"Devs\" array").arg(fileName));
  devs = value.toArray();
  return true;
}

bool ReadDeviceList(const QString& fileName, std::vector<DeviceListEntry>& entries, QString* error, bool english) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonArray list;
  if (!ReadDevsArray(fileName, list, error, english)) return false;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonObject o = list[i].toObject();
    const QJsonValue name = o.value(QLatin1String("Name")), data = o.value(QLatin1String("Data"));
    if (!name.isString() || !data.isString()) {
      return fail(ZhEn(english, "%2 中第 %1 台设备没有 \"Name\" 和 \"Data\" 文本",
                       "device %1 of %2 has no \"Name\" and \"Data\" texts")
                      .arg(i + 1)
                      .arg(fileName));
    }
    entries.push_back({name.toString(), data.toString()});
  }
  return true;
}

bool WriteDeviceList(const QString& fileName, const std::vector<DeviceListEntry>& entries, QString* error,
                     bool english) {
  QJsonArray list;
  for (const DeviceListEntry& e : entries)
    list.append(QJsonObject{{QStringLiteral("Name"), e.name}, {QStringLiteral("Data"), e.data}});
  const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("Devs"), list}}).toJson(QJsonDocument::Compact);
  return WriteFileWhole(fileName, "\xEF\xBB\xBF" + json + "\r\n", error, english);
}

}  // namespace kelvara
