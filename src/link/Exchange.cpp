#include "link/Exchange.h"

#include <algorithm>

#include "link/CommLayer.h"

namespace kelvara {

namespace {

uint16_t word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

void LinkAnswer::clearAnswer() {
  station = 0;
  function = 0;
  refused = false;
  exception = 0;
  reg = 0;
  value = 0;
  doubt = AnswerDoubt::None;
  words.clear();
  frame.clear();
}

int ItemPdu(const CommandItem& item, uint8_t* out) {
  // The item's size, not its function byte, tells the two forms apart, so a
  // seven-byte item that happens to carry 0x10 never reads past its end.
  const int n = item.isWrite32() ? kMaxItemPdu : 5;
  std::copy_n(item.bytes.begin() + 1, n, out);
  return n;
}

SentRequest RequestOf(const CommandItem& item, InFlight what) {
  SentRequest r;
  uint8_t pdu[kMaxItemPdu];
  DecodeRequest(item.station(), pdu, ItemPdu(item, pdu), r);
  r.what = what;
  r.tag = item.tag();
  r.ticket = item.ticket;
  r.stop = item.stop;
  return r;
}

void DecodeRequest(uint8_t station, const uint8_t* pdu, int pduLength, SentRequest& out) {
  out.station = station;
  out.named = 1 + std::max(0, pduLength);
  out.function = pduLength >= 1 ? pdu[0] : 0;
  out.reg = pduLength >= 3 ? word(pdu + 1) : 0;
  out.value = pduLength >= 5 ? word(pdu + 3) : 0;
  // One 32-bit value in two registers: low word first, each high byte first.
  out.value32 = out.function == 0x10 && pduLength >= 10 && pdu[5] == 4
                    ? static_cast<uint32_t>(word(pdu + 8)) << 16 | word(pdu + 6)
                    : 0;
}

int AnswerPduLength(const uint8_t* pdu, int avail) {
  if (avail < 1) return -1;
  const uint8_t f = pdu[0];
  if (f & 0x80) return 2;  // function | 0x80, exception code
  if (f == 0x06 || f == 0x10) return 5;
  if (f != 0x03) return 0;
  if (avail < 2) return -1;
  // A byte count of 128 or more cannot answer any read the link sends.
  return pdu[1] < 128 ? pdu[1] + 2 : 0;
}

bool AnswersRequest(uint8_t station, const uint8_t* pdu, int pduLength, const SentRequest& request) {
  if (request.what == InFlight::Nothing || pduLength < 2) return false;
  if (station != request.station || (pdu[0] & 0x7F) != request.function) return false;
  // A refusal answers a station and a function, any other answer also a
  // register and a count or value, which a short hand frame does not name.
  if (pdu[0] & 0x80) return request.named >= 2;
  if (!request.namesHead()) return false;
  if (pdu[0] == 0x03) return pdu[1] == 2 * request.value && pduLength == pdu[1] + 2;
  // A write echoes its register and its value (0x06) or count (0x10).
  return pduLength >= 5 && word(pdu + 1) == request.reg && word(pdu + 3) == request.value;
}

void DecodeAnswer(uint8_t station, const uint8_t* pdu, int pduLength, std::span<const uint8_t> frame, LinkAnswer& out) {
  out.clearAnswer();
  out.frame.assign(frame.begin(), frame.end());
  out.station = station;
  out.reg = out.request.reg;
  if (pduLength < 2) return;
  out.function = pdu[0] & 0x7F;
  if (pdu[0] & 0x80) {
    out.refused = true;
    out.exception = pdu[1];
    return;
  }
  if (pdu[0] == 0x03) {
    const int n = std::min<int>(pdu[1], pduLength - 2) / 2;
    out.words.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) out.words.push_back(word(pdu + 2 + 2 * k));
    return;
  }
  if (pduLength >= 5) out.value = word(pdu + 3);
}

}  // namespace kelvara
