// Answers as the link hands them to the receive handlers, decoded by the
// link's own rules from a request and an answer frame (station and PDU, the
// CRC added here), for testing a handler without a line.
#pragma once

#include <cstdint>
#include <vector>

#include "link/CommLayer.h"
#include "link/Exchange.h"
#include "link/Framing.h"
#include "support/frames.h"

namespace kelvara::test {

// The request as the link would have sent it (a queued item).
inline SentRequest sentRequest(const std::vector<uint8_t>& head) {
  SentRequest r;
  DecodeRequest(head[0], head.data() + 1, static_cast<int>(head.size()) - 1, r);
  r.what = InFlight::Command;
  r.wire = withCrc(head);
  return r;
}

// A queued item as the link sends it on an RTU line.
inline SentRequest sentItem(const CommandItem& item) {
  SentRequest r = RequestOf(item, InFlight::Command);
  uint8_t pdu[kMaxItemPdu];
  const int n = ItemPdu(item, pdu);
  r.wire.resize(static_cast<size_t>(n + 3));
  RtuFraming().encode(item.station(), pdu, n, 0, r.wire.data(), static_cast<int>(r.wire.size()));
  return r;
}

inline SentRequest readRequest(uint8_t station, uint16_t reg, uint16_t count) {
  return sentRequest({station, 0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                      static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}

inline SentRequest writeRequest(uint8_t station, uint16_t reg, uint16_t value) {
  return sentRequest({station, 0x06, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// `answer` (station and PDU) to `request`, decoded.
inline LinkAnswer answerTo(const SentRequest& request, const std::vector<uint8_t>& answer) {
  LinkAnswer a;
  a.request = request;
  const std::vector<uint8_t> frame = withCrc(answer);
  DecodeAnswer(answer[0], answer.data() + 1, static_cast<int>(answer.size()) - 1, frame, a);
  return a;
}

// A read of `words.size()` registers from `reg`, answered with `words`.
inline LinkAnswer readAnswer(uint8_t station, uint16_t reg, const std::vector<uint16_t>& words) {
  std::vector<uint8_t> pdu{station, 0x03, static_cast<uint8_t>(2 * words.size())};
  for (uint16_t w : words) {
    pdu.push_back(static_cast<uint8_t>(w >> 8));
    pdu.push_back(static_cast<uint8_t>(w));
  }
  return answerTo(readRequest(station, reg, static_cast<uint16_t>(words.size())), pdu);
}

// A single write of `value` to `reg`, echoed.
inline LinkAnswer writeEcho(uint8_t station, uint16_t reg, uint16_t value) {
  const SentRequest q = writeRequest(station, reg, value);
  return answerTo(q, {q.wire.begin(), q.wire.end() - 2});
}

// The drive's refusal of `request` with exception `code`.
inline LinkAnswer refusal(const SentRequest& request, uint8_t code) {
  return answerTo(request, {request.station, static_cast<uint8_t>(request.function | 0x80), code});
}

}  // namespace kelvara::test
