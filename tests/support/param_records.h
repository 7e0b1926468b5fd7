// The records of a parameter text file, by register: "预置频率=06F0081388"
// is register F008 holding 0x1388. Independent of the file's encoding, as
// only the record texts are read.
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <map>

namespace kelvara::test {

inline std::map<uint16_t, QString> ParamTextRecords(const QString& file) {
  QFile f(file);
  std::map<uint16_t, QString> out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  static const QRegularExpression record(QStringLiteral("=((?:06|10)([0-9A-F]{4})[0-9A-F]+)\\s*$"));
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QRegularExpressionMatch m = record.match(QString::fromLatin1(line));
    if (m.hasMatch()) out[static_cast<uint16_t>(m.captured(2).toUInt(nullptr, 16))] = m.captured(1);
  }
  return out;
}

}  // namespace kelvara::test
