#include "link/CommLayer.h"
#include "support/frames.h"

#include <gtest/gtest.h>

using namespace kelvara;
using kelvara::test::withCrc;
using Completion = CommLayer::Completion;

namespace {

struct Assembly {
  CommLayer c;
  void add(const std::vector<uint8_t>& b) { c.AppendReceived(b.data(), static_cast<int>(b.size())); }
  Completion check(int& len) const { return c.CheckCompletion(len); }
};

}  // namespace

TEST(ReceiveAssembly, ResponseInPiecesCompletesAtItsLength) {
  Assembly a;
  const auto frame = withCrc({0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B});
  int len = 0;
  a.add({frame.begin(), frame.begin() + 2});
  EXPECT_EQ(a.check(len), Completion::Incomplete);  // fewer than 3 bytes
  a.add({frame.begin() + 2, frame.begin() + 3});
  EXPECT_EQ(a.check(len), Completion::Incomplete);
  a.add({frame.begin() + 3, frame.end() - 1});
  EXPECT_EQ(a.check(len), Completion::Incomplete);
  a.add({frame.end() - 1, frame.end()});
  ASSERT_EQ(a.check(len), Completion::Frame);
  EXPECT_EQ(len, 9);
  EXPECT_TRUE(a.c.CheckResponseCrc(static_cast<uint8_t>(len)));
}

TEST(ReceiveAssembly, ExtraBytesAfterTheFrameAreNotPartOfIt) {
  Assembly a;
  auto frame = withCrc({0x01, 0x03, 0x02, 0x00, 0x05});
  frame.push_back(0xEE);
  a.add(frame);
  int len = 0;
  ASSERT_EQ(a.check(len), Completion::Frame);
  EXPECT_EQ(len, 7);
}

TEST(ReceiveAssembly, ImpossibleByteCountIsTakenAtOnce) {
  Assembly a;
  a.add({0x01, 0x03, 0xFF, 0x12});
  int len = 0;
  ASSERT_EQ(a.check(len), Completion::Frame);
  EXPECT_EQ(len, 4);
  EXPECT_FALSE(a.c.CheckResponseCrc(4));
}

TEST(ReceiveAssembly, WriteEchoesAreEightBytes) {
  for (uint8_t f : {uint8_t{0x06}, uint8_t{0x10}}) {
    Assembly a;
    const auto echo = withCrc({0x01, f, 0x20, 0x00, 0x00, 0x01});
    a.add({echo.begin(), echo.begin() + 7});
    int len = 0;
    EXPECT_EQ(a.check(len), Completion::Incomplete);
    a.add({echo.begin() + 7, echo.end()});
    ASSERT_EQ(a.check(len), Completion::Frame);
    EXPECT_EQ(len, 8);
  }
}

TEST(ReceiveAssembly, OtherFunctionCodesAreNotFrames) {
  Assembly a;
  a.add({0x01, 0x05, 0x00});
  int len = 0;
  EXPECT_EQ(a.check(len), Completion::NotAFrame);
}

TEST(ReceiveAssembly, ExceptionAnswerWaitsForAllFiveBytes) {
  Assembly a;
  const auto ex = withCrc({0x01, 0x83, 0x02});
  a.add({ex.begin(), ex.begin() + 3});
  int len = 0;
  EXPECT_EQ(a.check(len), Completion::Incomplete);
  a.add({ex.begin() + 3, ex.end()});
  EXPECT_EQ(a.check(len), Completion::NotAFrame);
  EXPECT_EQ(a.c.assembledCount(), 5);
}

TEST(ReceiveAssembly, OverlongDeliveries) {
  Assembly a;
  a.add(std::vector<uint8_t>(300, 0x11));
  EXPECT_EQ(a.c.assembledCount(), 0);  // a single delivery of 251+ bytes is dropped

  a.add(std::vector<uint8_t>(100, 0x22));
  EXPECT_EQ(a.c.assembledCount(), 100);
  a.add(std::vector<uint8_t>(200, 0x33));  // does not fit: the buffer restarts
  EXPECT_EQ(a.c.assembledCount(), 200);
  EXPECT_EQ(a.c.recvBuf[0], 0x33);

  a.add(std::vector<uint8_t>(51, 0x44));  // exactly fills 251
  EXPECT_EQ(a.c.assembledCount(), 251);
  EXPECT_EQ(a.c.recvBuf[CommLayer::kAwaitingFlag], 1);  // control bytes untouched
}

TEST(ReceiveAssembly, BadCrcLeavesTheExpectedCrcBehindTheFrame) {
  Assembly a;
  auto frame = withCrc({0x01, 0x03, 0x02, 0x00, 0x05});
  const uint8_t lo = frame[5], hi = frame[6];
  frame[6] ^= 0xFF;
  a.add(frame);
  EXPECT_FALSE(a.c.CheckResponseCrc(7));
  EXPECT_EQ(a.c.recvBuf[7], lo);
  EXPECT_EQ(a.c.recvBuf[8], hi);
}
