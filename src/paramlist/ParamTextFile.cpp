#include "paramlist/ParamTextFile.h"

#include <QFile>
#include <algorithm>

#include "app/IniFile.h"
#include "link/HexText.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

QString hex4(uint32_t v) {
  return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// A record: two command digits and four register digits, then the value.
constexpr qsizetype kRecordHead = 6;
constexpr qsizetype kLeastValueDigits = 4;
constexpr qsizetype kMostValueDigits = 8;
// Far beyond any drive's parameter list (a few hundred records of some
// 40 bytes): a bigger file is no parameter file and is not read at all.
constexpr qint64 kMostTextFileBytes = 8 * 1024 * 1024;
// Enough of the file's start to tell UTF-16 or binary from text.
constexpr qint64 kSniffBytes = 4096;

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
                        const std::vector<ExportRow>& rows, QString* error, bool english) {
  // Written line by line, not key by key: two rows of the same name are two
  // records, and nothing of an earlier file is kept.
  QString text = QStringLiteral("[SYS]\r\nModeType=%1\r\nDate=%2\r\n[Record]\r\n")
                     .arg(modeType, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  for (const ExportRow& r : rows) text += r.name + QLatin1Char('=') + RecordText(r) + QStringLiteral("\r\n");
  return WriteFileWhole(path, text.toUtf8(), error, english);
}

QString RecordProblem(const QString& text, bool english) {
  const auto allHex = [&text](qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to && i < text.size(); ++i)
      if (!IsHexDigit(text[i])) return false;
    return true;
  };
  if (text.size() < kRecordHead) return ZhEn(english, "记录不完整", "cut short");
  if (!allHex(0, kRecordHead))
    return ZhEn(english, "命令或地址不是十六进制数", "the command or register is not hexadecimal");
  const qsizetype digits = text.size() - kRecordHead;
  if (text.startsWith(QLatin1String("03"))) {
    // An answer record: a four-digit value, then two fields as they stand.
    if (digits < 4) return ZhEn(english, "记录不完整", "cut short");
    return allHex(kRecordHead, kRecordHead + 4) ? QString()
                                                : ZhEn(english, "值不是十六进制数", "the value is not hexadecimal");
  }
  if (!allHex(kRecordHead, text.size())) return ZhEn(english, "值不是十六进制数", "the value is not hexadecimal");
  if (digits < kLeastValueDigits)
    return ZhEn(english, "记录不完整：值只有 %1 位（至少 4 位）", "cut short: %1 value digits, at least 4").arg(digits);
  // The reader takes 8 digits: more would be cut to another value.
  if (digits > kMostValueDigits)
    return ZhEn(english, "值有 %1 位（最多 8 位）", "%1 value digits, at most 8").arg(digits);
  return {};
}

bool RecordHasRegister(const QString& text) {
  if (text.size() < kRecordHead) return false;
  for (qsizetype i = 0; i < kRecordHead; ++i)
    if (!IsHexDigit(text[i])) return false;
  return true;
}

bool ReadParamTextFile(const QString& path, TextFileContent& content, bool english, QString* error) {
  content = {};
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QFile f(path);
  if (!f.exists()) return fail(CannotReadText(path, ZhEn(english, "文件不存在", "no such file"), english));
  if (f.size() > kMostTextFileBytes)
    return fail(ZhEn(english, "%1 有 %2 字节，不是参数文本文件", "%1 holds %2 bytes: no parameter text file")
                    .arg(path)
                    .arg(f.size()));
  // Read as UTF-8 (or GB18030), a UTF-16 file would come out as nothing.
  FileReader head(path, english);
  QByteArray first(static_cast<qsizetype>(std::min<qint64>(kSniffBytes, f.size())), '\0');
  if (!head.open(error) || !head.readAt(0, first.data(), first.size(), error)) return false;
  if (first.startsWith("\xFF\xFE") || first.startsWith("\xFE\xFF"))
    return fail(ZhEn(english, "%1 是 UTF-16 文本：参数文本文件须为 UTF-8，请另存为 UTF-8",
                     "%1 is UTF-16 text: a parameter text file is UTF-8; save it as UTF-8")
                    .arg(path));
  if (first.contains('\0'))
    return fail(
        ZhEn(english, "%1 含有空字节，不是文本文件（或为 UTF-16）", "%1 holds NUL bytes: no text file (or UTF-16 text)")
            .arg(path));
  IniFile ini(path);
  if (!ini.load(error, english)) return false;
  if (!ini.hasSection(QStringLiteral("Record")))
    return fail(
        ZhEn(english, "%1 没有 [Record] 段：不是参数文本文件", "%1 has no [Record] section: no parameter text file")
            .arg(path));
  content.modeType = ini.readString(QStringLiteral("SYS"), QStringLiteral("ModeType")).trimmed();
  for (const QString& line : ini.readSectionValues(QStringLiteral("Record"))) {
    const qsizetype p = line.indexOf(QLatin1Char('='));
    if (p < 0) continue;
    const QString value = line.mid(p + 1);
    TextRecord r;
    r.name = line.left(p);
    r.text = value;
    r.problem = RecordProblem(value, english);
    r.hasRegister = RecordHasRegister(value);
    r.command = value.left(2);
    r.reg = static_cast<uint16_t>(HexTextToInt(value.mid(2, 4)));
    r.value = HexTextToInt(value.mid(kRecordHead, kMostValueDigits));
    if (r.command == QLatin1String("03")) {
      r.extra1 = value.mid(10, 4);
      r.extra2 = value.mid(14, 4);
    }
    content.records.push_back(r);
  }
  if (content.records.empty())
    return fail(ZhEn(english, "%1 的 [Record] 段没有记录", "%1 holds no record under [Record]").arg(path));
  return true;
}

bool ReadParamTextFile(const QString& path, std::vector<TextRecord>& records, QString* error) {
  TextFileContent content;
  const bool ok = ReadParamTextFile(path, content, true, error);
  records = std::move(content.records);
  return ok;
}

}  // namespace kelvara
