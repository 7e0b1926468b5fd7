/*
 * Checks a ModbusSlave at station 1 against whole request frames, comparing the hex of each reply
 * with the hex of the expected frame after its CRC is appended. The fixture defines three
 * registers and a read limit. `ask` adds the CRC, passes the bytes to `handle` and returns the
 * reply as hex, so an empty string means no reply. RequestFramer is then fed a byte stream and
 * must hand each request on as soon as its length is known. A request whose length it cannot tell
 * is handed on only when the line falls silent.
 */
#include <gtest/gtest.h>

#include "sim/ModbusSlave.h"
#include "support/frames.h"

using namespace kelvara::sim;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

namespace {

class Slave : public ::testing::Test {
 protected:
  Slave() {
    // Starts at 10 and is writable; the 5001 case below is refused with code 3, so writes above
    // 5000 fail.
    s.define(0x1000, {10, true, 0, 5000});
    s.define(0x1001, {11, true});
    // Read-only: both the single and the block write to it get exception code 2.
    s.define(0x3000, {3, false});
    // A read of 5 registers from 0x1000 is refused with code 3 rather than served in part.
    s.maxReadCount = 4;
  }
  std::string ask(std::vector<uint8_t> body) {
    const auto f = withCrc(std::move(body));
    return hexOf(s.handle(f.data(), f.size()));
  }
  ModbusSlave s{1};
};

}  // namespace

TEST_F(Slave, Answers) {
  // The reply holds byte count 4, then 10 and 11 high byte first.
  EXPECT_EQ(ask({1, 3, 0x10, 0x00, 0, 2}), hexOf(withCrc({1, 3, 4, 0, 10, 0, 11})));
  EXPECT_EQ(ask({1, 6, 0x10, 0x00, 0x01, 0xF4}), hexOf(withCrc({1, 6, 0x10, 0x00, 0x01, 0xF4})));
  EXPECT_EQ(s.value(0x1000), 500);
  // The block write carries 2 registers in 4 data bytes, 1 and 2. The reply echoes only the start
  // address and the count.
  EXPECT_EQ(ask({1, 0x10, 0x10, 0x00, 0, 2, 4, 0, 1, 0, 2}), hexOf(withCrc({1, 0x10, 0x10, 0x00, 0, 2})));
  EXPECT_EQ(s.value(0x1001), 2);
}

TEST_F(Slave, ExceptionAnswers) {
  struct Case {
    std::vector<uint8_t> request;
    std::vector<uint8_t> answer;
  };
  const Case cases[] = {
      {{1, 3, 0x20, 0x00, 0, 1}, {1, 0x83, 2}},              // unknown register
      {{1, 3, 0x10, 0x00, 0, 5}, {1, 0x83, 3}},              // more than the drive reads at once
      {{1, 3, 0x10, 0x01, 0, 2}, {1, 0x83, 2}},              // runs past the last register
      {{1, 6, 0x30, 0x00, 0, 1}, {1, 0x86, 2}},              // read-only
      {{1, 6, 0x10, 0x00, 0x13, 0x89}, {1, 0x86, 3}},        // 5001 is above the limit
      {{1, 0x10, 0x30, 0x00, 0, 1, 2, 0, 1}, {1, 0x90, 2}},  // read-only in a block write
      {{1, 0x10, 0x10, 0x00, 0, 2, 2, 0, 1}, {1, 0x90, 3}},  // byte count does not match
      {{1, 0x05, 0x10, 0x00, 0xFF, 0x00}, {1, 0x85, 1}},     // unknown function
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), hexOf(withCrc(c.answer))) << hexOf(c.request);
  // The 5001 write and the block write with a mismatched byte count both targeted 0x1000. A
  // refused request changes no register.
  EXPECT_EQ(s.value(0x1000), 10);  // nothing was written
}

TEST_F(Slave, SilentCases) {
  EXPECT_EQ(ask({2, 3, 0x10, 0x00, 0, 1}), "");  // another station
  auto bad = withCrc({1, 3, 0x10, 0x00, 0, 1});
  // Flipping the low bit of the CRC's last byte is enough for the frame to be dropped without a
  // reply.
  bad.back() ^= 1;
  EXPECT_TRUE(s.handle(bad.data(), bad.size()).empty());
  // Station 0 writes to every slave, but none of them replies.
  EXPECT_EQ(ask({0, 6, 0x10, 0x00, 0, 77}), "");  // broadcast: applied, not answered
  EXPECT_EQ(s.value(0x1000), 77);
}

TEST(RequestFramer, CutsRequestsByLength) {
  RequestFramer framer;
  std::vector<std::string> frames;
  const auto collect = [&](const uint8_t* f, size_t n) { frames.push_back(hexOf(f, n)); };
  const auto read = withCrc({1, 3, 0, 0, 0, 1});
  const auto write = withCrc({1, 0x10, 0, 0, 0, 1, 2, 0, 9});
  std::vector<uint8_t> stream(read);
  stream.insert(stream.end(), write.begin(), write.end());
  // Five bytes are less than the 8-byte read, so no frame is complete yet.
  framer.feed(stream.data(), 5, collect);
  EXPECT_TRUE(frames.empty());
  // The rest completes the 8-byte read and the 11-byte write. The write's length comes from its
  // byte count of 2.
  framer.feed(stream.data() + 5, stream.size() - 5, collect);
  EXPECT_EQ(frames, (std::vector<std::string>{hexOf(read), hexOf(write)}));
  EXPECT_TRUE(framer.empty());

  // Unknown length: handed over when the line falls silent.
  const auto other = withCrc({1, 5, 0, 0, 0xFF, 0});
  // Function 5 has no length the framer knows, so its bytes wait in the buffer.
  framer.feed(other.data(), other.size(), collect);
  EXPECT_EQ(frames.size(), 2u);
  framer.silence(collect);
  EXPECT_EQ(frames.back(), hexOf(other));
  EXPECT_TRUE(framer.empty());
}
