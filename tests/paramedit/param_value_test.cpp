// A parameter's value by its format code: registers, write form, text, and a
// typed text turned into what is written — refused rather than wrapped.
#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "paramedit/ParamValue.h"

using namespace kelvara;

TEST(ParamValue, RegistersAndWriteForm) {
  struct Case {
    uint16_t dot;
    int registers;
    bool twoRegisterWrite;
  };
  // Only the 32-bit codes take two registers; the hex codes are one
  // register, read and written alike.
  const Case cases[] = {{0, 1, false},  {2, 1, false},  {50, 2, true},  {54, 2, true}, {55, 1, false},
                        {60, 1, false}, {70, 1, false}, {89, 1, false}, {91, 1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParamRegisterCount(c.dot), c.registers) << c.dot;
    EXPECT_EQ(ParamIsWrittenAsTwoRegisters(c.dot), c.twoRegisterWrite) << c.dot;
  }
  // A 32-bit answer: the second register is the high word.
  EXPECT_EQ(ParamRawFromWords(0x1234, 0x0001, 52), 70196u);
  EXPECT_EQ(ParamValueText(70196, 52), QStringLiteral("701.96"));
  EXPECT_EQ(ParamRawFromWords(0x1234, 0x0001, 2), 0x1234u);
}

TEST(ParamValue, TypedTexts) {
  struct Case {
    const char* text;
    uint16_t dot;
    bool ok;
    uint32_t raw;
  };
  const Case cases[] = {
      {"12.5", 1, true, 125},
      {"12.50", 2, true, 1250},
      {"0.125", 2, true, 12},  // rounded, halves to even
      {"655.35", 2, true, 65535},
      {"655.36", 2, false, 0},  // beyond the register: refused, not wrapped
      {"-1.5", 1, false, 0},    // an unsigned code takes no negative value
      {"-1.5", 91, true, 0xFFF1},
      {"-3276.8", 91, true, 0x8000},
      {"-3276.9", 91, false, 0},
      {"70000", 50, true, 70000},
      {"-5", 50, true, 0xFFFFFFFB},
      {"21474836.48", 52, false, 0},
      {"H.1A2B", 70, true, 0x1A2B},
      {"h.00ff", 75, true, 0x00FF},
      {"1a2b", 70, true, 0x1A2B},
      {"H.12345", 70, false, 0},
      {"G1", 70, false, 0},
      {"0000 0101", 8, true, 5},
      {"00000102", 8, false, 0},
      // Codes 17 to 19 show more digits than a register has bits: as shown
      // (the top digits 0) the text is taken, a 1 above bit 15 is refused.
      {"000 1111 1111 1111 1111", 19, true, 0xFFFF},
      {"1 0000 0000 0000 0000", 17, false, 0},
      {"111 1111 1111 1111 1111", 19, false, 0},
      {"0000 0000 0000 0000 0000", 19, false, 0},  // 20 digits for 19 bits
      {"123", 25, true, 123},
      {"99999999999999999999", 2, false, 0},
      {"", 2, false, 0},
      {"abc", 2, false, 0},
  };
  for (const Case& c : cases) {
    const ParsedParamValue v = ParseParamValue(QString::fromLatin1(c.text), c.dot, true);
    EXPECT_EQ(v.ok, c.ok) << c.text << " code " << c.dot << ": " << v.error.toStdString();
    if (c.ok) {
      EXPECT_EQ(v.raw, c.raw) << c.text << " code " << c.dot;
    } else {
      EXPECT_FALSE(v.error.isEmpty()) << c.text;
    }
  }
}

TEST(ParamValue, WriteRefusals) {
  TValRec def;
  def.dot = 2;
  def.min = QStringLiteral("0.00");
  def.max = QStringLiteral("50.00");
  struct Case {
    uint16_t pro;
    const char* value;
    bool running;
    const char* refusal;
  };
  const Case cases[] = {
      {0, "12.50", false, ""},
      {0, "50.00", true, ""},
      {0, "50.01", false, "Outside the limits 0.00 to 50.00"},
      {1, "12.50", false, ""},
      {1, "12.50", true, "Can be modified only while the drive is stopped"},
      {32, "12.50", false, "Read-only parameter: cannot be modified"},
  };
  for (const Case& c : cases) {
    def.Pro = c.pro;
    const ParsedParamValue v = ParseParamValue(QString::fromLatin1(c.value), def.dot);
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(ParamWriteRefusal(def, v, c.running, true).toStdString(), c.refusal) << c.value;
  }
  // Signed limits compare as signed values; limits that are no numbers are
  // left to the drive.
  def.Pro = 0;
  def.dot = 91;
  def.min = QStringLiteral("-10.0");
  def.max = QStringLiteral("10.0");
  EXPECT_TRUE(ParamWriteRefusal(def, ParseParamValue(QStringLiteral("-9.9"), 91), false).isEmpty());
  EXPECT_FALSE(ParamWriteRefusal(def, ParseParamValue(QStringLiteral("-10.1"), 91), false).isEmpty());
  def.max = QStringLiteral("see manual");
  EXPECT_TRUE(ParamWriteRefusal(def, ParseParamValue(QStringLiteral("99.9"), 91), false).isEmpty());
}
