// What a Modbus TCP client gets from the virtual drives' TCP server for
// what the line delivered: the gateway's part of the faults.
#include <gtest/gtest.h>

#include "link/Crc16.h"
#include "sim/TcpHost.h"

namespace kelvara::sim {
namespace {

// Appends the CRC16 low byte first, the order a line frame carries it.
std::vector<uint8_t> withCrc(std::vector<uint8_t> b) {
  const uint16_t crc = Crc16(b.data(), b.size());
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
  return b;
}

// Joins the pieces so the bytes a client receives can be compared whatever the split.
std::vector<uint8_t> joined(const std::vector<Delivery>& d) {
  std::vector<uint8_t> out;
  for (const Delivery& x : d) out.insert(out.end(), x.bytes.begin(), x.bytes.end());
  return out;
}

TEST(TcpHost, ALineAnswerBecomesOneMbapFrameOfTheRequestsTransaction) {
  const std::vector<uint8_t> read = withCrc({0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0x02});
  // MBAP header: transaction 0xABCD, protocol 0, then length 7 for the unit byte and the 6 bytes
  // of function, count and data. Unit and PDU follow without the CRC.
  const std::vector<uint8_t> expected = {0xAB, 0xCD, 0, 0, 0, 7, 0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0x02};
  std::vector<uint8_t> broken = read;
  // XOR with 0x5A spoils the CRC's high byte.
  broken.back() ^= 0x5A;
  const std::vector<uint8_t> otherStation = withCrc({0x02, 0x03, 0x02, 0x00, 0x01});
  const std::vector<uint8_t> refusal = withCrc({0x01, 0x83, 0x02});

  struct Case {
    const char* what;
    std::vector<Delivery> line;
    std::vector<uint8_t> client;  // empty: nothing is sent
    size_t pieces;
  } cases[] = {
      {"plain answer", {{1000, read}}, expected, 1},
      {"noise before it is filtered",
       {{1000,
         [&] {
           // Three noise bytes before the answer; the answer must still be found and passed on
           // alone.
           std::vector<uint8_t> n = {0x81, 0x93, 0x01};
           n.insert(n.end(), read.begin(), read.end());
           return n;
         }()}},
       expected,
       1},
      {"in pieces stays in pieces",
       {{1000, std::vector<uint8_t>(read.begin(), read.begin() + 4)},
        {6000, std::vector<uint8_t>(read.begin() + 4, read.end())}},
       expected,
       2},
      {"a broken CRC is not passed on", {{1000, broken}}, {}, 0},
      {"another station's answer is not this unit's", {{1000, otherStation}}, {}, 0},
      {"no answer", {}, {}, 0},
      {"a refusal", {{1000, refusal}}, {0xAB, 0xCD, 0, 0, 0, 3, 0x01, 0x83, 0x02}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Arguments are the request's transaction, the unit the client addressed, and what the line
    // delivered.
    const std::vector<Delivery> out = TcpHost::MbapAnswer(0xABCD, 1, c.line);
    ASSERT_EQ(out.size(), c.pieces);
    EXPECT_EQ(joined(out), c.client);
    // Not before the line's answer was complete.
    if (!out.empty()) {
      // The last piece is sent only when the line's answer is complete.
      EXPECT_EQ(out.back().atUs, c.line.back().atUs);
    }
  }
}

}  // namespace
}  // namespace kelvara::sim
