#include <algorithm>
#include <cstring>

#include "link/Crc16.h"
#include "link/Framing.h"

namespace kelvara {

void RtuFraming::AppendCrc(uint8_t* frame, int n) {
  const uint16_t crc = Crc16(frame, static_cast<std::size_t>(n));
  frame[n] = static_cast<uint8_t>(crc & 0xFF);
  frame[n + 1] = static_cast<uint8_t>(crc >> 8);
}

bool RtuFraming::CrcMatches(const uint8_t* frame, int length) {
  if (length < 3) return false;
  const uint16_t crc = Crc16(frame, static_cast<std::size_t>(length - 2));
  return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

int RtuFraming::encode(uint8_t station, const uint8_t* pdu, int pduLength, uint16_t, uint8_t* out, int room) const {
  const int length = 1 + pduLength + 2;
  if (pduLength < 0 || length > room) return 0;
  out[0] = station;
  std::memcpy(out + 1, pdu, static_cast<std::size_t>(pduLength));
  AppendCrc(out, 1 + pduLength);
  return length;
}

Framing::ScanResult RtuFraming::scan(const uint8_t* b, int count, const SentRequest& request) const {
  ScanResult bad{Scan::Noise, 0, 0};
  bool pending = false;
  // Each byte is tried as a frame start, its length read from the frame
  // itself: RTU has no start mark, and timing gaps do not survive a
  // pseudo-terminal or a busy machine.
  for (int o = 0; o < count; ++o) {
    const int avail = count - o;
    const int pdu = avail < 2 ? -1 : AnswerPduLength(b + o + 1, avail - 1);
    if (pdu == 0) continue;
    const int length = pdu < 0 ? -1 : pdu + 3;
    // Only a start of this station's answer is worth waiting for; anything
    // else that is incomplete is noise, or the tail of one.
    const bool ours = b[o] == request.station && (avail < 2 || (b[o + 1] & 0x7F) == request.function);
    if (length < 0 || length > avail) {
      pending = pending || ours;
      continue;
    }
    if (CrcMatches(b + o, length)) return {Scan::Frame, o, length};
    if (ours && bad.kind == Scan::Noise) bad = {Scan::BadCrc, o, length};
  }
  if (pending) return {Scan::Incomplete, 0, 0};
  return bad;
}

namespace {

// Station and PDU of a frame whose last `tail` bytes are not the PDU's.
Framing::Unit unitOf(const uint8_t* frame, int length, int tail) {
  Framing::Unit u;
  if (length < 1) return u;
  u.station = frame[0];
  u.pdu = frame + 1;
  u.pduLength = std::max(0, length - 1 - tail);
  return u;
}

}  // namespace

Framing::Unit RtuFraming::unwrapAnswer(const uint8_t* frame, int length) const {
  return unitOf(frame, length, 2);  // the CRC
}

Framing::Unit RtuFraming::unwrapRequest(const uint8_t* frame, int length) const {
  // As typed: whatever follows the head (its CRC, if any) stays in the PDU.
  return unitOf(frame, length, 0);
}

int RtuFraming::encodeHand(const uint8_t* typed, int length, uint16_t, uint8_t* out, int room) const {
  if (length < 0 || length > room) return 0;
  std::memcpy(out, typed, static_cast<std::size_t>(length));
  return length;
}

void RtuFraming::markDamaged(uint8_t* frame, int length, int room) const {
  if (length < 3 || length + 2 > room) return;
  const uint16_t crc = Crc16(frame, static_cast<std::size_t>(length - 2));
  frame[length] = static_cast<uint8_t>(crc & 0xFF);
  frame[length + 1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace kelvara
