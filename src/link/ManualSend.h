// The serial monitor's hand-typed request: hex or decimal text into a frame,
// checked for a function the link can take an answer to.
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
};

// Decimal: "station function register value" (ParseSendText); hex: pairs of
// digits with or without blanks. Accepts 0x03 reading fewer than 256
// registers, 0x06 and 0x10, of at least six bytes (station, function,
// register, count or value); appends the CRC when asked. Text that cannot be
// sent as typed (an odd number of hex digits, a number too large for its
// field, a frame longer than kMaxHandFrame) is refused, never cut.
ManualFrame PrepareManualFrame(const QString& text, bool decimal, bool appendCrc);

}  // namespace kelvara
