/*
 * Checks how CommLayer assembles received bytes and finds an answer among them. AppendReceived
 * adds each delivery to a receive buffer. ScanReceived looks through that buffer for the request's
 * answer and reports Frame, BadCrc, Incomplete or Noise, with the frame's offset and length.
 * DropReceived removes bytes from the front. The buffer holds at most 251 bytes, and a delivery
 * that would overflow it is either dropped or starts the buffer over.
 */
#include <gtest/gtest.h>

#include "link/CommLayer.h"
#include "support/frames.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

using Scan = CommLayer::Scan;

// Wraps one CommLayer, so each case starts with an empty receive buffer.
struct Assembly {
  CommLayer c;
  void add(const std::vector<uint8_t>& b) { c.AppendReceived(b.data(), static_cast<int>(b.size())); }
  // As the link scans for the answer to a request of station 1.
  CommLayer::ScanResult scan(uint8_t function = 0x03) const {
    // Only what, station and function are set; scan() passes the function so that the echo and
    // exception cases can match against it.
    SentRequest request;
    request.what = InFlight::Command;
    request.station = 1;
    request.function = function;
    return c.ScanReceived(request);
  }
};

// Takes a by value, so the caller's vector is left as it was and the joined copy comes back.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Station 1, function 3, a byte count of 4 and the registers 0x000A and 0x000B: 3 header bytes, 4
// data bytes and 2 CRC bytes make 9.
const std::vector<uint8_t> kAnswer = withCrc({0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B});  // 9 bytes

}  // namespace

// The byte count at index 2 gives the length, 3 + 4 + 2 = 9, so after 1, 2, 3 and 8 bytes the scan
// still waits, and only the ninth byte completes the frame.
TEST(ReceiveAssembly, ResponseInPiecesCompletesAtItsLength) {
  Assembly a;
  const size_t cuts[] = {1, 2, 3, 8};
  size_t from = 0;
  for (size_t to : cuts) {
    a.add({kAnswer.begin() + static_cast<long>(from), kAnswer.begin() + static_cast<long>(to)});
    EXPECT_EQ(a.scan().kind, Scan::Incomplete) << to << " bytes";
    from = to;
  }
  a.add({kAnswer.begin() + 8, kAnswer.end()});
  const auto r = a.scan();
  ASSERT_EQ(r.kind, Scan::Frame);
  EXPECT_EQ(r.offset, 0);
  EXPECT_EQ(r.length, 9);
  // The CRC check runs on the frame where it lies, at the start of the receive buffer.
  EXPECT_TRUE(RtuFraming::CrcMatches(test::LinkInternals::recvBuf(a.c).data(), r.length));
}

// What one assembled delivery holds, and what the scan makes of it.
TEST(ReceiveAssembly, ScanTable) {
  // Echoes of 0x06 and 0x10 writes are a fixed 6 bytes plus CRC, 8 in all; an exception answer
  // sets the high bit of the function, giving 0x83, and is 3 bytes plus CRC, 5 in all.
  const auto echo6 = withCrc({0x01, 0x06, 0x20, 0x00, 0x00, 0x01});
  const auto echo16 = withCrc({0x01, 0x10, 0x20, 0x01, 0x00, 0x02});
  const auto exception = withCrc({0x01, 0x83, 0x02});
  auto badCrc = kAnswer;
  badCrc.back() ^= 0x5A;
  const std::vector<uint8_t> noise = {0x93, 0xC4, 0xFE};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t function;
    Scan kind;
    int offset, length;
  };
  // Offsets count leading noise, so three noise bytes put the answer at offset 3. A lone station
  // byte after noise may start an answer, so it is Incomplete; another station's partial answer is
  // Noise, but its whole answer with a good CRC is a Frame.
  const Case cases[] = {
      {"whole answer", kAnswer, 0x03, Scan::Frame, 0, 9},
      {"bytes after the frame are not part of it", cat(kAnswer, {0xEE}), 0x03, Scan::Frame, 0, 9},
      {"0x06 echo", echo6, 0x06, Scan::Frame, 0, 8},
      {"0x06 echo, one byte short", {echo6.begin(), echo6.end() - 1}, 0x06, Scan::Incomplete, 0, 0},
      {"0x10 echo", echo16, 0x10, Scan::Frame, 0, 8},
      {"exception answer", exception, 0x03, Scan::Frame, 0, 5},
      {"exception, CRC still missing", {exception.begin(), exception.begin() + 3}, 0x03, Scan::Incomplete, 0, 0},
      {"noise, then the answer", cat(noise, kAnswer), 0x03, Scan::Frame, 3, 9},
      {"noise, then half the answer", cat(noise, {0x01, 0x03, 0x04, 0x00}), 0x03, Scan::Incomplete, 0, 0},
      {"noise, then the station byte", cat(noise, {0x01}), 0x03, Scan::Incomplete, 0, 0},
      {"noise alone", noise, 0x03, Scan::Noise, 0, 0},
      {"unknown function", {0x01, 0x05, 0x00}, 0x05, Scan::Noise, 0, 0},
      {"impossible byte count", {0x01, 0x03, 0xFF, 0x12}, 0x03, Scan::Noise, 0, 0},
      {"another station's half answer", {0x02, 0x03, 0x04, 0x00}, 0x03, Scan::Noise, 0, 0},
      {"bad CRC", badCrc, 0x03, Scan::BadCrc, 0, 9},
      {"noise, then an answer with a bad CRC", cat(noise, badCrc), 0x03, Scan::BadCrc, 3, 9},
      {"another station's answer is a frame too", withCrc({0x02, 0x03, 0x02, 0x00, 0x01}), 0x03, Scan::Frame, 0, 7},
  };
  for (const Case& c : cases) {
    Assembly a;
    a.add(c.bytes);
    const auto r = a.scan(c.function);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    // Offset and length are compared only where the scan found a frame, good or bad.
    if (r.kind == Scan::Frame || r.kind == Scan::BadCrc) {
      EXPECT_EQ(r.offset, c.offset) << c.what;
      EXPECT_EQ(r.length, c.length) << c.what;
    }
  }
}

// Dropping the two noise bytes moves the 9-byte answer to index 0 with its CRC intact; dropping
// more than is held leaves the count at 0.
TEST(ReceiveAssembly, DropReceivedMovesTheRestToTheFront) {
  Assembly a;
  a.add(cat({0x93, 0xC4}, kAnswer));
  a.c.DropReceived(2);
  EXPECT_EQ(a.c.assembledCount(), 9);
  EXPECT_EQ(test::LinkInternals::recvBuf(a.c)[0], 0x01);
  EXPECT_TRUE(RtuFraming::CrcMatches(test::LinkInternals::recvBuf(a.c).data(), 9));
  a.c.DropReceived(100);
  EXPECT_EQ(a.c.assembledCount(), 0);
}

// The buffer holds 251 bytes: 100 + 200 = 300 would overflow it, so only the new 200 are kept, and
// then 200 + 51 = 251 fills it exactly.
TEST(ReceiveAssembly, OverlongDeliveries) {
  Assembly a;
  a.add(std::vector<uint8_t>(300, 0x11));
  EXPECT_EQ(a.c.assembledCount(), 0);  // a single delivery of 251+ bytes is dropped

  a.add(std::vector<uint8_t>(100, 0x22));
  EXPECT_EQ(a.c.assembledCount(), 100);
  a.add(std::vector<uint8_t>(200, 0x33));  // does not fit: the buffer restarts
  EXPECT_EQ(a.c.assembledCount(), 200);
  EXPECT_EQ(test::LinkInternals::recvBuf(a.c)[0], 0x33);

  a.add(std::vector<uint8_t>(51, 0x44));  // exactly fills 251
  EXPECT_EQ(a.c.assembledCount(), 251);
  EXPECT_EQ(test::LinkInternals::recvBuf(a.c)[CommLayer::kAwaitingFlag], 1);  // control bytes untouched
}

// markDamaged writes the CRC that the frame's first five bytes should have into bytes 7 and 8,
// just behind the received frame, where it equals the frame's CRC from before the damage.
TEST(ReceiveAssembly, BadCrcLeavesTheExpectedCrcBehindTheFrame) {
  Assembly a;
  auto frame = withCrc({0x01, 0x03, 0x02, 0x00, 0x05});
  const uint8_t lo = frame[5], hi = frame[6];
  frame[6] ^= 0xFF;
  a.add(frame);
  EXPECT_FALSE(RtuFraming::CrcMatches(test::LinkInternals::recvBuf(a.c).data(), 7));
  a.c.framing().markDamaged(test::LinkInternals::recvBuf(a.c).data(), 7, CommLayer::kAwaitingFlag);
  EXPECT_EQ(test::LinkInternals::recvBuf(a.c)[7], lo);
  EXPECT_EQ(test::LinkInternals::recvBuf(a.c)[8], hi);
}
