/*
 * Runs a SimLine carrying a V7111 at station 1 and an MV411X at station 2 against framed requests.
 * The line returns Delivery entries, each holding bytes and a time in microseconds. The tests
 * check that only the addressed drive answers, that pieces of a request are joined, and that a
 * request of unknown length waits for `lineQuiet`. They also check the timing of the emulated
 * line, the faults and commands given through `control`, and that drives ignore masters whose baud
 * or parity differ from their own. Garble is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include "sim/SimLine.h"
#include "support/sim_fixture.h"

using namespace kelvara;
using namespace kelvara::sim;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

namespace {

class Line : public test::SimFixture {
 protected:
  // The line's clock is `now` times 1000, so `now = 1000` stamps an unemulated answer at 1 000 000
  // us.
  Line() : line([this] { return now * 1000; }) {
    line.add(sim::MakeDrive({1, QStringLiteral("V7111")}, db, [this] { return now; }));
    line.add(sim::MakeDrive({2, QStringLiteral("MV411X")}, db, [this] { return now; }));
  }
  std::vector<Delivery> send(std::vector<uint8_t> body) {
    const auto f = withCrc(std::move(body));
    return line.receive(f.data(), f.size());
  }
  SimLine line;
};

// A read of one register at 0xF002 from station 1; a V7111 answers 2, its link command source.
const std::vector<uint8_t> kRead = {1, 0x03, 0xF0, 0x02, 0x00, 0x01};

}  // namespace

TEST_F(Line, OnlyTheAddressedDriveAnswers) {
  now = 1000;
  auto d = send(kRead);
  ASSERT_EQ(d.size(), 1u);
  // Without timing emulation the answer is stamped with the request's own time.
  EXPECT_EQ(d[0].atUs, 1000000);
  EXPECT_EQ(hexOf(d[0].bytes), hexOf(withCrc({1, 0x03, 0x02, 0x00, 0x02})));
  d = send({2, 0x03, 0x00, 0x66, 0x00, 0x01});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].bytes[0], 2);
  // No drive sits at station 9, so nothing is delivered.
  EXPECT_TRUE(send({9, 0x03, 0xF0, 0x02, 0x00, 0x01}).empty());
}

TEST_F(Line, RequestsArriveInAnyPieces) {
  const auto f = withCrc(kRead);
  EXPECT_TRUE(line.receive(f.data(), 3).empty());
  EXPECT_EQ(line.receive(f.data() + 3, f.size() - 3).size(), 1u);
}

TEST_F(Line, UnknownFunctionIsAnsweredOnceTheLineIsQuiet) {
  const auto f = withCrc({1, 0x05, 0x00, 0x01, 0xFF, 0x00});
  // Function 5's length is unknown to the line, so `receive` holds the bytes and reports that it
  // is waiting.
  EXPECT_TRUE(line.receive(f.data(), f.size()).empty());
  EXPECT_TRUE(line.waitingForQuiet());
  const auto d = line.lineQuiet();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(hexOf(d[0].bytes), hexOf(withCrc({1, 0x85, 0x01})));
}

TEST_F(Line, AnswersTakeTheTimeOfTheLine) {
  line.timing.emulate = true;
  line.timing.baud = 9600;
  line.timing.turnaroundMs = 1.0;
  now = 0;
  const auto d = send(kRead);
  ASSERT_EQ(d.size(), 1u);
  // 8 request bytes, 3.5 quiet characters and 7 answer bytes at 10 bits per
  // character and 9600 baud, plus the turnaround: 20.27 ms, to the
  // microsecond.
  EXPECT_EQ(d[0].atUs, 20271);
  // The ideal exchange counts 22 characters: the 8 request and 7 answer bytes plus 3.5 quiet
  // characters on each side, with no turnaround. That is 22.92 ms at 9600 baud.
  EXPECT_NEAR(line.idealExchangeMs(8, 7), 22 * 10000.0 / 9600.0, 1e-9);
  // The next request waits for the quiet time after that answer (3646 us).
  EXPECT_EQ(send(kRead)[0].atUs, 20271 + 3646 + 20271);
  // At 115200 baud nothing is rounded up to a whole millisecond: 2.61 ms.
  line.timing.baud = 115200;
  now = 1000;
  // The clock has moved far past the last answer, so there is no quiet time to wait. At 115200
  // baud, 18.5 characters take 1606 us and the 1 ms turnaround adds 1000.
  EXPECT_EQ(send(kRead)[0].atUs, 1000000 + 2606);
  line.timing.turnaroundMs = 0.25;
  now = 2000;
  // The same 1606 us of characters plus a 250 us turnaround gives 1856.
  EXPECT_EQ(send(kRead)[0].atUs, 2000000 + 1856);
}

TEST_F(Line, InjectedFaults) {
  struct Case {
    const char* command;
    size_t deliveries;
    const char* what;
  };
  const Case cases[] = {
      {"silent on", 0, "silent"}, {"drop 1", 0, "dropped"}, {"badcrc 1", 1, "bad crc"},
      {"late 50", 1, "late"},     {"split on", 2, "split"}, {"garbage 3", 1, "garbage"},
  };
  const std::string good = hexOf(withCrc({1, 0x03, 0x02, 0x00, 0x02}));
  for (const Case& c : cases) {
    // Each fault is cleared before the next case, so only that case's command is in force.
    ASSERT_EQ(line.control("clear"), "ok");
    ASSERT_EQ(line.control(c.command), "ok") << c.command;
    now = 100;
    const auto d = send(kRead);
    ASSERT_EQ(d.size(), c.deliveries) << c.what;
    const std::string what = c.what;
    if (what == "bad crc") {
      EXPECT_NE(hexOf(d[0].bytes), good);
      // The corrupted answer keeps its 7 bytes; only their content differs.
      EXPECT_EQ(d[0].bytes.size(), 7u);
    } else if (what == "late") {
      // The request at 100 s, that is 100 000 us, plus the 50 ms delay.
      EXPECT_EQ(d[0].atUs, 150000);
    } else if (what == "split") {
      EXPECT_LT(d[0].atUs, d[1].atUs);
      std::vector<uint8_t> whole = d[0].bytes;
      whole.insert(whole.end(), d[1].bytes.begin(), d[1].bytes.end());
      EXPECT_EQ(hexOf(whole), good);
    } else if (what == "garbage") {
      // `garbage 3` puts 3 noise bytes before the 7-byte answer, which follows unchanged.
      ASSERT_EQ(d[0].bytes.size(), 10u);
      EXPECT_EQ(hexOf(std::vector<uint8_t>(d[0].bytes.begin() + 3, d[0].bytes.end())), good);
    }
  }
}

TEST_F(Line, ControlChannel) {
  EXPECT_EQ(line.control("trip 2 24"), "ok");
  EXPECT_TRUE(line.drive(2)->faulted());
  EXPECT_EQ(line.control("reset 2"), "ok");
  EXPECT_FALSE(line.drive(2)->faulted());
  EXPECT_EQ(line.control("timing on"), "ok");
  EXPECT_TRUE(line.timing.emulate);
  EXPECT_EQ(line.control("baud 19200"), "ok");
  EXPECT_EQ(line.timing.baud, 19200);
  EXPECT_NE(line.control("status").find("station 2: stopped"), std::string::npos);
  // Noise is capped as on the command line: one answer never costs gigabytes.
  EXPECT_EQ(line.control("garbage 64"), "ok");
  const char* bad[] = {"trip 7 3", "trip 1 0", "drop 2",     "late x",
                       "fly away", "baud 10",  "garbage 65", "garbage 2000000000"};
  // `rfind` at position 0 tests only whether the reply begins with "error:".
  for (const char* c : bad) EXPECT_EQ(line.control(c).rfind("error:", 0), 0u) << c;
}

TEST_F(Line, DrivesHearOnlyTheirOwnSetting) {
  // The drives now hear only 19200 baud with even parity; any other master setting reaches them
  // garbled.
  line.served = LineSetting{19200, LineSetting::Parity::Even};
  struct Case {
    LineSetting master;
    bool answered;
  };
  for (const Case& c : {Case{{19200, LineSetting::Parity::Even}, true}, Case{{19200, LineSetting::Parity::None}, false},
                        Case{{19200, LineSetting::Parity::Odd}, false}, Case{{9600, LineSetting::Parity::Even}, false},
                        Case{{115200, LineSetting::Parity::Even}, false}}) {
    line.master = c.master;
    const auto d = send(kRead);
    EXPECT_EQ(!d.empty(), c.answered) << c.master.baud << ' ' << int(c.master.parity);
    line.lineQuiet();  // garbage left waiting is dropped when the line falls quiet
  }
  // Without a setting of their own the drives take whatever comes.
  line.served.reset();
  line.master = {2400, LineSetting::Parity::Odd};
  EXPECT_EQ(send(kRead).size(), 1u);
}

TEST(Garble, SameSettingPassesAnyOtherIsNeverAFrame) {
  const auto f = withCrc({1, 0x03, 0x00, 0x00, 0x00, 0x01});
  const LineSetting at9600{9600, LineSetting::Parity::None};
  // With sender and receiver on the same setting the bytes pass unchanged.
  EXPECT_EQ(hexOf(Garble(f.data(), f.size(), at9600, at9600)), hexOf(f));
  struct Case {
    LineSetting to;
    std::size_t bytes;  // characters the receiver frames
  };
  // The number of characters framed follows the ratio of the baud rates. The 8 bytes become 16 at
  // 19200, 4 at 4800, 96 at 115200 and 1 at 1200. A parity change alone keeps 8.
  for (const Case& c : {Case{{9600, LineSetting::Parity::Even}, 8}, Case{{19200, LineSetting::Parity::None}, 16},
                        Case{{4800, LineSetting::Parity::None}, 4}, Case{{115200, LineSetting::Parity::Odd}, 96},
                        Case{{1200, LineSetting::Parity::None}, 1}}) {
    const auto g = Garble(f.data(), f.size(), at9600, c.to);
    EXPECT_EQ(g.size(), c.bytes) << c.to.baud;
    EXPECT_NE(hexOf(g), hexOf(f)) << c.to.baud;
    // The last two garbled bytes are treated as a CRC. Recomputing the CRC over the rest must not
    // reproduce them, so no garbled result is a valid frame.
    if (g.size() >= 4) {
      std::vector<uint8_t> body(g.begin(), g.end() - 2);
      EXPECT_NE(hexOf(withCrc(body)), hexOf(g)) << "a valid frame by chance at " << c.to.baud;
    }
  }
}
