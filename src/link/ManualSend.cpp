#include "link/ManualSend.h"

#include "link/Crc16.h"
#include "link/HexText.h"
#include "link/Mbap.h"
#include "link/ValueFormat.h"

namespace kelvara {

bool HandPduIsWhole(const std::vector<uint8_t>& b) {
  if (b.size() < 2) return false;
  switch (b[1]) {
    case 0x03:
    case 0x06: return b.size() == 6;
    case 0x10: return b.size() >= 7 && b.size() == 7u + b[6];
    default: return true;
  }
}

ManualFrame PrepareManualFrame(const QString& text, bool decimal, bool appendCrc, HandFrameKind kind) {
  ManualFrame r;
  const bool stationPdu = kind == HandFrameKind::StationPdu;
  if (stationPdu) appendCrc = false;
  const auto refuseText = [&r] {
    r.logLine = QStringLiteral("input error char");
    return r;
  };
  std::vector<uint8_t>& b = r.bytes;
  if (decimal) {
    uint8_t six[6];
    if (!ParseSendText(text, six)) return refuseText();
    b.assign(six, six + 6);
  } else {
    QString hex = text;
    hex.remove(QLatin1Char(' '));
    // Station and PDU fit an MBAP frame; an RTU frame is 256 bytes at most.
    const int room = stationPdu ? 1 + kMaxMbapPdu : kMaxHandFrame - (appendCrc ? 2 : 0);
    if (hex.size() < 4 || hex.size() % 2 != 0 || hex.size() / 2 > room) return refuseText();
    for (QChar c : hex)
      if (!IsHexDigit(c)) return refuseText();
    b.resize(static_cast<std::size_t>(hex.size() / 2));
    std::size_t n = 0;
    HexToBytes(hex, b.data(), b.size(), &n);
  }
  const uint8_t f = b[1];
  // Station, function, register and a count or value: fewer bytes are no
  // request a drive answers, and nothing could tell its answer.
  const bool accepted = b.size() >= 6 && ((f == 0x03 && b[4] == 0) || f == 0x06 || f == 0x10);
  r.notWhole = accepted && stationPdu && !HandPduIsWhole(b);
  if (!accepted || r.notWhole) {
    r.logLine = QStringLiteral("input error ") + BytesToHexSpaced(b.data(), b.size());
    b.clear();
    return r;
  }
  if (appendCrc) {
    const uint16_t crc = Crc16(b.data(), b.size());
    b.push_back(static_cast<uint8_t>(crc & 0xFF));
    b.push_back(static_cast<uint8_t>(crc >> 8));
  }
  r.ok = true;
  return r;
}

}  // namespace kelvara
