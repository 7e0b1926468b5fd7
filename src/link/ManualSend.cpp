#include "link/ManualSend.h"

#include "link/CommLayer.h"
#include "link/HexText.h"
#include "link/ValueFormat.h"

#include <algorithm>
#include <array>

namespace kelvara {

ManualFrame PrepareManualFrame(CommLayer& comm, const QString& text, bool decimal, bool appendCrc) {
  ManualFrame r;
  // Built aside and copied only when accepted: the send buffer describes the
  // request in flight, whose answer may still be on its way.
  std::array<uint8_t, 256> b{};
  int typed = 0;
  if (decimal) {
    uint8_t six[6];
    if (!ParseSendText(text, six)) {
      r.logLine = QStringLiteral("input error char");
      return r;
    }
    std::copy(six, six + 6, b.begin());
    typed = 6;
  } else {
    QString hex = text;
    hex.remove(QLatin1Char(' '));
    for (QChar c : hex)
      if (!IsHexDigit(c)) {
        r.logLine = QStringLiteral("input error char");
        return r;
      }
    // The typed frame must leave room for its CRC before the tag byte.
    std::size_t n = 0;
    if (!HexToBytes(hex, b.data(), CommLayer::kSendTag - 2, &n) || n < 2) {
      r.logLine = QStringLiteral("input error char");
      return r;
    }
    typed = static_cast<int>(n);
  }
  const uint8_t f = b[1];
  const bool accepted = (f == 0x03 && typed >= 5 && b[4] == 0) || f == 0x06 || f == 0x10;
  if (!accepted) {
    r.logLine = QStringLiteral("input error ") + BytesToHexSpaced(b.data(), static_cast<std::size_t>(typed));
    return r;
  }
  std::copy(b.begin(), b.begin() + typed, comm.sendBuf.begin());
  if (appendCrc) {
    comm.AppendCrc(static_cast<uint8_t>(typed));
  } else {
    comm.sendBuf[CommLayer::kSendLength] = static_cast<uint8_t>(typed);
  }
  r.ok = true;
  r.length = comm.sendBuf[CommLayer::kSendLength];
  return r;
}

}  // namespace kelvara
