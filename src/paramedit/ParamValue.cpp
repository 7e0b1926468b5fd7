/*
 * Turns a parameter's format code into how its value is stored, shown and typed, and checks a
 * typed value before it is written. ParamRawFromWords and ParamValueText take an answer's words to
 * display text. ParseParamValue sends the text down one of three paths: hexadecimal, bit pattern,
 * or a decimal scaled by the code's decimals. ParamWriteRefusal runs that same parser on the
 * definition's minimum and maximum texts, so the limits and the typed value are compared in the
 * same raw units.
 */
#include "paramedit/ParamValue.h"

#include <climits>
#include <cmath>

#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// Short local names for the format-code tests from ValueFormat.h, used throughout this file.
constexpr auto isWide = Is32BitCode;
constexpr auto isSigned = IsSignedCode;
constexpr auto isHex = IsHexCode;
constexpr auto isBits = IsBitPatternCode;

// A refused parse leaves ok false and raw 0, and carries only the reason text.
ParsedParamValue refused(const QString& why) {
  ParsedParamValue r;
  r.error = why;
  return r;
}

}  // namespace

int ParamRegisterCount(uint16_t dot) {
  return isWide(dot) ? 2 : 1;
}

bool ParamIsWrittenAsTwoRegisters(uint16_t dot) {
  return isWide(dot);
}

uint32_t ParamRawFromWords(uint16_t low, uint16_t high, uint16_t dot) {
  // For a wide code the second word is the high half: low 0x1234 with high 0x0001 gives
  // 0x00011234. For every other code the high word is ignored.
  return isWide(dot) ? static_cast<uint32_t>(high) << 16 | low : low;
}

QString ParamValueText(uint32_t raw, uint16_t dot) {
  // The raw value is read as int32_t before formatting, so a 32-bit two's-complement value such as
  // 0xFFFFFFFF is shown as negative.
  return FormatValue(static_cast<int32_t>(raw), dot);
}

ParsedParamValue ParseParamValue(const QString& typed, uint16_t dot, bool english) {
  const QString text = typed.trimmed();
  const QString illegal = ZhEn(english, "输入值非法,不能修改", "Illegal input value");
  if (text.isEmpty()) return refused(illegal);
  ParsedParamValue r;
  if (isHex(dot)) {
    QString digits = text;
    if (digits.startsWith(QLatin1String("H."), Qt::CaseInsensitive)) digits = digits.mid(2);
    bool ok = false;
    // More than four digits leaves ok false, so a hexadecimal value never exceeds 0xFFFF. A single
    // leading "H." is removed first, in either letter case.
    const uint v = digits.size() <= 4 ? digits.toUInt(&ok, 16) : 0;
    if (!ok || digits.contains(QLatin1Char('+')) || digits.contains(QLatin1Char('-'))) return refused(illegal);
    r.ok = true;
    r.raw = v;
    return r;
  }
  if (isBits(dot)) {
    QString bits = text;
    bits.remove(QLatin1Char(' '));
    // The digit count may not exceed the code number itself. For example, code 12 takes up to
    // twelve 0/1 digits once the blanks are removed.
    bool ok = !bits.isEmpty() && bits.size() <= dot;
    for (QChar c : bits) ok = ok && (c == QLatin1Char('0') || c == QLatin1Char('1'));
    if (!ok) return refused(illegal);
    // Codes 17 to 19 show more digits than a register has bits: the digits
    // above the sixteenth are shown as 0 and must be 0.
    const qsizetype significant = bits.size() - bits.indexOf(QLatin1Char('1'));
    if (bits.contains(QLatin1Char('1')) && significant > 16)
      return refused(ZhEn(english, "数值超出参数范围", "Value beyond the parameter's range"));
    r.ok = true;
    r.raw = bits.toUInt(nullptr, 2);
    return r;
  }
  double f = 0;
  if (!ParseDecimalText(text, f) || !std::isfinite(f)) return refused(illegal);
  // A number beyond any register is refused before it is converted.
  if (std::fabs(f) > 1e10) return refused(ZhEn(english, "数值超出参数范围", "Value beyond the parameter's range"));
  // Scales by ten to the power of the code's decimals and rounds halves to even. With two
  // decimals, "12.345" gives 1234.5, which becomes 1234.
  const int64_t v = RoundHalfEven(f * std::pow(10.0, FormatDecimals(dot)));
  // The signed test comes first: signed codes take -32768..32767, wide codes the full int32 range,
  // and every other code 0..65535.
  const int64_t lo = isSigned(dot) ? -32768 : isWide(dot) ? INT32_MIN : 0;
  const int64_t hi = isSigned(dot) ? 32767 : isWide(dot) ? INT32_MAX : 0xFFFF;
  if (v < lo || v > hi) return refused(ZhEn(english, "数值超出参数范围", "Value beyond the parameter's range"));
  r.ok = true;
  // A negative wide value keeps its two's complement (-1 becomes 0xFFFFFFFF). A negative signed
  // 16-bit value is masked (-1 becomes 0xFFFF).
  r.raw = isWide(dot) ? static_cast<uint32_t>(v) : static_cast<uint32_t>(v & 0xFFFF);
  return r;
}

QString ParamWriteRefusal(const TValRec& def, const ParsedParamValue& value, bool running, bool english) {
  // A property of 32 or above is read-only. Below 15, an odd property can be written only while
  // the drive is stopped.
  if (def.Pro >= 32) return ZhEn(english, "监视参数，不能修改", "Read-only parameter: cannot be modified");
  if (def.Pro < 15 && (def.Pro & 1) && running)
    return ZhEn(english, "设备停止时才可以修改", "Can be modified only while the drive is stopped");
  // The limits are texts in the parameter's own form; compare as it reads them.
  const ParsedParamValue lo = ParseParamValue(def.min, def.dot), hi = ParseParamValue(def.max, def.dot);
  // When either limit text does not parse (for example, when it is empty), there is no range check
  // and the write is allowed.
  if (!lo.ok || !hi.ok) return {};
  // Turns raw values back into numbers so they compare with their sign. Under a signed code,
  // 0xFFFF becomes -1 rather than 65535.
  const auto number = [&def](uint32_t raw) -> int64_t {
    if (isSigned(def.dot)) return static_cast<int16_t>(raw & 0xFFFF);
    if (isWide(def.dot)) return static_cast<int32_t>(raw);
    return raw;
  };
  const int64_t v = number(value.raw), min = number(lo.raw), max = number(hi.raw);
  // Only a limit pair with min <= max is enforced; a reversed pair skips the range check.
  if (min <= max && (v < min || v > max))
    return ZhEn(english, "超出范围 %1 ～ %2", "Outside the limits %1 to %2").arg(def.min.trimmed(), def.max.trimmed());
  return {};
}

}  // namespace kelvara
