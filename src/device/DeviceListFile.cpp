#include "device/DeviceListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>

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
// holds both; none when no entry does. The parsed objects do not keep their
// keys' order, so the text is walked: strings skipped whole, brackets
// counted.
std::optional<DeviceKeyOrder> keyOrderOf(const QByteArray& json) {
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
      if (depth == devsDepth) return std::nullopt;  // the end of "Devs"
      --depth;
    }
  }
  return std::nullopt;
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

namespace {

// One file's entries appended to `entries`. `fileLine` 0: the first file,
// whose entries name their line or are line 1's; otherwise a further line's
// file, whose entries are that line's.
bool readEntries(const QString& fileName, int fileLine, std::vector<DeviceListEntry>& entries,
                 std::optional<DeviceKeyOrder>& order, QString* error, bool english) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonArray list;
  QByteArray text;
  if (!readDevs(fileName, list, text, error, english)) return false;
  if (!order) order = keyOrderOf(text);
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonObject o = list[i].toObject();
    const QJsonValue name = o.value(QLatin1String("Name")), data = o.value(QLatin1String("Data"));
    if (!name.isString() || !data.isString()) {
      return fail(ZhEn(english, "%2 中第 %1 台设备没有 \"Name\" 和 \"Data\" 文本",
                       "device %1 of %2 has no \"Name\" and \"Data\" texts")
                      .arg(i + 1)
                      .arg(fileName));
    }
    DeviceListEntry entry{name.toString(), data.toString(), fileLine == 0 ? 1 : fileLine};
    const QJsonValue line = o.value(QLatin1String("Line"));
    if (!line.isUndefined()) {
      // A line is a whole number; 2.5, "2" or null name none.
      const double n = line.toDouble(0.5);
      if (!line.isDouble() || n != std::floor(n) || n < INT_MIN || n > INT_MAX)
        return fail(ZhEn(english, "%2 中第 %1 台设备的 \"Line\" 不是整数",
                         "device %1 of %2 has a \"Line\" that is not an integer")
                        .arg(i + 1)
                        .arg(fileName));
      // A further line's file holds that line's drives only: an entry
      // naming another would be loaded on a line it does not say.
      if (fileLine != 0 && static_cast<int>(n) != fileLine)
        return fail(ZhEn(english, "%2 中第 %1 台设备标明线路 %3，但这个文件只存放线路 %4 的设备",
                         "device %1 of %2 names line %3, but the file holds the drives of line %4")
                        .arg(i + 1)
                        .arg(fileName)
                        .arg(static_cast<int>(n))
                        .arg(fileLine));
      entry.line = static_cast<int>(n);
    }
    entries.push_back(entry);
  }
  return true;
}

bool sameEntry(const DeviceListEntry& a, const DeviceListEntry& b) {
  return a.line == b.line && a.name == b.name && a.data == b.data;
}

// Written by hand: a JSON object would put its keys in alphabetical order.
QByteArray fileBytes(const std::vector<const DeviceListEntry*>& entries, DeviceKeyOrder order) {
  QByteArray json = "{\"Devs\":[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const DeviceListEntry& e = *entries[i];
    const QByteArray name = "\"Name\":" + jsonString(e.name), data = "\"Data\":" + jsonString(e.data);
    json += (i == 0 ? "{" : ",{") + (order == DeviceKeyOrder::DataFirst ? data + ',' + name : name + ',' + data);
    if (e.line != 1) json += ",\"Line\":" + QByteArray::number(e.line);
    json += '}';
  }
  json += "]}";
  return "\xEF\xBB\xBF" + json + "\r\n";
}

}  // namespace

QString DeviceListLineFile(const QString& firstFile, int line) {
  const QFileInfo info(firstFile);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  return info.dir().filePath(info.completeBaseName() + QStringLiteral("-Line") + QString::number(line) + suffix);
}

std::vector<std::pair<int, QString>> DeviceListLineFiles(const QString& firstFile) {
  const QFileInfo info(firstFile);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString lead = info.completeBaseName() + QStringLiteral("-Line");
  std::map<int, QString> found;
  // Every name of the folder looked at: a wildcard would read brackets in
  // the file's own name as a pattern.
  const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    if (!name.startsWith(lead) || !name.endsWith(suffix) || name.size() <= lead.size() + suffix.size()) continue;
    const QString number = name.mid(lead.size(), name.size() - lead.size() - suffix.size());
    bool ok = false;
    const int line = number.toInt(&ok);
    // Only the name this program gives a line: "-Line02" or "-Line1" are
    // someone else's files.
    if (!ok || line == 1 || QString::number(line) != number) continue;
    found.emplace(line, info.dir().filePath(name));
  }
  return {found.begin(), found.end()};
}

bool ReadDeviceList(const QString& fileName, std::vector<DeviceListEntry>& entries, QString* error, bool english,
                    DeviceKeyOrder* order, bool* linesInFirstFile) {
  const std::vector<std::pair<int, QString>> lineFiles = DeviceListLineFiles(fileName);
  std::optional<DeviceKeyOrder> keys;
  const auto done = [&](bool ok) {
    if (order) *order = keys.value_or(DeviceKeyOrder::NameFirst);
    return ok;
  };
  if (linesInFirstFile) *linesInFirstFile = false;
  // The first file, when it is missing beside further lines' files, holds
  // no drive of line 1; without them it is the list that is not there yet.
  std::vector<DeviceListEntry> first;
  if ((lineFiles.empty() || QFileInfo::exists(fileName)) && !readEntries(fileName, 0, first, keys, error, english)) {
    entries.insert(entries.end(), first.begin(), first.end());
    return done(false);
  }
  // Line 1's drives, then line by line: the line's own file, then what the
  // first file still holds of that line and the file does not.
  std::map<int, std::vector<DeviceListEntry>> legacy;
  for (const DeviceListEntry& e : first) {
    if (e.line == 1)
      entries.push_back(e);
    else
      legacy[e.line].push_back(e);
  }
  if (linesInFirstFile) *linesInFirstFile = !legacy.empty();
  std::map<int, QString> files(lineFiles.begin(), lineFiles.end());
  std::map<int, bool> lines;
  for (const auto& l : legacy) lines[l.first] = true;
  for (const auto& f : files) lines[f.first] = true;
  for (const auto& l : lines) {
    std::vector<DeviceListEntry> own;
    const auto file = files.find(l.first);
    if (file != files.end() && !readEntries(file->second, l.first, own, keys, error, english)) {
      entries.insert(entries.end(), own.begin(), own.end());
      return done(false);
    }
    entries.insert(entries.end(), own.begin(), own.end());
    for (const DeviceListEntry& e : legacy[l.first])
      if (std::none_of(own.begin(), own.end(), [&e](const DeviceListEntry& o) { return sameEntry(o, e); }))
        entries.push_back(e);
  }
  return done(true);
}

bool WriteDeviceList(const QString& fileName, const std::vector<DeviceListEntry>& entries, QString* error, bool english,
                     DeviceKeyOrder order) {
  std::vector<const DeviceListEntry*> first;
  std::map<int, std::vector<const DeviceListEntry*>> further;
  for (const DeviceListEntry& e : entries) {
    if (e.line == 1)
      first.push_back(&e);
    else
      further[e.line].push_back(&e);
  }
  // Further lines first: until the first file is written over, it still
  // holds whatever it held, and a failure here leaves it so.
  for (const auto& l : further)
    if (!WriteFileWhole(DeviceListLineFile(fileName, l.first), fileBytes(l.second, order), error, english))
      return false;
  if (!WriteFileWhole(fileName, fileBytes(first, order), error, english)) return false;
  // A line whose last drive went: its file would bring the drives back.
  for (const auto& [line, path] : DeviceListLineFiles(fileName)) {
    if (further.count(line) != 0) continue;
    QFile stale(path);
    if (!stale.remove()) {
      if (error)
        *error = ZhEn(english, "无法删除 %1：%2（线路 %3 的设备已全部删除，下次启动时会重新出现）",
                      "cannot remove %1: %2 (line %3 has no drive left; they would come back at the next start)")
                     .arg(path, stale.errorString())
                     .arg(line);
      return false;
    }
  }
  return true;
}

}  // namespace kelvara
