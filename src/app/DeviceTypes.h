// The device-type list of the settings file (section DevType: display
// name=type name) and the per-type polling lists (a section per type name).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kelvara {

class CommLayer;
class IniFile;

struct DeviceTypeList {
  QStringList displayNames;
  QStringList typeNames;

  bool exists() const { return !typeNames.isEmpty(); }
  // The names at a device's type index; "V7111" for an index outside the
  // list; `given` unchanged when the settings file has no type list.
  QString displayName(int index, const QString& given) const;
  QString typeName(int index, const QString& given) const;
};

// Reads section DevType. A line whose display name is shorter than 3 or
// longer than 28 characters stops reading with the message
// "error input " + line; the lines before it stay.
DeviceTypeList ReadDeviceTypes(const IniFile& ini, CommLayer& comm);

// Section the polling list of a type is read from when it has none of its own.
QString FamilySectionOf(const QString& typeName);

// One line of a type's polling list: function, register, value (the count
// of a read) and tag.
struct TypeCommand {
  uint8_t function = 0x03;
  uint16_t reg = 0;
  uint16_t value = 0;
  uint8_t tag = 0;
};

// The polling list of `typeName` (or of its family's section), lines too
// short to be a command left out; empty when neither has one.
std::vector<TypeCommand> TypeCommandList(const IniFile& ini, const QString& typeName);

// Queues the polling list of `typeName` for `station` (cyclic items for tags
// 89 and above). False with the message "serials Count = 0 default = V7111"
// when neither the type nor its family has a list.
bool QueueTypeCommandList(const IniFile& ini, CommLayer& comm, const QString& typeName, uint8_t station);

// "name 类型:display  地址=station" or "name device type:display  Address=station".
QString DeviceCaption(const QString& name, const QString& displayName, int station, bool english);

}  // namespace kelvara
