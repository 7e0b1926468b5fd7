/*
 * Reads the device-type list and the per-type polling lists from the settings file, and turns a
 * polling list into queued commands. ReadDeviceTypes fills two parallel lists, display names and
 * type names, at the same index. TypeCommandList parses the hex lines of a type's section, or of
 * its family's section when the type has none. QueueTypeCommandList hands those commands to the
 * comm layer for one station.
 */
#include "app/DeviceTypes.h"

#include "app/IniFile.h"
#include "device/DriveTraits.h"
#include "link/CommLayer.h"
#include "link/HexText.h"

namespace kelvara {

QString DeviceTypeList::displayName(int index, const QString& given) const {
  if (!exists()) return given;
  return index >= 0 && index < displayNames.size() ? displayNames[index] : QStringLiteral("V7111");
}

QString DeviceTypeList::typeName(int index, const QString& given) const {
  if (!exists()) return given;
  return index >= 0 && index < typeNames.size() ? typeNames[index] : QStringLiteral("V7111");
}

DeviceTypeList ReadDeviceTypes(const IniFile& ini, CommLayer& comm) {
  DeviceTypeList list;
  for (const QString& line : ini.readSectionValues(QStringLiteral("DevType"))) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const qsizetype position = eq + 1;  // 1-based
    // eq is the display name's length: "ABC=V7111" gives eq 3 and position 4, which is accepted; a
    // two-character name gives position 3 and ends the read.
    if (position < 4 || position > 29) {
      comm.messages.AddMessage(QStringLiteral("error input ") + line, MessageSource::None, 0, kShowPermanent);
      break;
    }
    list.displayNames << line.left(eq);
    list.typeNames << line.mid(eq + 1, 99);
  }
  return list;
}

QString FamilySectionOf(const QString& typeName) {
  return DriveTraits::Of(typeName).pollingSection;
}

std::vector<TypeCommand> TypeCommandList(const IniFile& ini, const QString& typeName) {
  QStringList lines = ini.readSectionValues(typeName);
  if (lines.isEmpty()) lines = ini.readSectionValues(FamilySectionOf(typeName));
  std::vector<TypeCommand> out;
  for (QString line : lines) {
    // Each line arrives as key=value; with '=' and spaces gone, the key and value join into one
    // hex string.
    line.remove(QLatin1Char('='));
    line.remove(QLatin1Char(' '));
    uint8_t b[9] = {};
    size_t n = 0;
    HexToBytes(line, b, sizeof b, &n);
    if (n < 7) continue;  // no complete command on this line
    // Byte 0 is not used; register and value are high byte first, so 01 03 00 10 00 02 5A gives
    // function 3, register 0x0010, value 2, tag 0x5A.
    out.push_back({b[1], static_cast<uint16_t>(b[2] << 8 | b[3]), static_cast<uint16_t>(b[4] << 8 | b[5]), b[6]});
  }
  return out;
}

bool QueueTypeCommandList(const IniFile& ini, CommLayer& comm, const QString& typeName, uint8_t station) {
  QStringList lines = ini.readSectionValues(typeName);
  if (lines.isEmpty()) lines = ini.readSectionValues(FamilySectionOf(typeName));
  if (lines.isEmpty()) {
    comm.messages.AddMessage(QStringLiteral("serials Count = 0 default = V7111"), MessageSource::None, 0,
                             kShowPermanent);
    return false;
  }
  // Lines too short to parse are dropped, so a section of only such lines returns true and queues
  // nothing.
  for (const TypeCommand& c : TypeCommandList(ini, typeName))
    comm.QueueCommand(station, c.function, c.reg, c.value, c.tag);
  return true;
}

QString DeviceCaption(const QString& name, const QString& displayName, int station, bool english) {
  if (english)
    return name + QStringLiteral(" device type:") + displayName + QStringLiteral("  Address=") +
           QString::number(station);
  return name + QStringLiteral(" 类型:") + displayName + QStringLiteral("  地址=") + QString::number(station);
}

}  // namespace kelvara
