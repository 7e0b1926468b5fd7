// One exchange on the line as the link decodes it, once: the request as it
// was sent and the drive's answer to it. Every handler of the link's events
// reads these instead of the send and receive buffers, so a framing other
// than RTU (or a change of the buffers' layout) reaches no window.
//
// The Modbus rules that do not depend on the framing live here too: what a
// request's PDU names, how long an answer's PDU is, which answer belongs to
// which request.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvara {

struct CommandItem;

// What the last frame written asked for: the link advances exactly this
// once the answer, the drive's refusal or the timeout is in.
enum class InFlight { Nothing, Command, Cyclic, Hand };

// A request as the link wrote it (or, for a queued item not sent yet, as it
// would write it).
struct SentRequest {
  InFlight what = InFlight::Nothing;
  uint8_t station = 0;
  uint8_t function = 0;
  uint16_t reg = 0;      // the register it names; 0 when it names none
  uint16_t value = 0;    // 0x03: the registers asked for; 0x06: the value; 0x10: the register count
  uint32_t value32 = 0;  // 0x10 of one 32-bit value: the value written (low word to `reg`)
  uint8_t tag = 0;
  // Bytes of the head (station, function, register, count or value) the
  // request names: 6 for a queued item; a hand frame names what was typed.
  int named = 0;
  uint32_t ticket = 0;        // the request engine's number; 0 for the program's own
  uint16_t transaction = 0;   // the framing's number of this exchange (RTU has none)
  bool stop = false;          // a drive's stop (TDevList::queueStop): first in line, sent until confirmed
  std::vector<uint8_t> wire;  // the bytes written, as they went out

  // Station, function, register and count or value are all named: only
  // then can an answer other than a refusal be told to be this one's.
  bool namesHead() const { return named >= 6; }
};

// Why an answer that fits the request in flight may still be another
// request's. An RTU answer names no request: the link can only tell that
// nothing else could have looked like it.
enum class AnswerDoubt : uint8_t {
  None,
  // A lost request to the same station, whose late answer would look just
  // like this one, may still be answered.
  LostOwed,
  // The line brought bytes no request explains a moment ago (a repeated
  // answer, a late one it could not place): this may be such a copy.
  LineUnsure,
  // It was whole sooner than the request and the answer take on the line:
  // it was on its way before the request left.
  TooSoon,
};

// The drive's answer to the request in flight.
struct LinkAnswer {
  SentRequest request;  // what it answers
  uint8_t station = 0;
  uint8_t function = 0;         // the request's function (a refusal's without the 0x80 bit)
  bool refused = false;         // an exception answer
  uint8_t exception = 0;        // its code
  uint16_t reg = 0;             // the register it answers: the request's
  uint16_t value = 0;           // a write's echo: 0x06 the value, 0x10 the register count
  std::vector<uint16_t> words;  // a read's registers, from `reg` on
  // The answer as it came (CRC included). After a bad CRC only this is
  // filled: nothing in a damaged frame is taken as the drive's word.
  std::vector<uint8_t> frame;
  // Set by the link when the answer may be another request's: the request
  // in flight ends with it, but nothing in it is the drive's word for this
  // request (no value, state or fault is taken from it).
  AnswerDoubt doubt = AnswerDoubt::None;

  bool doubtful() const { return doubt != AnswerDoubt::None; }
  bool isRead() const { return !refused && function == 0x03; }
  bool isWrite() const { return !refused && (function == 0x06 || function == 0x10); }
  // Forgets the answer part; the request stays.
  void clearAnswer();
};

// How a request that somebody waits for ended.
enum class CommandEnd {
  Answered,    // its answer came, with a correct CRC
  Refused,     // the drive answered with an exception (function | 0x80)
  BadCrc,      // a write's answer failed its CRC check; the write is not repeated
  Lost,        // no answer came (the period ended, or a hand frame took the line)
  LineFailed,  // the line failed (port gone, write not started): ends no request
               // by itself, but nothing more goes out until it is opened again
  Withdrawn,   // never sent: a stop of the drive took its place before it left
};

// The link's end-of-request report (TDevList::OnCommandEnd): raised once
// for every request of the command queue and every hand frame of the
// request engine, after the answer reached the drive's values and the
// receive events.
struct RequestEnd {
  const SentRequest& request;
  CommandEnd end = CommandEnd::Lost;
  // Answered and Refused: the decoded answer; BadCrc: its frame only.
  const LinkAnswer* answer = nullptr;
  // Lost: bytes that came while it waited and answered nothing.
  std::span<const uint8_t> unexpected;
};

// --- Modbus PDUs (function code and data, without station or framing) ---

// The most bytes a request PDU of a queued item takes (0x10 of one 32-bit
// value: function, register, count, byte count, four data bytes).
constexpr int kMaxItemPdu = 10;
// The PDU of a queued item; returns its length.
int ItemPdu(const CommandItem& item, uint8_t* out);
// What a queued item asks for, as it would be sent.
SentRequest RequestOf(const CommandItem& item, InFlight what);
// What a request's station and PDU name (a hand frame's PDU may be short,
// or carry its CRC behind it: only the head counts).
void DecodeRequest(uint8_t station, const uint8_t* pdu, int pduLength, SentRequest& out);
// Length of an answer PDU, read from its own first bytes: -1 while too few
// are here to tell, 0 when no answer the link asks for starts like this
// (0x03: byte count + 2; 0x06, 0x10: 5; an exception: 2).
int AnswerPduLength(const uint8_t* pdu, int avail);
// Whether the answer (station and PDU) belongs to the request: same station,
// same function (or its refusal), the byte count a read asked for, the echo
// of a write's register and value or count.
bool AnswersRequest(uint8_t station, const uint8_t* pdu, int pduLength, const SentRequest& request);
// Decodes an answer that AnswersRequest took into `out` (whose request is
// already set); `frame` is kept as the answer as it came.
void DecodeAnswer(uint8_t station, const uint8_t* pdu, int pduLength, std::span<const uint8_t> frame, LinkAnswer& out);

}  // namespace kelvara
