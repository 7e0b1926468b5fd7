#include "device/DeviceListFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <climits>
#include <cmath>

#include "link/Texts.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

// The bytes a JSON text gives a string, as the file would hold them.
QByteArray jsonString(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

// Which of "Name" and "Data" comes first in the first entry of "Devs" that
// holds both. The parsed objects do not keep their keys' order, so the text
// is walked: strings skipped whole, brackets counted.
DeviceKeyOrder keyOrderOf(const QByteArray& json) {
  int depth = 0, devsDepth = -1;
  QByteArray rootKey, firstKey;
  for (qsizetype i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      const qsizetype start = ++i;
      for (; i < json.size() && json[i] != '"'; ++i)
        if (json[i] == '\\') ++i;
      const QByteArray text = json.mid(start, i - start);
      qsizetype next = i + 1;
      while (next < json.size() &&
             (json[next] == ' ' || json[next] == '\t' || json[next] == '\r' || json[next] == '\n'))
        ++next;
      if (next >= json.size() || json[next] != ':') continue;  // a value, not a key
      if (depth == 1) rootKey = text;
      if (devsDepth > 0 && depth == devsDepth + 1 && (text == "Name" || text == "Data")) {
        if (firstKey.isEmpty())
          firstKey = text;
        else if (text != firstKey)
          return firstKey == "Data" ? DeviceKeyOrder::DataFirst : DeviceKeyOrder::NameFirst;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
      if (c == '[' && depth == 2 && rootKey == "Devs" && devsDepth < 0) devsDepth = depth;
      if (c == '{' && devsDepth > 0 && depth == devsDepth + 1) firstKey.clear();  // the next entry
    } else if (c == '}' || c == ']') {
      if (depth == devsDepth) return DeviceKeyOrder::NameFirst;  // the end of "Devs"
      --depth;
    }
  }
  return DeviceKeyOrder::NameFirst;
}

bool readDevs(const QString& fileName, QJsonArray& devs, QByteArray& text, QString* error, bool english) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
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

}  // namespace

bool ReadDevsArray(const QString& fileName, QJsonArray& devs, QString* error, bool english) {
  QByteArray text;
  return readDevs(fileName, devs, text, error, english);
}

bool ReadDeviceList(const QString& fileName, std::vector<DeviceListEntry>& entries, QString* error, bool english,
                    DeviceKeyOrder* order) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonArray list;
  QByteArray text;
  if (!readDevs(fileName, list, text, error, english)) return false;
  if (order) *order = keyOrderOf(text);
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonObject o = list[i].toObject();
    const QJsonValue name = o.value(QLatin1String("Name")), data = o.value(QLatin1String("Data"));
    if (!name.isString() || !data.isString()) {
      return fail(ZhEn(english, "%2 中第 %1 台设备没有 \"Name\" 和 \"Data\" 文本",
                       "device %1 of %2 has no \"Name\" and \"Data\" texts")
                      .arg(i + 1)
                      .arg(fileName));
    }
    DeviceListEntry entry{name.toString(), data.toString()};
    const QJsonValue line = o.value(QLatin1String("Line"));
    if (!line.isUndefined()) {
      // A line is a whole number; 2.5, "2" or null name none.
      const double n = line.toDouble(0.5);
      if (!line.isDouble() || n != std::floor(n) || n < INT_MIN || n > INT_MAX)
        return fail(ZhEn(english, "%2 中第 %1 台设备的 \"Line\" 不是整数",
                         "device %1 of %2 has a \"Line\" that is not an integer")
                        .arg(i + 1)
                        .arg(fileName));
      entry.line = static_cast<int>(n);
    }
    entries.push_back(entry);
  }
  return true;
}

bool WriteDeviceList(const QString& fileName, const std::vector<DeviceListEntry>& entries, QString* error, bool english,
                     DeviceKeyOrder order) {
  // Written by hand: a JSON object would put its keys in alphabetical order.
  QByteArray json = "{\"Devs\":[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const DeviceListEntry& e = entries[i];
    const QByteArray name = "\"Name\":" + jsonString(e.name), data = "\"Data\":" + jsonString(e.data);
    json += (i == 0 ? "{" : ",{") + (order == DeviceKeyOrder::DataFirst ? data + ',' + name : name + ',' + data);
    if (e.line != 1) json += ",\"Line\":" + QByteArray::number(e.line);
    json += '}';
  }
  json += "]}";
  return WriteFileWhole(fileName, "\xEF\xBB\xBF" + json + "\r\n", error, english);
}

}  // namespace kelvara
