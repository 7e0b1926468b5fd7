// Parameter codes: the text a user knows a parameter by (P0.02, P102, C1.05)
// and the register it lives at, per model family.
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/HexText.h"

namespace kelvara {

namespace {

// "%.2d" of a register's offset in its group.
QString two(int n) {
  return QString::asprintf("%.2d", n);
}

}  // namespace

QString TDeviceClass::GetFunNo(uint16_t iAddr) const {
  const QString& prefix = FComm.FunPrefix;
  if (FTraits.threeDigitCodes) {
    if (iAddr >= 900) return {};
    return prefix + QString::number(iAddr / 100) + two(iAddr % 100);
  }
  if (iAddr >= 0xF000) {
    const int group = (iAddr - 0xF000) >> 8;  // 0..15
    const int offset = iAddr & 0xFF;
    if (group <= 9) return prefix + QString::number(group) + QLatin1Char('.') + two(offset);
    if (group <= 13) return prefix + QLatin1Char(static_cast<char>('A' + group - 10)) + QLatin1Char('.') + two(offset);
    return prefix + QStringLiteral("P.") + two(iAddr - 0xFE00);
  }
  // Registers below a group's base would get a negative number; they are
  // no parameters (control, setpoint, state registers) and have no code.
  if (iAddr < 0x1F00) return {};
  if (iAddr < 0x1FFF) return prefix + QStringLiteral("P.") + two(iAddr - 0x1F00);
  if (iAddr < 0x7000) return {};
  if (iAddr < 0x7100) return QStringLiteral("D0.") + two(iAddr - 0x7000);
  if (iAddr < 0x7200) return QStringLiteral("D1.") + two(iAddr - 0x7100);
  if (iAddr < 0xA000) return {};
  if (iAddr < 0xA100) return QStringLiteral("C0.") + two(iAddr - 0xA000);
  if (iAddr < 0xAA00)
    return QStringLiteral("C") + QString::number((iAddr - 0xA000) >> 8) + QLatin1Char('.') + two(iAddr & 0xFF);
  if (iAddr < 0xAC00) return QStringLiteral("CA.") + two(iAddr - 0xAA00);
  if (iAddr < 0xACFF) return QStringLiteral("CC.") + two(iAddr - 0xAC00);
  return {};
}

uint16_t TDeviceClass::GetKeyIndex(const QString& Str1) {
  constexpr uint16_t kUnknown = 0xFFFF;
  if (Str1.size() < 2) return kUnknown;
  // A table's codes need not follow the family's register layout: the
  // family's arithmetic would name another drive's register.
  if (FTraits.codesFromTable) return kUnknown;
  const QChar first = Str1[0], second = Str1[1];
  if (FTraits.threeDigitGroups) {
    if (second >= QLatin1Char('0') && second <= QLatin1Char('8'))
      return static_cast<uint16_t>((second.unicode() - '0') * 100);
    return kUnknown;
  }
  if (FTraits.readyStates) return static_cast<uint16_t>(HexPairToByte(first, second) * 256);
  if (first == QLatin1Char('P') || first == QLatin1Char('F')) {
    // The prefix follows the letter of the group the user browsed last.
    FComm.FunPrefix = QString(first);
    if (second >= QLatin1Char('0') && second <= QLatin1Char('9'))
      return static_cast<uint16_t>(0xF000 + (second.unicode() - '0') * 0x100);
    if (second >= QLatin1Char('A') && second <= QLatin1Char('E'))
      return static_cast<uint16_t>(0xFA00 + (second.unicode() - 'A') * 0x100);
    if (second == QLatin1Char('P')) return 0x1F00;
    return kUnknown;
  }
  struct Group {
    const char* code;
    uint16_t first;
  };
  static constexpr Group kGroups[] = {
      {"C0", 0xA000}, {"C1", 0xA100}, {"C2", 0xA200}, {"C5", 0xA500}, {"C6", 0xA600}, {"C7", 0xA700},
      {"C8", 0xA800}, {"C9", 0xA900}, {"CA", 0xAA00}, {"CC", 0xAC00}, {"B0", 0x700E}, {"D0", 0x7000},
      {"D1", 0x7100}, {"L0", 0xA000}, {"L1", 0xA100}, {"L2", 0xA200}, {"L3", 0xA300}, {"L4", 0xA400},
      {"L5", 0xA500}, {"L6", 0xA600}, {"L7", 0xA700}, {"L8", 0xA800}, {"L9", 0xA900}, {"LC", 0xAC00},
  };
  // The whole text is compared, so "C10" or "C3" are unknown.
  for (const Group& g : kGroups)
    if (Str1 == QLatin1String(g.code)) return g.first;
  return kUnknown;
}

}  // namespace kelvara
