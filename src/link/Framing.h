// How requests and answers travel as bytes on one kind of line: how a
// request becomes the bytes written, where among the bytes received a
// complete answer lies (or only noise), and which exchange an answer
// belongs to. The link (TDevList) keeps the queues, the timing and the
// matching of answers to requests; the framing only knows bytes.
//
// RTU (RtuFraming): station, PDU, CRC, and answers told apart from noise
// by their length and CRC. A framing with a header of its own (MBAP, for
// Modbus TCP and UDP: MbapFraming) numbers each exchange: encode() writes
// the number of the request, unwrapAnswer() reads it back from the answer,
// and the link takes only the answer whose number is the request's. Timing
// rules of a line (character gaps, read intervals) are the port's, not the
// framing's; a port only carries bytes.
#pragma once

#include <cstdint>

#include "link/Exchange.h"

namespace kelvara {

class Framing {
 public:
  // What the received bytes hold for the request in flight.
  enum class Scan {
    Incomplete,  // a start of this station's answer still lacks bytes
    Frame,       // a complete frame that passed its check, at `offset`
    BadCrc,      // this station's answer is complete but fails its check
    Noise,       // nothing here can become an answer
    // `length` bytes at `offset` are no answer of this line and are dropped
    // as they came: a framed line out of step, or a frame too short for
    // the answer its own bytes begin (RTU never says this).
    Unusable,
  };
  struct ScanResult {
    Scan kind = Scan::Incomplete;
    int offset = 0;
    int length = 0;
  };
  // The station and PDU inside a frame, and its exchange number (-1 for a
  // framing without one).
  struct Unit {
    uint8_t station = 0;
    const uint8_t* pdu = nullptr;
    int pduLength = 0;
    int transaction = -1;
  };

  virtual ~Framing() = default;

  // Writes the frame of `station` and `pdu` for exchange `transaction` into
  // `out`; returns its length, or 0 when it does not fit in `room`.
  virtual int encode(uint8_t station, const uint8_t* pdu, int pduLength, uint16_t transaction, uint8_t* out,
                     int room) const = 0;
  // Looks for the answer to `request` among `count` received bytes. The
  // first frame that passes its check is found wherever it starts, so noise
  // before an answer costs only the noise; whose answer it is, is the
  // link's question (AnswersRequest and the exchange number).
  virtual ScanResult scan(const uint8_t* bytes, int count, const SentRequest& request) const = 0;
  // The parts of a complete frame that scan() found.
  virtual Unit unwrapAnswer(const uint8_t* frame, int length) const = 0;
  // The parts of a frame typed by hand, as typed: what it asks for (its PDU
  // may be short, or carry the typed check bytes behind it).
  virtual Unit unwrapRequest(const uint8_t* frame, int length) const = 0;
  // Writes the bytes that go out for a frame typed by hand (`typed`) as
  // exchange `transaction`; returns their length, 0 when they do not fit.
  // By default the typed station and PDU (unwrapRequest) are framed like a
  // queued request's; RTU writes it as typed.
  virtual int encodeHand(const uint8_t* typed, int length, uint16_t transaction, uint8_t* out, int room) const {
    const Unit u = unwrapRequest(typed, length);
    return encode(u.station, u.pdu, u.pduLength, transaction, out, room);
  }
  // Whether a frame typed by hand carries the line's check (RTU's CRC,
  // typed or appended). False where the framing has a header of its own:
  // the user types station and PDU only.
  virtual bool handFrameHasCheck() const { return true; }
  // Whether answers carry the number of their exchange (unwrapAnswer gives
  // one): an answer with another number is a late one, whatever it holds.
  virtual bool numbersExchanges() const { return false; }
  // A frame that failed its check: leaves what the check expected behind it
  // (within `room` bytes of `frame`), so a dump of the buffer shows it.
  virtual void markDamaged(uint8_t* frame, int length, int room) const {
    (void)frame;
    (void)length;
    (void)room;
  }
};

// Modbus RTU: station, PDU, CRC-16 low byte first; answers are found by the
// length their own bytes give and their CRC; no exchange numbers (answers
// belong to requests by order).
class RtuFraming : public Framing {
 public:
  int encode(uint8_t station, const uint8_t* pdu, int pduLength, uint16_t transaction, uint8_t* out,
             int room) const override;
  ScanResult scan(const uint8_t* bytes, int count, const SentRequest& request) const override;
  Unit unwrapAnswer(const uint8_t* frame, int length) const override;
  Unit unwrapRequest(const uint8_t* frame, int length) const override;
  int encodeHand(const uint8_t* typed, int length, uint16_t transaction, uint8_t* out, int room) const override;
  void markDamaged(uint8_t* frame, int length, int room) const override;

  // CRC over bytes 0..n-1 into bytes n and n+1.
  static void AppendCrc(uint8_t* frame, int n);
  // Whether the last two of `length` bytes are the CRC of the others.
  static bool CrcMatches(const uint8_t* frame, int length);
};

// Modbus TCP and UDP: each frame an MBAP header (transaction, protocol 0,
// length, unit = station) and the PDU, no CRC (TCP and UDP check their own
// bytes). Frames follow one another by their length; a stream whose header
// is not Modbus has lost its step and is dropped whole. A hand frame is
// typed as "station function data…", and the header is added to it.
class MbapFraming : public Framing {
 public:
  int encode(uint8_t station, const uint8_t* pdu, int pduLength, uint16_t transaction, uint8_t* out,
             int room) const override;
  ScanResult scan(const uint8_t* bytes, int count, const SentRequest& request) const override;
  Unit unwrapAnswer(const uint8_t* frame, int length) const override;
  Unit unwrapRequest(const uint8_t* frame, int length) const override;
  bool handFrameHasCheck() const override { return false; }
  bool numbersExchanges() const override { return true; }
};

}  // namespace kelvara
