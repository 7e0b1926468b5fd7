#include <gtest/gtest.h>

#include <string>

#include "link/ManualSend.h"
#include "support/frames.h"

using namespace kelvara;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

namespace {

// A hex text of a 0x10 write whose frame, CRC included, is `total` bytes.
std::string longWrite(int total) {
  std::string t = "01 10 20 00 00 7D F6";
  for (int i = 7; i < total - 2; ++i) t += " 5A";
  return t;
}

}  // namespace

TEST(ManualSend, FramesAndRefusals) {
  struct Case {
    std::string text;
    bool decimal, crc;
    std::string frame;  // sent bytes, or the log line when refused
  };
  const std::string read = hexOf(withCrc({0x01, 0x03, 0x10, 0x00, 0x00, 0x02}));
  const Case cases[] = {
      {"01 03 10 00 00 02", false, true, read},
      {"010310000002", false, false, "01 03 10 00 00 02"},
      {"1 3 4096 2", true, true, read},
      {"01 06 20 00 00 01", false, true, hexOf(withCrc({0x01, 0x06, 0x20, 0x00, 0x00, 0x01}))},
      {"01 05 00 00 FF 00", false, true, "input error 01 05 00 00 FF 00 "},
      {"01 03 00 00 01 00", false, true, "input error 01 03 00 00 01 00 "},  // 256 registers
      // Too short to name a register and a count or value.
      {"01 06", false, true, "input error 01 06 "},
      {"01 03 F0 0C 00", false, true, "input error 01 03 F0 0C 00 "},
      {"01 03 zz", false, true, "input error char"},
      {"", false, true, "input error char"},
      {"1 3 4096", true, true, "input error char"},
      // Nothing typed is cut, wrapped or left out.
      {"01 03 10 00 00 0", false, true, "input error char"},  // odd number of digits
      {"300 3 4096 2", true, true, "input error char"},
      {"1 3 4096 65536", true, true, "input error char"},
      {longWrite(257), false, true, "input error char"},
  };
  for (const Case& c : cases) {
    const ManualFrame f = PrepareManualFrame(QString::fromStdString(c.text), c.decimal, c.crc);
    if (f.ok)
      EXPECT_EQ(hexOf(f.bytes), c.frame) << c.text;
    else
      EXPECT_EQ(f.logLine.toStdString(), c.frame) << c.text;
  }
}

TEST(ManualSend, WholeFramesUpTo256Bytes) {
  for (bool crc : {true, false}) {
    const std::string text = crc ? longWrite(256) : longWrite(258);  // 256 bytes either way
    const ManualFrame f = PrepareManualFrame(QString::fromStdString(text), false, crc);
    ASSERT_TRUE(f.ok) << f.logLine.toStdString();
    EXPECT_EQ(f.bytes.size(), 256u);
  }
  EXPECT_FALSE(PrepareManualFrame(QString::fromStdString(longWrite(258)), false, true).ok);
}

// Over Modbus TCP and UDP a frame is typed as station and PDU, whole: the
// header's length is what was typed, so a byte too many (a CRC typed out of
// habit) would reach the drive. No CRC is appended, box or not.
TEST(ManualSend, OverModbusTcpAFrameIsTheStationAndTheWholePdu) {
  struct Case {
    std::string text;
    bool decimal;
    std::string frame;  // sent bytes, or the log line when refused
    bool notWhole;
  };
  const std::string write10 = "01 10 20 00 00 01 02 00 05";
  std::string longest = "01 10 20 00 00 7B F7";  // 7 + 247 bytes: an MBAP frame's whole room
  for (int i = 0; i < 247; ++i) longest += " 5A";
  const Case cases[] = {
      {"01 03 10 00 00 02", false, "01 03 10 00 00 02", false},
      {"1 3 4096 2", true, "01 03 10 00 00 02", false},
      {"01 06 20 00 00 01", false, "01 06 20 00 00 01", false},
      {write10, false, write10, false},
      {"01 03 10 00 00 02 C5 CB", false, "input error 01 03 10 00 00 02 C5 CB ", true},
      {"01 10 20 00 00 01 02 00", false, "input error 01 10 20 00 00 01 02 00 ", true},
      {write10 + " 00", false, "input error " + write10 + " 00 ", true},
      {"01 05 00 00 FF 00", false, "input error 01 05 00 00 FF 00 ", false},
      {longest, false, longest, false},
      {longest + " 5A", false, "input error char", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const ManualFrame f =
        PrepareManualFrame(QString::fromStdString(c.text), c.decimal, true, HandFrameKind::StationPdu);
    EXPECT_EQ(f.notWhole, c.notWhole);
    if (f.ok)
      EXPECT_EQ(hexOf(f.bytes), c.frame);
    else
      EXPECT_EQ(f.logLine.toStdString(), c.frame);
  }
}
