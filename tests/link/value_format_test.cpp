/*
 * Checks the link's value texts against tables of cases. FormatValue and BitsText turn a register
 * value and a format code into display text. The write-property and class-flag texts come in both
 * languages. ParseSendText builds six-byte request frames, ParseDecimalText reads numbers, and a
 * few small validators check field texts. Each table test loops over its cases and streams the
 * inputs into the failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "link/ValueFormat.h"

using namespace kelvara;

// Worked rows: 1234 gives 12.34 with code 2 and 1234 with code 0. 0xFFF6 under code 91 gives -1.0,
// the 16-bit pattern read as -10 with one decimal. 0x12345 under code 75 keeps only the low 16
// bits, giving H.2345. Codes 60, 95 and 300 all give 0.0, and 17779 gives -.- under both 0 and 91.
TEST(FormatValue, ByFormatCode) {
  struct Case {
    int32_t value;
    uint16_t code;
    const char* text;
  };
  const Case cases[] = {
      {17779, 0, "-.-"},      {17779, 91, "-.-"},      {1234, 2, "12.34"},      {1234, 0, "1234"},
      {-5, 1, "-0.5"},        {7, 4, "0.0007"},        {0xFFF6, 91, "-1.0"},    {0x8000, 90, "-32768"},
      {0x7FFF, 92, "327.67"}, {255, 70, "H.00FF"},     {0x1A2B, 89, "H.1A2B"},  {0x12345, 75, "H.2345"},
      {5, 60, "0.0"},         {5, 95, "0.0"},          {5, 300, "0.0"},         {5, 8, "0000 0101 "},
      {0x15, 5, "1 0101 "},   {0xA5, 8, "1010 0101 "}, {123456, 52, "1234.56"}, {-70000, 50, "-70000"},
      {87672, 54, "8.7672"},  {42, 33, "42"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatValue(c.value, c.code), QString::fromUtf8(c.text)) << c.value << " code " << c.code;
}

// Bits are grouped in fours from the right, with a space after each group, so the five bits of
// 0x15 start with a lone 1. A width of zero or below gives empty text.
TEST(FormatValue, BitsText) {
  EXPECT_EQ(BitsText(0xA5, 8), "1010 0101 ");
  EXPECT_EQ(BitsText(0x15, 5), "1 0101 ");
  EXPECT_EQ(BitsText(0xFFFF, 0), "");
  EXPECT_EQ(BitsText(1, -3), "");
}

// The false call must give the Chinese text and the true call the English. The cases pin 0, 2 and
// 14 as read-write, 3 and 13 as stop-write, 15 through 31 as write-only, and 32 and 1000 as
// read-only.
TEST(PropertyTexts, WriteProperty) {
  struct Case {
    uint16_t pro;
    const char* zh;
    const char* en;
  };
  const Case cases[] = {
      {0, "可读写", "write"},   {3, "停止写", "stopWrite"}, {13, "停止写", "stopWrite"}, {2, "可读写", "write"},
      {14, "可读写", "write"},  {15, "只写", "writeOnly"},  {16, "只写", "writeOnly"},   {31, "只写", "writeOnly"},
      {32, "只读", "readOnly"}, {1000, "只读", "readOnly"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WritePropertyText(c.pro, false), QString::fromUtf8(c.zh)) << c.pro;
    EXPECT_EQ(WritePropertyText(c.pro, true), QString::fromUtf8(c.en)) << c.pro;
  }
}

// Bits are tested in a fixed order. In 6, bit 1 wins over bit 2, and in 34, bit 5 wins over bit 1.
// Values with no recognised bit (0, 1 and 17) give empty text in both languages.
TEST(PropertyTexts, ClassFlags) {
  struct Case {
    uint16_t pro;
    const char* zh;
    const char* en;
  };
  const Case cases[] = {
      {0, "", ""},
      {1, "", ""},
      {6, "出厂校正", "factory corrected"},  // bit 1 wins over bit 2
      {5, "学习参数", "study param"},
      {9, "机型确定", "model dependent"},
      {17, "", ""},
      {32, "监视参数", "monitor paramet"},
      {34, "监视参数", "monitor paramet"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PropertyFlagText(c.pro, false), QString::fromUtf8(c.zh)) << c.pro;
    EXPECT_EQ(PropertyFlagText(c.pro, true), QString::fromUtf8(c.en)) << c.pro;
  }
}

// Text becomes station and function as one byte each, then register and count as big-endian words,
// so "1 3 4096 2" gives 01 03 10 00 00 02. Commas and spaces both separate, and empty pieces are
// skipped. "$1000" gives the same 10 00 bytes as 4096, and pieces beyond the fourth are ignored.
TEST(ParseSendText, DecimalFrames) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"1 3 4096 2", true, {0x01, 0x03, 0x10, 0x00, 0x00, 0x02}},
      {"1,6,8192,1", true, {0x01, 0x06, 0x20, 0x00, 0x00, 0x01}},
      {"  1,, 3  $1000 2 9 9 9 x", true, {0x01, 0x03, 0x10, 0x00, 0x00, 0x02}},  // 8th piece not taken
      {"255 16 65535 65535", true, {0xFF, 0x10, 0xFF, 0xFF, 0xFF, 0xFF}},
      // Numbers that do not fit their field are refused, not cut or wrapped.
      {"257 3 4096 2", false, {}},
      {"1 259 4096 2", false, {}},
      {"1 3 -1 2", false, {}},
      {"1 3 4096 70000", false, {}},
      {"1 3 65536 1", false, {}},
      {"1 3 4096", false, {}},
      {"1 3 x 2", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    // The buffer is pre-filled with 0xEE so a refused parse can be shown to leave it untouched.
    uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(ParseSendText(QString::fromUtf8(c.text), out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + 6), c.bytes) << c.text;
    } else {
      EXPECT_EQ(out[0], 0xEE) << "nothing written for " << c.text;
    }
  }
}

// Comma and slash both act as the decimal point (37,3 and 5/25), inner spaces are dropped ("1 2"
// is 12) and a trailing space is allowed. A leading plus, a second point, a colon, a lone minus or
// any letter fails.
TEST(ParseDecimalText, Values) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"50.00", true, 50},   {"-3.5", true, -3.5},
      {"-.5", true, -0.5},   {"12", true, 12},
      {"37,3", true, 37.3},  {"5/25", true, 5.25},
      {"1 2", true, 12},     {".5", true, 0.5},
      {"12.5 ", true, 12.5}, {"0.123456789", true, 0.123456789},
      {"", false, 0},        {"a1", false, 0},
      {"1a", false, 0},      {"1.2.3", false, 0},
      {"-", false, 0},       {"1:2", false, 0},
      {"+5", false, 0},
  };
  for (const Case& c : cases) {
    // -999 marks an untouched output; the value is only checked when the parse succeeds.
    double v = -999;
    ASSERT_EQ(ParseDecimalText(QString::fromUtf8(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

// IsNumberText takes a slash as the point but no exponent. IsBadFieldText rejects empty text, a
// space at either edge, and a line break anywhere after the first character.
TEST(Validators, Texts) {
  EXPECT_TRUE(IsNumberText(QStringLiteral("-12.5")));
  EXPECT_TRUE(IsNumberText(QStringLiteral("1/2")));
  EXPECT_FALSE(IsNumberText(QStringLiteral("1e3")));
  EXPECT_FALSE(IsNumberText(QString()));
  EXPECT_TRUE(IsDigitsText(QStringLiteral("12")));
  EXPECT_FALSE(IsDigitsText(QStringLiteral("-1")));
  EXPECT_FALSE(IsDigitsText(QString()));
  EXPECT_TRUE(IsBadFieldText(QString()));
  EXPECT_TRUE(IsBadFieldText(QStringLiteral(" name")));
  EXPECT_TRUE(IsBadFieldText(QStringLiteral("name ")));
  EXPECT_TRUE(IsBadFieldText(QStringLiteral("na\nme")));
  EXPECT_TRUE(IsBadFieldText(QStringLiteral("na\rme")));
  EXPECT_FALSE(IsBadFieldText(QStringLiteral("\nname")));  // only after the first character
  EXPECT_FALSE(IsBadFieldText(QStringLiteral("电机 1")));
}

// 0 is returned both when there is no underscore and when the only underscore is the last
// character, so 0 does not tell these apart. With two underscores, the later one's position is
// returned.
TEST(Validators, LastUnderscorePos) {
  EXPECT_EQ(LastUnderscorePos(QStringLiteral("Pump_12")), 5);
  EXPECT_EQ(LastUnderscorePos(QStringLiteral("A_B_12")), 4);
  EXPECT_EQ(LastUnderscorePos(QStringLiteral("Pump_")), 0);  // the last character is not looked at
  EXPECT_EQ(LastUnderscorePos(QStringLiteral("_")), 0);
  EXPECT_EQ(LastUnderscorePos(QStringLiteral("Pump")), 0);
}
