/*
 * Turns register values into display text and parses what the user types. A format code selects
 * decimals, a bit string, a plain number, hex or a signed 16-bit value. The property code picks
 * the write and flag wording. The parsers check their input and refuse it rather than cut it down.
 * The helpers for rounding, underscore position and CSV quoting stand alone.
 */
#include "link/ValueFormat.h"

#include <QStringList>
#include <cmath>
#include <limits>

#include "link/HexText.h"

namespace kelvara {

namespace {

// Powers of ten for 0 to 8 decimals, indexed directly by the decimals count in DecimalText.
constexpr int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

bool isPointChar(QChar c) {
  return c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('/');
}

bool isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A 32-bit integer in decimal with an optional sign, or hex after "$" / "0x".
bool parseInt32(const QString& piece, int32_t& out) {
  QString t = piece;
  bool negative = false;
  if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
    negative = t.startsWith(QLatin1Char('-'));
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(QLatin1Char('$'))) {
    base = 16;
    t.remove(0, 1);
  } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  if (t.isEmpty()) return false;
  for (QChar c : t)
    if (!(base == 16 ? IsHexDigit(c) : isDigit(c))) return false;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok, base);
  if (!ok) return false;
  // A negative hex text gives its two's complement: "-$1" makes s = -1 and stores 0xFFFFFFFF as
  // -1.
  const qint64 s = negative ? -v : v;
  // Hex texts may name any 32-bit pattern; decimals must fit a signed 32-bit.
  if (base == 16 ? (v > 0xFFFFFFFFLL)
                 : (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max()))
    return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(s));
  return true;
}

}  // namespace

QString DecimalText(int64_t value, int decimals) {
  if (decimals <= 0) return QString::number(value);
  const bool negative = value < 0;
  // The magnitude is computed as -(value+1)+1, so INT64_MIN does not overflow before it becomes
  // unsigned. For example, -5 with 2 decimals gives mag 5, then "0" + "." + "05", which becomes
  // "-0.05".
  const uint64_t mag = negative ? static_cast<uint64_t>(-(value + 1)) + 1u : static_cast<uint64_t>(value);
  const uint64_t scale = static_cast<uint64_t>(kPow10[decimals]);
  QString s = QString::number(mag / scale) + QLatin1Char('.') +
              QString::number(mag % scale).rightJustified(decimals, QLatin1Char('0'));
  return negative ? QLatin1Char('-') + s : s;
}

QString BitsText(uint32_t value, int bits) {
  QString s;
  // A blank follows every bit whose index is a multiple of 4, including bit 0. So value 5 with 8
  // bits gives "0000 0101 ".
  for (int n = bits - 1; n >= 0; --n) {
    s += (n < 32 && (value >> n) & 1u) ? QLatin1Char('1') : QLatin1Char('0');
    if (n % 4 == 0) s += QLatin1Char(' ');
  }
  return s;
}

QString FormatValue(int32_t value, uint16_t code) {
  if (value == kNoValue) return QStringLiteral("-.-");
  if (code <= 4) return DecimalText(value, code);
  if (code <= 19) return BitsText(static_cast<uint32_t>(value), code);
  if (code <= 49) return QString::number(value);
  if (code <= 54) return DecimalText(value, code - 50);
  if (IsHexCode(code))
    return QStringLiteral("H.") + QString::number(value & 0xFFFF, 16).toUpper().rightJustified(4, QLatin1Char('0'));
  if (IsSignedCode(code)) {
    int32_t w = value & 0xFFFF;
    // Only the low 16 bits count, as two's complement. For example, 0xFFFE with code 91 gives w =
    // 65534, then "-" + DecimalText(2, 1), which is "-0.2".
    if (w > 0x7FFF) return QLatin1Char('-') + DecimalText(65536 - w, code - 90);
    return DecimalText(w, code - 90);
  }
  return QStringLiteral("0.0");
}

QString WritePropertyText(uint16_t pro, bool english) {
  if (pro == 0) return english ? QStringLiteral("write") : QStringLiteral("可读写");
  // From 1 to 14 the odd codes stop writing and the even codes allow it. From 15 to 31 the code is
  // write-only, and from 32 on it is read-only.
  if (pro <= 14) {
    if (pro & 1) return english ? QStringLiteral("stopWrite") : QStringLiteral("停止写");
    return english ? QStringLiteral("write") : QStringLiteral("可读写");
  }
  if (pro <= 31) return english ? QStringLiteral("writeOnly") : QStringLiteral("只写");
  return english ? QStringLiteral("readOnly") : QStringLiteral("只读");
}

QString PropertyFlagText(uint16_t pro, bool english) {
  if (pro < 2) return {};
  if (pro >= 32) return english ? QStringLiteral("monitor paramet") : QStringLiteral("监视参数");
  // Only the first set bit counts, checked in the order 2, 4, 8. So pro 6 reads "factory
  // corrected".
  if (pro & 2) return english ? QStringLiteral("factory corrected") : QStringLiteral("出厂校正");
  if (pro & 4) return english ? QStringLiteral("study param") : QStringLiteral("学习参数");
  if (pro & 8) return english ? QStringLiteral("model dependent") : QStringLiteral("机型确定");
  return {};
}

bool ParseSendText(const QString& text, uint8_t out[6]) {
  QString normalized = text;
  normalized.replace(QLatin1Char(','), QLatin1Char(' '));
  const QStringList pieces = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  int32_t nums[7] = {};
  int n = 0;
  for (const QString& p : pieces) {
    // Pieces after the seventh are not parsed. Pieces five to seven must still parse, but they are
    // not used.
    if (n == 7) break;
    if (!parseInt32(p, nums[n++])) return false;
  }
  if (n < 4) return false;
  // A number that does not fit its field is refused, never cut or wrapped
  // into another station, function, register or value.
  const int32_t limits[4] = {0xFF, 0xFF, 0xFFFF, 0xFFFF};
  for (int i = 0; i < 4; ++i)
    if (nums[i] < 0 || nums[i] > limits[i]) return false;
  // The register and the value go out high byte first. For example, "1,3 $100 2" gives 01 03 01 00
  // 00 02.
  out[0] = static_cast<uint8_t>(nums[0] & 0xFF);
  out[1] = static_cast<uint8_t>(nums[1] & 0xFF);
  out[2] = static_cast<uint8_t>(nums[2] >> 8);
  out[3] = static_cast<uint8_t>(nums[2] & 0xFF);
  out[4] = static_cast<uint8_t>(nums[3] >> 8);
  out[5] = static_cast<uint8_t>(nums[3] & 0xFF);
  return true;
}

bool ParseDecimalText(const QString& text, double& value) {
  if (text.isEmpty()) return false;
  const QChar first = text[0];
  if (!(isPointChar(first) || isDigit(first))) return false;
  bool negative = false;
  bool pointSeen = false;
  int decimals = 0;  // digits after the point
  QString digits;
  // Only a leading '-' is a sign. Any later '-' counts as the point, so "1-5" reads as 1.5.
  if (first == QLatin1Char('-'))
    negative = true;
  else if (isDigit(first))
    digits += first;
  else
    pointSeen = true;  // "," "." "/" first: the text starts with its point
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    // This single test rejects letters and everything above ':'. The blank and '+' fall below it
    // and are skipped further down.
    if (c > QLatin1Char(':')) return false;
    if (isDigit(c)) {
      digits += c;
      if (pointSeen) ++decimals;
    } else if (c == QLatin1Char(':')) {
      return false;  // passes the character test but is no digit
    } else if (isPointChar(c)) {
      if (pointSeen) return false;
      pointSeen = true;
    }
    // anything else (a blank, "+") is skipped
  }
  if (digits.isEmpty()) return false;
  bool ok = false;
  double v = digits.toDouble(&ok);
  if (!ok) return false;
  // Scale by the digits typed after the point, so "12.5 " stays 12.5.
  if (decimals > 0) v /= std::pow(10.0, decimals);
  value = negative ? -v : v;
  return true;
}

// Unlike isPointChar, a comma is not accepted here.
bool IsNumberText(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (!(isDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('/'))) return false;
  return true;
}

bool IsDigitsText(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (!isDigit(c)) return false;
  return true;
}

bool IsBadFieldText(const QString& text) {
  if (text.isEmpty()) return true;
  if (text.front() == QLatin1Char(' ') || text.back() == QLatin1Char(' ')) return true;
  for (qsizetype i = 1; i < text.size(); ++i)
    if (text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r')) return true;
  return false;
}

int64_t RoundHalfEven(double x) {
  const double r = std::round(x);
  // std::round takes halves away from zero; step back to the even one.
  if (std::fabs(x - std::trunc(x)) == 0.5 && std::fmod(r, 2.0) != 0.0)
    return static_cast<int64_t>(r - std::copysign(1.0, x));
  return static_cast<int64_t>(r);
}

int LastUnderscorePos(const QString& text) {
  if (text.size() < 2) return 0;
  // The search starts before the last character, so a trailing '_' is ignored. The result is the
  // index just after the underscore: "ab_c" gives 3, and 0 means none was found.
  for (qsizetype i = text.size() - 2; i >= 0; --i)
    if (text[i] == QLatin1Char('_')) return static_cast<int>(i + 1);
  return 0;
}

int FormatDecimals(uint16_t code) {
  // These are the same decimal ranges that FormatValue uses for codes 0–4, 50–54 and 90–94.
  if (code <= 4) return code;
  if (code >= 50 && code <= 54) return code - 50;
  if (code >= 90 && code <= 94) return code - 90;
  return 0;
}

QString CsvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  // A field holding a comma, quote or line break is wrapped in quotes, with each inner quote
  // doubled. For example, a"b becomes "a""b".
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace kelvara
