// The serial monitor's hand-typed request: hex or decimal text into a frame,
// checked for a function the link can take an answer to.
//
// How a hand frame is typed depends on the line. On a serial line and
// through an RTU gateway it is the whole RTU frame: station, PDU and CRC
// (typed, or appended by the program). Over Modbus TCP and UDP it is the
// station (the unit identifier) and the PDU, "station function data…",
// with no CRC and no MBAP header: the program adds the header, and the
// monitor shows the frame with it.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace kelvara {

// Longest frame a hand request may be, CRC included: a whole Modbus RTU
// frame.
constexpr int kMaxHandFrame = 256;

struct ManualFrame {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the frame to send, CRC included when asked
  QString logLine;             // "input error char" or "input error " + the bytes when refused
  // Refused on a line with a header of its own: the bytes are not one whole
  // request (a CRC typed behind it, say).
  bool notWhole = false;
};

// The kind of hand frame a line takes (Framing::handFrameHasCheck).
enum class HandFrameKind {
  Rtu,         // the whole RTU frame
  StationPdu,  // station and PDU; the line adds its own header
};

// Whether `typed` (station and PDU) is one whole request of 0x03, 0x06 or
// 0x10, not a byte more or less; other functions cannot be judged and pass.
// Over a line with a header of its own the header's length is taken from
// what was typed: a byte too many (a CRC typed out of habit) would reach
// the drive as part of the request.
bool HandPduIsWhole(const std::vector<uint8_t>& typed);

// Decimal: "station function register value" (ParseSendText); hex: pairs of
// digits with or without blanks. Accepts 0x03 reading fewer than 256
// registers, 0x06 and 0x10, of at least six bytes (station, function,
// register, count or value); appends the CRC when asked. Text that cannot be
// sent as typed (an odd number of hex digits, a number too large for its
// field, a frame longer than kMaxHandFrame) is refused, never cut. For a
// line of HandFrameKind::StationPdu no CRC is appended, and a frame that
// is not one whole request (HandPduIsWhole) is refused.
ManualFrame PrepareManualFrame(const QString& text, bool decimal, bool appendCrc,
                               HandFrameKind kind = HandFrameKind::Rtu);

}  // namespace kelvara
