/*
 * Checks the CRC-16 and hex text helpers against fixed values, including edge cases: empty input,
 * an odd count of digits, a capacity smaller than the text, and more digits than 32 bits hold.
 */
#include <gtest/gtest.h>

#include "link/Crc16.h"
#include "link/HexText.h"
#include "support/frames.h"

using namespace kelvara;

TEST(Crc16, MatchesModbusReferenceValues) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16(check, sizeof check), 0x4B37);  // CRC-16/MODBUS check value
  const uint8_t read[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(Crc16(read, sizeof read), 0x0A84);  // sent as 84 0A
  // With no bytes, the CRC stays at its MODBUS start value 0xFFFF.
  EXPECT_EQ(Crc16(read, 0), 0xFFFF);
}

TEST(HexText, BytesToHexAndSpaced) {
  const uint8_t b[] = {0x01, 0x03, 0x02, 0x00, 0x64, 0xAB};
  EXPECT_EQ(BytesToHex(b, 4), "01030200");
  // The spaced form puts a space after every byte, the last one too.
  EXPECT_EQ(BytesToHexSpaced(b, 5), "01 03 02 00 64 ");
  EXPECT_EQ(BytesToHexSpaced(b + 5, 1), "AB ");
  EXPECT_EQ(BytesToHexSpaced(b, 0), "");
}

TEST(HexText, HexToBytes) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"0103000A", true, {0x01, 0x03, 0x00, 0x0A}},
      {"ABC", true, {0xAB}},  // a final unpaired digit is ignored
      {"ff7f", true, {0xFF, 0x7F}},
      {"", false, {}},
      {"A", true, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[8] = {};
    // n starts at 99, so the check below passes only if HexToBytes writes the count even when it
    // fails on empty text.
    size_t n = 99;
    EXPECT_EQ(HexToBytes(QString::fromLatin1(c.text), out, sizeof out, &n), c.ok) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.text;
  }
}

TEST(HexText, HexToBytesStopsAtCapacity) {
  uint8_t out[3] = {};
  size_t n = 0;
  EXPECT_TRUE(HexToBytes(QStringLiteral("0102030405"), out, 2, &n));
  EXPECT_EQ(n, 2u);
  // The capacity given is 2 of 3 bytes, so a zero here shows nothing was written past it.
  EXPECT_EQ(out[2], 0);  // untouched
}

TEST(HexText, HexTextToInt) {
  EXPECT_EQ(HexTextToInt(QStringLiteral("1F4")), 500);
  EXPECT_EQ(HexTextToInt(QString()), 0);
  // Eight digits fill all 32 bits, so the result reads as signed -1.
  EXPECT_EQ(HexTextToInt(QStringLiteral("FFFFFFFF")), -1);
  EXPECT_EQ(HexTextToInt(QStringLiteral("123456789A")), 0x3456789A);  // low 32 bits kept
  EXPECT_EQ(HexTextToInt(QStringLiteral("7fff")), 32767);
}
