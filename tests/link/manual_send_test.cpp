#include "link/CommLayer.h"
#include "link/ManualSend.h"
#include "support/frames.h"

#include <gtest/gtest.h>

using namespace kelvara;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

TEST(ManualSend, FramesAndRefusals) {
  struct Case {
    const char* text;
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
      {"01 03 zz", false, true, "input error char"},
      {"", false, true, "input error char"},
      {"1 3 4096", true, true, "input error char"},
  };
  for (const Case& c : cases) {
    CommLayer comm;
    // The request in flight, whose answer a refused text must not disturb.
    comm.QueueCommand(2, 0x03, 0x7000, 12, 89);
    comm.BuildFrame(comm.cyclicQueue.front());
    const auto inFlight = comm.sendBuf;
    const ManualFrame f = PrepareManualFrame(comm, QString::fromLatin1(c.text), c.decimal, c.crc);
    if (f.ok) {
      EXPECT_EQ(hexOf(comm.sendBuf.data(), static_cast<size_t>(f.length)), c.frame) << c.text;
    } else {
      EXPECT_EQ(f.logLine.toStdString(), c.frame) << c.text;
      EXPECT_EQ(comm.sendBuf, inFlight) << c.text;
    }
  }
}
