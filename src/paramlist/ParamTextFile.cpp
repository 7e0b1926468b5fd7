#include "paramlist/ParamTextFile.h"

#include <QFile>
#include <QSaveFile>

#include "app/IniFile.h"
#include "link/HexText.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

QString hex4(uint32_t v) {
  return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

bool isWideCode(uint16_t dot) {
  return dot >= 50 && dot <= 58;
}

// "12.50" without its points as a whole decimal number, if it is one.
bool wholeNumber(const QString& text, int64_t& out) {
  QString digits = text.trimmed();
  digits.remove(QLatin1Char('.'));
  bool ok = false;
  out = digits.toLongLong(&ok, 10);
  return ok;
}

}  // namespace

int32_t ParamCellWord(const QString& text) {
  int64_t v = 0;
  if (!IsNumberText(text) || !wholeNumber(text, v)) return -1;
  return static_cast<int32_t>(v & 0xFFFF);
}

QString RecordText(const ExportRow& row) {
  const QString reg = hex4(row.reg);
  if (isWideCode(row.dot)) {
    int64_t v = 0;
    const bool ok = IsNumberText(row.value) && wholeNumber(row.value, v) && v >= INT32_MIN && v <= INT32_MAX;
    return QStringLiteral("10") + reg + hex4(static_cast<uint32_t>(ok ? static_cast<int32_t>(v) : -1));
  }
  if (IsHexCode(row.dot)) {
    // "H.1A2B" shows the register's hex digits; every hex code is one register.
    QString digits = row.value.trimmed();
    if (digits.startsWith(QLatin1String("H."), Qt::CaseInsensitive)) digits = digits.mid(2);
    bool ok = false;
    const uint v = digits.size() <= 4 ? digits.toUInt(&ok, 16) : 0;
    return QStringLiteral("06") + reg + (ok ? hex4(v) : QStringLiteral("FFFFFFFF"));
  }
  if (IsBitPatternCode(row.dot)) {
    // "0 0000 0011 0011 " shows the register's bits; without them the
    // record would hold no value and the setting could not be restored.
    QString digits = row.value;
    digits.remove(QLatin1Char(' '));
    bool ok = false;
    const uint v = digits.size() <= 16 ? digits.toUInt(&ok, 2) : 0;
    return QStringLiteral("06") + reg + (ok ? hex4(v) : QStringLiteral("FFFFFFFF"));
  }
  return QStringLiteral("06") + reg + hex4(static_cast<uint32_t>(ParamCellWord(row.value)));
}

QStringList CollidingNames(const std::vector<ExportRow>& rows) {
  QStringList seen, twice;
  for (const ExportRow& r : rows) {
    const QString key = r.name.toCaseFolded();
    if (seen.contains(key) && !twice.contains(r.name, Qt::CaseInsensitive))
      twice << r.name;
    else
      seen << key;
  }
  return twice;
}

bool WriteParamTextFile(const QString& path, const QString& modeType, const QDateTime& when,
                        const std::vector<ExportRow>& rows, QString* error) {
  // Written line by line, not key by key: two rows of the same name are two
  // records, and nothing of an earlier file is kept.
  QString text = QStringLiteral("[SYS]\r\nModeType=%1\r\nDate=%2\r\n[Record]\r\n")
                     .arg(modeType, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  for (const ExportRow& r : rows) text += r.name + QLatin1Char('=') + RecordText(r) + QStringLiteral("\r\n");
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

bool ReadParamTextFile(const QString& path, std::vector<TextRecord>& records, QString* error) {
  records.clear();
  if (!QFile::exists(path)) {
    if (error) *error = QStringLiteral("cannot read %1: no such file").arg(path);
    return false;
  }
  IniFile ini(path);
  if (!ini.load(error)) return false;
  for (const QString& line : ini.readSectionValues(QStringLiteral("Record"))) {
    const qsizetype p = line.indexOf(QLatin1Char('='));
    if (p < 0) continue;
    const QString value = line.mid(p + 1);
    TextRecord r;
    r.name = line.left(p);
    r.command = value.left(2);
    r.reg = static_cast<uint16_t>(HexTextToInt(value.mid(2, 4)));
    r.value = HexTextToInt(value.mid(6, 8));
    if (r.command == QLatin1String("03")) {
      r.extra1 = value.mid(10, 4);
      r.extra2 = value.mid(14, 4);
    }
    records.push_back(r);
  }
  return true;
}

}  // namespace kelvara
