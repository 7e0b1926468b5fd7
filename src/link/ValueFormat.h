// How register values are shown, the write-property and class texts, and the
// small parsers and validators the windows share. Pure functions.
#pragma once

#include <QString>
#include <cstdint>

namespace kelvara {

// Register value that stands for "no value read yet" (0x4573).
constexpr uint16_t kNoValue = 17779;
// Lookups answer this for "not found".
constexpr int kNotFound = 9999;

// Kinds of format code, as FormatValue below tells them apart.
constexpr bool IsBitPatternCode(uint16_t code) {
  return code >= 5 && code <= 19;
}
constexpr bool IsHexCode(uint16_t code) {
  return code >= 70 && code <= 89;
}
constexpr bool IsSignedCode(uint16_t code) {
  return code >= 90 && code <= 94;
}
constexpr bool Is32BitCode(uint16_t code) {
  return code >= 50 && code <= 54;
}

// Text of `value` by format code: 0 integer, 1..4 decimals, 5..19 bit pattern,
// 20..49 integer, 50..54 32-bit with 0..4 decimals, 70..89 hex, 90..94 signed
// with 0..4 decimals, anything else "0.0". The no-value marker gives "-.-".
QString FormatValue(int32_t value, uint16_t code);
// `bits` binary digits, most significant first, a blank after every bit whose
// number is a multiple of 4 (so the text ends with a blank).
QString BitsText(uint32_t value, int bits);
// Digits after the point a format code shows: 1..4 for codes 1..4, 50..54
// and 90..94; none for the rest.
int FormatDecimals(uint16_t code);
// One CSV field (RFC 4180): quoted, its quotes doubled, when it holds a
// comma, a quote or a line break; as it is otherwise.
QString CsvField(const QString& text);
// Integer `value` / 10^decimals with exactly `decimals` digits after a ".".
QString DecimalText(int64_t value, int decimals);

QString WritePropertyText(uint16_t pro, bool english);
QString PropertyFlagText(uint16_t pro, bool english);

// Serial monitor's decimal frame: station, function, register, value/count
// separated by blanks or commas ("$" or "0x" marks hex); at least four numbers.
// False when a number does not fit its field (0..255, 0..65535).
bool ParseSendText(const QString& text, uint8_t out[6]);
// Typed decimal to a double; "," "-" "." "/" all serve as the decimal point.
bool ParseDecimalText(const QString& text, double& value);

bool IsNumberText(const QString& text);
bool IsDigitsText(const QString& text);
bool IsBadFieldText(const QString& text);
// 1-based position of the last "_" among characters 1..length-1, else 0.
int LastUnderscorePos(const QString& text);

// x rounded to the nearest integer, halves to the even neighbour (2.5 -> 2).
int64_t RoundHalfEven(double x);

// The middle of a binary search step: (low + high) / 2 rounded to the
// nearest integer, halves to the even one. Where a search lands among equal
// keys depends on it.
inline int MidpointHalfEven(int low, int high) {
  const int sum = low + high;
  const int mid = sum / 2;
  return (sum % 2 != 0 && mid % 2 != 0) ? mid + 1 : mid;
}

}  // namespace kelvara
