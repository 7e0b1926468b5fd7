/*
 * Writes and parses Modbus TCP frames, which are a seven-byte MBAP header followed by the PDU.
 */
#include "link/Mbap.h"

#include <cstring>

namespace kelvara {

int MbapEncode(uint16_t transaction, uint8_t unit, const uint8_t* pdu, int pduLength, uint8_t* out, int room) {
  if (pduLength < 1 || pduLength > kMaxMbapPdu || kMbapHeader + pduLength > room) return 0;
  // A 5-byte PDU gives a length of 6 and a 12-byte frame.
  const int length = pduLength + 1;  // the unit identifier counts
  out[0] = static_cast<uint8_t>(transaction >> 8);
  out[1] = static_cast<uint8_t>(transaction & 0xFF);
  out[2] = 0;
  out[3] = 0;
  out[4] = static_cast<uint8_t>(length >> 8);
  out[5] = static_cast<uint8_t>(length & 0xFF);
  out[6] = unit;
  std::memcpy(out + kMbapHeader, pdu, static_cast<std::size_t>(pduLength));
  return kMbapHeader + pduLength;
}

int MbapFrame(const uint8_t* b, int count, MbapUnit* unit) {
  // The protocol field is checked as soon as four bytes are in, so a stream out of step is refused
  // before its length arrives.
  if (count >= 4 && (b[2] != 0 || b[3] != 0)) return -1;
  if (count < 6) return 0;
  const int length = b[4] << 8 | b[5];
  if (length < 2 || length > kMaxMbapPdu + 1) return -1;
  // The six bytes up to and including the length field, plus the length: a length of 6 means 12
  // bytes, and 10 received bytes give 0.
  const int whole = 6 + length;
  if (count < whole) return 0;
  if (unit) {
    unit->transaction = static_cast<uint16_t>(b[0] << 8 | b[1]);
    unit->unit = b[6];
    unit->pdu = b + kMbapHeader;
    unit->pduLength = length - 1;
  }
  return whole;
}

}  // namespace kelvara
