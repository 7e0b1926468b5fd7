/*
 * Converts between hex text and bytes for the link. It covers digit tests, pair-to-byte
 * conversion, upper-case rendering with or without blanks, and a big-endian integer read.
 * HexTextToInt builds on HexToBytes, which builds on HexPairToByte and digitValue. Both writers
 * share the kDigits table.
 */
#include "link/HexText.h"

#include <array>

namespace kelvara {

namespace {

// Any character outside 0-9, A-F and a-f gives 0, so a pair such as "G5" reads as 0x05 instead of
// failing.
uint8_t digitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return static_cast<uint8_t>(u - u'0');
  if (u >= u'A' && u <= u'F') return static_cast<uint8_t>(u - u'A' + 10);
  if (u >= u'a' && u <= u'f') return static_cast<uint8_t>(u - u'a' + 10);
  return 0;
}

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

bool IsHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

uint8_t HexPairToByte(QChar high, QChar low) {
  // The high digit times 16 plus the low one: "3C" gives 3*16+12 = 60.
  return static_cast<uint8_t>(digitValue(high) * 16 + digitValue(low));
}

bool HexToBytes(const QString& text, uint8_t* out, std::size_t capacity, std::size_t* written) {
  std::size_t n = 0;
  if (text.isEmpty()) {
    if (written) *written = 0;
    return false;
  }
  // Stops at the last full pair or when capacity is reached, so a one-character text returns true
  // with 0 bytes written.
  for (qsizetype i = 0; i + 1 < text.size() && n < capacity; i += 2) out[n++] = HexPairToByte(text[i], text[i + 1]);
  if (written) *written = n;
  return true;
}

QString BytesToHex(const uint8_t* bytes, std::size_t count) {
  QString s(static_cast<qsizetype>(count * 2), Qt::Uninitialized);
  QChar* p = s.data();
  for (std::size_t i = 0; i < count; ++i) {
    *p++ = QLatin1Char(kDigits[bytes[i] >> 4]);
    *p++ = QLatin1Char(kDigits[bytes[i] & 0x0F]);
  }
  return s;
}

QString BytesToHexSpaced(const uint8_t* bytes, std::size_t count) {
  QString s(static_cast<qsizetype>(count * 3), Qt::Uninitialized);
  QChar* p = s.data();
  for (std::size_t i = 0; i < count; ++i) {
    *p++ = QLatin1Char(kDigits[bytes[i] >> 4]);
    *p++ = QLatin1Char(kDigits[bytes[i] & 0x0F]);
    *p++ = QLatin1Char(' ');
  }
  return s;
}

int32_t HexTextToInt(const QString& text) {
  QString t = text;
  // An odd "ABC" becomes "0ABC" and reads as 0x0ABC = 2748. At most 100 bytes are read, and bytes
  // beyond the last four shift out of the 32 bits.
  if (t.size() % 2 != 0) t.prepend(QLatin1Char('0'));
  std::array<uint8_t, 100> bytes{};
  std::size_t n = 0;
  if (!HexToBytes(t, bytes.data(), bytes.size(), &n)) return 0;
  uint32_t result = 0;
  for (std::size_t i = 0; i < n; ++i) result = result * 256u + bytes[i];
  return static_cast<int32_t>(result);
}

}  // namespace kelvara
