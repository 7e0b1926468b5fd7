#include "link/Framing.h"
#include "link/Mbap.h"

namespace kelvara {

int MbapFraming::encode(uint8_t station, const uint8_t* pdu, int pduLength, uint16_t transaction, uint8_t* out,
                        int room) const {
  return MbapEncode(transaction, station, pdu, pduLength, out, room);
}

Framing::ScanResult MbapFraming::scan(const uint8_t* bytes, int count, const SentRequest&) const {
  // Frames start where the one before ended: the first bytes are a header.
  MbapUnit u;
  const int n = MbapFrame(bytes, count, &u);
  if (n < 0) return {Scan::Unusable, 0, count};
  if (n == 0) return {Scan::Incomplete, 0, 0};
  // The length in the header is the sender's word only: an answer whose
  // PDU is not as long as its own first bytes say is cut or padded, and
  // no CRC is there to vouch for what remains.
  const int whole = AnswerPduLength(u.pdu, u.pduLength);
  if (whole != 0 && whole != u.pduLength) return {Scan::Unusable, 0, n};
  return {Scan::Frame, 0, n};
}

Framing::Unit MbapFraming::unwrapAnswer(const uint8_t* frame, int length) const {
  Unit unit;
  MbapUnit u;
  if (MbapFrame(frame, length, &u) <= 0) return unit;
  unit.station = u.unit;
  unit.pdu = u.pdu;
  unit.pduLength = u.pduLength;
  unit.transaction = u.transaction;
  return unit;
}

Framing::Unit MbapFraming::unwrapRequest(const uint8_t* frame, int length) const {
  // Typed as station and PDU: the header is the program's to add.
  Unit unit;
  if (length < 1) return unit;
  unit.station = frame[0];
  unit.pdu = frame + 1;
  unit.pduLength = length - 1;
  return unit;
}

}  // namespace kelvara
