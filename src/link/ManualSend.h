// The serial monitor's hand-typed request: hex or decimal text into the
// send buffer, checked for a function the link can take an answer to.
#pragma once

#include <QString>

namespace kelvara {

class CommLayer;

struct ManualFrame {
  bool ok = false;
  int length = 0;     // bytes to write from the send buffer
  QString logLine;    // "input error char" or "input error " + the bytes when refused
};

// Decimal: "station function register value" (ParseSendText); hex: digits
// with or without blanks. Accepts 0x03 reading fewer than 256 registers,
// 0x06 and 0x10; appends the CRC when asked.
ManualFrame PrepareManualFrame(CommLayer& comm, const QString& text, bool decimal, bool appendCrc);

}  // namespace kelvara
