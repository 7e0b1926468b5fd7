#include "device/DeviceListFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace kelvara {

bool ReadDevsArray(const QString& fileName, QJsonArray& devs, QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("cannot read %1: %2").arg(fileName, f.errorString()));
  }
  QByteArray text = f.readAll();
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return fail(QStringLiteral("%1 is not valid JSON at offset %2: %3")
                    .arg(fileName)
                    .arg(parseError.offset)
                    .arg(parseError.errorString()));
  }
  const QJsonValue value = doc.object().value(QLatin1String("Devs"));
  if (!value.isArray()) {
    return fail(QStringLiteral("%1 has no \"Devs\" array").arg(fileName));
  }
  devs = value.toArray();
  return true;
}

bool ReadDeviceList(const QString& fileName, std::vector<DeviceListEntry>& entries, QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonArray list;
  if (!ReadDevsArray(fileName, list, error)) return false;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonObject o = list[i].toObject();
    const QJsonValue name = o.value(QLatin1String("Name")), data = o.value(QLatin1String("Data"));
    if (!name.isString() || !data.isString()) {
      return fail(QStringLiteral("device %1 of %2 has no \"Name\" and \"Data\" texts").arg(i + 1).arg(fileName));
    }
    entries.push_back({name.toString(), data.toString()});
  }
  return true;
}

bool WriteDeviceList(const QString& fileName, const std::vector<DeviceListEntry>& entries, QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonArray list;
  for (const DeviceListEntry& e : entries)
    list.append(QJsonObject{{QStringLiteral("Name"), e.name}, {QStringLiteral("Data"), e.data}});
  const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("Devs"), list}}).toJson(QJsonDocument::Compact);

  QSaveFile f(fileName);
  if (!f.open(QIODevice::WriteOnly)) {
    return fail(QStringLiteral("cannot write %1: %2").arg(fileName, f.errorString()));
  }
  f.write("\xEF\xBB\xBF");
  f.write(json);
  f.write("\r\n");
  if (!f.commit()) {
    return fail(QStringLiteral("cannot write %1: %2").arg(fileName, f.errorString()));
  }
  return true;
}

}  // namespace kelvara
