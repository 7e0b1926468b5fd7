// Hex text helpers shared by frames, messages, the serial monitor and files.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace kelvara {

bool IsHexDigit(QChar c);

// Two hex digits to a byte; each digit is converted on its own. Characters
// that are not hex digits count as 0.
uint8_t HexPairToByte(QChar high, QChar low);

// Converts pairs of hex digits from the start of `text`; a final unpaired digit
// is ignored and blanks are not skipped. At most `capacity` bytes are written;
// `written` (optional) receives the count. An empty text gives false.
bool HexToBytes(const QString& text, uint8_t* out, std::size_t capacity, std::size_t* written = nullptr);

// "01030000": two upper-case digits per byte, no separators.
QString BytesToHex(const uint8_t* bytes, std::size_t count);
// "01 03 00 00 ": one blank after every byte, the last one included.
QString BytesToHexSpaced(const uint8_t* bytes, std::size_t count);

// Big-endian value of a hex text (odd length gets a leading "0"); low 32 bits
// are kept. Any failure gives 0.
int32_t HexTextToInt(const QString& text);

}  // namespace kelvara
