#include "app/DeviceManagement.h"

#include <vector>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// The record's default type when nothing else names one.
const QString kDefaultType = QStringLiteral("V7111");

// A place or size word of the record: digits only, 0..65535.
std::optional<uint16_t> wordOfText(const QString& text) {
  if (!IsDigitsText(text)) return std::nullopt;
  bool ok = false;
  const uint value = text.toUInt(&ok);
  if (!ok || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

struct PlaceField {
  QString DeviceFields::*text;
  const char* name;
  uint16_t AnimationBox::*part;
};

// In the order of the dialog, which is the order they are checked in.
const PlaceField kPlaceFields[] = {
    {&DeviceFields::left, "Left", &AnimationBox::left},
    {&DeviceFields::top, "Top", &AnimationBox::top},
    {&DeviceFields::height, "Height", &AnimationBox::height},
    {&DeviceFields::width, "Width", &AnimationBox::width},
};

DeviceCheck checkPlaces(const DeviceFields& fields, QString* badField) {
  for (const PlaceField& f : kPlaceFields) {
    if (wordOfText(fields.*(f.text))) continue;
    if (badField) *badField = QLatin1String(f.name);
    return DeviceCheck::BadPosition;
  }
  return DeviceCheck::Ok;
}

// Another drive than `self` with this station or name: station first, as
// the list is walked drive by drive and the first hit stops.
DeviceCheck checkOthers(const DeviceFields& fields, int station, TDevList& devices, const TDeviceClass* self) {
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    const TDeviceClass* d = devices.Device(i);
    if (d == self) continue;
    if (d->DevID() == station) return DeviceCheck::SameStation;
    if (d->DevName() == fields.name) return DeviceCheck::SameName;
  }
  return DeviceCheck::Ok;
}

void setType(TDeviceClass& device, int index, const DeviceTypeList& types, const QStringList& typeBoxItems) {
  device.setTypeIndex(static_cast<uint8_t>(index));
  // Without a type list the box lists the type names themselves.
  const QString given = index < typeBoxItems.size() ? typeBoxItems[index] : kDefaultType;
  device.setsType(types.typeName(index, given));
}

}  // namespace

QString DeviceCheckMessage(DeviceCheck check, bool english, const QString& field) {
  switch (check) {
    case DeviceCheck::Ok: return {};
    case DeviceCheck::IllegalInput: return ZhEn(english, "输入的内容不合法", "Illegal input！");
    case DeviceCheck::EmptyName: return QStringLiteral("device name cannot be empty");
    case DeviceCheck::StationNotInteger: return QStringLiteral("modbus Station No. Must be a integer");
    case DeviceCheck::SameStation: return QStringLiteral("The same modbus Station No.");
    case DeviceCheck::SameName: return QStringLiteral("The same device name");
    case DeviceCheck::BadPosition:
      return ZhEn(english, "动画的位置大小 %1: 必须是 0~65535 的整数",
                  "Animation size %1: must be a whole number 0-65535")
          .arg(field);
  }
  return {};
}

namespace {

// A question naming the drive: %1 its name, %2 its station.
QString aboutDrive(bool english, const char* zh, const char* en, const QString& name, int station) {
  return ZhEn(english, zh, en).arg(name).arg(station);
}

}  // namespace

QString AddQuestion(bool english, const QString& name, int station) {
  return aboutDrive(english, "添加设备“%1”（站号 %2）？\n确定后立即生效：它出现在设备列表中，启用时立即开始轮询。",
                    "Add the drive \"%1\" at station %2?\nThis takes effect at once: it appears in the device tree "
                    "and, when enabled, is polled right away.",
                    name, station);
}

QString ModifyQuestion(bool english, const QString& name, int station) {
  return aboutDrive(english, "修改设备“%1”（站号 %2）？\n确定后立即生效：设备列表、轮询和面板都按新的设置。",
                    "Change the drive \"%1\" (station %2)?\nThis takes effect at once: the device tree, the polling "
                    "and its panel follow the new settings.",
                    name, station);
}

QString DeleteQuestion(bool english, const QString& name, int station) {
  return aboutDrive(english,
                    "删除设备“%1”（站号 %2）？\n确定后立即生效：停止轮询，它的面板和设备列表中的条目随即移除。",
                    "Delete the drive \"%1\" at station %2?\nThis takes effect at once: its polling stops, and its "
                    "panel and its entry in the device tree go.",
                    name, station);
}

QString NoDeviceAtStation(bool english, int station) {
  return ZhEn(english, "没有站号为 %1 的设备，没有删除任何设备。", "No drive has station %1; nothing was deleted.")
      .arg(station);
}

int StationOfText(const QString& text) {
  if (!IsDigitsText(text)) return -1;
  bool ok = false;
  const int station = text.toInt(&ok);
  return ok && station >= kFirstStation && station <= kLastStation ? station : -1;
}

QStringList TypeBoxItems(const DeviceTypeList& types) {
  return types.exists() ? types.displayNames : QStringList{kDefaultType};
}

DeviceFields FieldsOfDevice(const TDeviceClass& device, const QStringList& typeBoxItems, const DeviceTypeList& types,
                            const DeviceFields& shown, const std::optional<QRect>& animation) {
  DeviceFields f = shown;
  f.name = device.DevName();
  f.station = QString::number(device.DevID());
  const int entry = static_cast<int>(typeBoxItems.indexOf(types.displayName(device.typeIndex(), device.sType())));
  if (entry >= 0) f.typeIndex = entry;
  f.enabled = device.enabled();
  f.reverse = device.showsReverseButton();
  f.reverseJog = device.showsReverseJog();
  f.forwardJog = device.showsForwardJog();
  f.freeStop = device.showsFreeStop();
  f.setFrequency = device.showsFrequencyRow();
  f.animation = device.animationNumber();
  if (animation) {
    f.left = QString::number(animation->left());
    f.top = QString::number(animation->top());
    f.height = QString::number(animation->height());
    f.width = QString::number(animation->width());
  } else {
    const AnimationBox box = device.animationBox();
    for (const PlaceField& p : kPlaceFields) f.*(p.text) = QString::number(box.*(p.part));
  }
  return f;
}

uint8_t FlagsByteOf(const DeviceFields& f) {
  return static_cast<uint8_t>((f.enabled ? kEnabledFlag : 0) | (f.reverse ? kReverseButtonFlag : 0) |
                              (f.reverseJog ? kReverseJogFlag : 0) | (f.forwardJog ? kForwardJogFlag : 0) |
                              (f.freeStop ? kFreeStopFlag : 0) | (f.setFrequency ? kFrequencyRowFlag : 0));
}

DeviceCheck CheckAdd(const DeviceFields& fields, TDevList& devices, QString* badField) {
  if (fields.name.isEmpty()) return DeviceCheck::EmptyName;
  if (!IsDigitsText(fields.station)) return DeviceCheck::StationNotInteger;
  const int station = StationOfText(fields.station);
  if (station < 0) return DeviceCheck::IllegalInput;
  if (const DeviceCheck c = checkOthers(fields, station, devices, nullptr); c != DeviceCheck::Ok) return c;
  return checkPlaces(fields, badField);
}

DeviceCheck CheckModify(const DeviceFields& fields, TDevList& devices, const TDeviceClass& device, QString* badField) {
  const int station = StationOfText(fields.station);
  if (fields.name.isEmpty() || station < 0) return DeviceCheck::IllegalInput;
  if (const DeviceCheck c = checkOthers(fields, station, devices, &device); c != DeviceCheck::Ok) return c;
  return checkPlaces(fields, badField);
}

int StationToDelete(const DeviceFields& fields) {
  return StationOfText(fields.station);
}

void WriteFields(TDeviceClass& device, const DeviceFields& fields, const DeviceTypeList& types,
                 const QStringList& typeBoxItems) {
  device.setDeviceFlags(FlagsByteOf(fields));
  device.setDevName(fields.name);
  device.setDevID(static_cast<uint8_t>(StationOfText(fields.station)));  // also the record's station byte
  if (fields.typeIndex >= 0) setType(device, fields.typeIndex, types, typeBoxItems);
  device.setAnimationNumber(static_cast<uint8_t>(fields.animation));
  AnimationBox box;
  for (const PlaceField& p : kPlaceFields) box.*(p.part) = wordOfText(fields.*(p.text)).value_or(0);
  device.setAnimationBox(box);
}

std::unique_ptr<TDeviceClass> NewDevice(CommLayer& comm, const DeviceFields& fields, const DeviceTypeList& types,
                                        const QStringList& typeBoxItems, int ordinal) {
  auto device = std::make_unique<TDeviceClass>(comm, fields.name, QString());
  // The first entry of the box is a type like any other: the drive is
  // polled at once, so it must have its type's name now, not at the next start.
  DeviceFields f = fields;
  if (f.typeIndex < 0) f.typeIndex = 0;
  WriteFields(*device, f, types, typeBoxItems);
  device->setDID(static_cast<uint8_t>(ordinal));
  return device;
}

std::vector<TDeviceClass*> NumberByPosition(TDevList& devices) {
  std::vector<TDeviceClass*> renumbered;
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    TDeviceClass* d = devices.Device(i);
    if (d->DID() == i + 1) continue;
    d->setDID(static_cast<uint8_t>(i + 1));
    renumbered.push_back(d);
  }
  return renumbered;
}

TDeviceClass* NextDevice(TDevList& devices, const TDeviceClass* current) {
  if (devices.DeviceCount() == 0) return nullptr;
  for (int i = 0; i < devices.DeviceCount(); ++i)
    if (devices.Device(i) == current) return devices.Device((i + 1) % devices.DeviceCount());
  return devices.Device(0);
}

int StopPolling(CommLayer& comm, uint8_t station) {
  std::vector<CommandItem> items;
  for (const CommandItem& it : comm.cyclicItems())
    if (it.station() == station) items.push_back(it);
  int removed = 0;
  for (const CommandItem& it : items) {
    // That register number would empty the whole queue, every drive's polling.
    if (it.reg() == kRemoveAllCyclic) continue;
    if (comm.RemoveCyclic(station, it.function(), it.reg())) ++removed;
  }
  return removed;
}

bool StartPolling(const IniFile& settings, CommLayer& comm, const TDeviceClass& device) {
  if (!device.enabled()) return false;
  return QueueTypeCommandList(settings, comm, device.sType(), device.DevID());
}

}  // namespace kelvara
