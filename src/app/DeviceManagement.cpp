/*
 * Turns the device dialog's text fields into device records and back, and applies add, modify and
 * delete to one line of the session. CheckAdd or CheckModify must pass before WriteFields or
 * NewDevice, which parse the same fields again and rely on them being valid. The kPlaceFields
 * table makes checking, reading and writing visit left, top, height and width in one order. Each
 * change on a line stops or starts that line's cyclic polling, marks its list for saving, then
 * renumbers all drives of the session by position.
 */
#include "app/DeviceManagement.h"

#include <algorithm>
#include <vector>

#include "app/AppSession.h"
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
  // Text with signs, spaces or nothing in it is rejected before conversion. toUInt's ok flag then
  // catches digit strings too long for uint, and the bound catches values such as "70000".
  if (!IsDigitsText(text)) return std::nullopt;
  bool ok = false;
  const uint value = text.toUInt(&ok);
  if (!ok || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// Ties a dialog text field to its record word through member pointers, so one table drives
// checking, reading and writing.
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

// Stops at the first field that is not a word, in table order. For left "5" and top "x", it
// reports BadPosition with badField "Top" and never looks at height or width.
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
  // Station is compared before name for each drive, so a drive matching both reports SameStation.
  // An earlier drive matching only by name wins over a later one matching by station.
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    const TDeviceClass* d = devices.Device(i);
    // A list may hold several lines' drives (kelvara-cli reads the whole
    // file): stations and names repeat from line to line.
    if (d == self || d->line() != fields.line) continue;
    if (d->DevID() == station) return DeviceCheck::SameStation;
    if (d->DevName() == fields.name) return DeviceCheck::SameName;
  }
  return DeviceCheck::Ok;
}

// Stores the entry number as the type index, then takes the name from types.typeName. That call is
// given the box entry's text, or the default type when index lies past the box's end.
void setType(TDeviceClass& device, int index, const DeviceTypeList& types, const QStringList& typeBoxItems) {
  device.setTypeIndex(static_cast<uint8_t>(index));
  // Without a type list the box lists the type names themselves.
  const QString given = index < typeBoxItems.size() ? typeBoxItems[index] : kDefaultType;
  device.setsType(types.typeName(index, given));
}

}  // namespace

// Ok gives empty text. Only IllegalInput and BadPosition depend on `english`, and BadPosition
// fills %1 with a field name such as "Top".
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

// Uses the same digit gate as the place words, then the station range. "0" and "248" give -1, "17"
// gives 17, and text too long for int fails toInt and gives -1.
int StationOfText(const QString& text) {
  if (!IsDigitsText(text)) return -1;
  bool ok = false;
  const int station = text.toInt(&ok);
  return ok && station >= kFirstStation && station <= kLastStation ? station : -1;
}

QStringList TypeBoxItems(const DeviceTypeList& types) {
  return types.exists() ? types.displayNames : QStringList{kDefaultType};
}

// Starts from `shown`, so a device whose display name is not in the box keeps the box's current
// selection; indexOf's -1 is not stored.
DeviceFields FieldsOfDevice(const TDeviceClass& device, const QStringList& typeBoxItems, const DeviceTypeList& types,
                            const DeviceFields& shown, const std::optional<QRect>& animation) {
  DeviceFields f = shown;
  f.name = device.DevName();
  f.station = QString::number(device.DevID());
  f.line = device.line();
  const int entry = static_cast<int>(typeBoxItems.indexOf(types.displayName(device.typeIndex(), device.sType())));
  if (entry >= 0) f.typeIndex = entry;
  f.enabled = device.enabled();
  f.reverse = device.showsReverseButton();
  f.reverseJog = device.showsReverseJog();
  f.forwardJog = device.showsForwardJog();
  f.freeStop = device.showsFreeStop();
  f.setFrequency = device.showsFrequencyRow();
  f.animation = device.animationNumber();
  // A given animation rect takes precedence over the stored box, so the dialog shows where the
  // picture is on the desktop.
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

// Each true field ORs in its own flag constant; the byte is built from these six booleans alone,
// with none of the device's earlier flags read in.
uint8_t FlagsByteOf(const DeviceFields& f) {
  return static_cast<uint8_t>((f.enabled ? kEnabledFlag : 0) | (f.reverse ? kReverseButtonFlag : 0) |
                              (f.reverseJog ? kReverseJogFlag : 0) | (f.forwardJog ? kForwardJogFlag : 0) |
                              (f.freeStop ? kFreeStopFlag : 0) | (f.setFrequency ? kFrequencyRowFlag : 0));
}

// Returns the first failure, checked in this order. An empty name comes first, then station text
// that is not digits (StationNotInteger). Digits outside 1..247, such as "0", give IllegalInput.
// Clashes with the line's drives come next, then the place fields.
DeviceCheck CheckAdd(const DeviceFields& fields, TDevList& devices, QString* badField) {
  if (fields.name.isEmpty()) return DeviceCheck::EmptyName;
  if (!IsDigitsText(fields.station)) return DeviceCheck::StationNotInteger;
  const int station = StationOfText(fields.station);
  if (station < 0) return DeviceCheck::IllegalInput;
  if (const DeviceCheck c = checkOthers(fields, station, devices, nullptr); c != DeviceCheck::Ok) return c;
  return checkPlaces(fields, badField);
}

// Unlike add, any bad name or station gives the single IllegalInput. The device itself is skipped
// in the clash search, so keeping its own station or name passes.
DeviceCheck CheckModify(const DeviceFields& fields, TDevList& devices, const TDeviceClass& device, QString* badField) {
  const int station = StationOfText(fields.station);
  if (fields.name.isEmpty() || station < 0) return DeviceCheck::IllegalInput;
  if (const DeviceCheck c = checkOthers(fields, station, devices, &device); c != DeviceCheck::Ok) return c;
  return checkPlaces(fields, badField);
}

int StationToDelete(const DeviceFields& fields) {
  return StationOfText(fields.station);
}

// Relies on fields that passed a check for the station. A place word that fails to parse is
// written as 0, and typeIndex -1 leaves the device's type as it was.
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
  // An unselected box (-1) would make WriteFields leave the type unset, so the new drive takes the
  // first entry.
  if (f.typeIndex < 0) f.typeIndex = 0;
  WriteFields(*device, f, types, typeBoxItems);
  // AddToLine passes 0 here; the renumbering after the add then gives the drive its real position.
  device->setDID(static_cast<uint8_t>(ordinal));
  return device;
}

namespace {

std::vector<TDeviceClass*> drivesOf(TDevList& devices) {
  std::vector<TDeviceClass*> out;
  for (int i = 0; i < devices.DeviceCount(); ++i) out.push_back(devices.Device(i));
  return out;
}

}  // namespace

// Numbers by index from 1 and reports only the changed drives. DIDs 1, 3 and 4 become 1, 2 and 3,
// and the result holds the second and third drives.
std::vector<TDeviceClass*> NumberByPosition(const std::vector<TDeviceClass*>& drives) {
  std::vector<TDeviceClass*> renumbered;
  for (size_t i = 0; i < drives.size(); ++i) {
    TDeviceClass* d = drives[i];
    if (d->DID() == static_cast<int>(i + 1)) continue;
    d->setDID(static_cast<uint8_t>(i + 1));
    renumbered.push_back(d);
  }
  return renumbered;
}

std::vector<TDeviceClass*> NumberByPosition(TDevList& devices) {
  return NumberByPosition(drivesOf(devices));
}

// Drives are compared by pointer. A `current` that is absent or last wraps to the front, so a
// one-drive list returns that drive every time.
TDeviceClass* NextDevice(const std::vector<TDeviceClass*>& drives, const TDeviceClass* current) {
  if (drives.empty()) return nullptr;
  const auto it = std::find(drives.begin(), drives.end(), current);
  if (it == drives.end() || it + 1 == drives.end()) return drives.front();
  return *(it + 1);
}

TDeviceClass* NextDevice(TDevList& devices, const TDeviceClass* current) {
  return NextDevice(drivesOf(devices), current);
}

// The station's items are copied out first, so RemoveCyclic never runs while cyclicItems() is
// being walked. `removed` counts only calls that report success.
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

// A line object may exist for drives of a line the settings lack; only a present one is returned.
SessionLine* PresentLine(const AppSession& session, int number) {
  SessionLine* line = session.line(number);
  return line && line->present ? line : nullptr;
}

QString NoSuchLine(bool english, int number) {
  return ZhEn(english, "设置中没有线路 %1：不能把设备放到这条线路上。",
              "The settings have no line %1: no drive can be put on it.")
      .arg(number);
}

QString OnLineText(bool english, const QString& label) {
  return ZhEn(english, "线路：%1", "Line: %1").arg(label);
}

QString MovesToLineText(bool english, const QString& label) {
  return ZhEn(english, "它将移到 %1，在那条线路上轮询。", "It moves to %1 and is polled on that line.").arg(label);
}

QString MissingLineLabel(bool english, int number) {
  return ZhEn(english, "线路 %1（设置中没有这条线路）", "Line %1 (not in the settings)").arg(number);
}

namespace {

void renumber(const AppSession& session, std::vector<TDeviceClass*>* renumbered) {
  // The device list file keeps the drives line after line, as allDevices()
  // lists them: the next start numbers them so.
  const std::vector<TDeviceClass*> changed = NumberByPosition(session.allDevices());
  if (renumbered) *renumbered = changed;
}

}  // namespace

// The added drive is marked for saving and polled only on a present line. The renumbering then
// replaces its 0 with its file position.
TDeviceClass* AddToLine(AppSession& session, SessionLine& line, const DeviceFields& fields,
                        const QStringList& typeBoxItems, std::vector<TDeviceClass*>* renumbered) {
  TDeviceClass* added = line.devices->AddDevice(NewDevice(line.comm, fields, session.types, typeBoxItems, 0));
  added->setLine(line.number());
  line.devices->setSaveData(true);
  if (line.present) StartPolling(session.settingsFile(), line.comm, *added);
  renumber(session, renumbered);
  return added;
}

// Polling stops before WriteFields so the reads are still found under the old station. Done
// afterwards, DevID would already be the new station and the old reads would stay queued.
TDeviceClass* ModifyOnLine(AppSession& session, TDeviceClass* device, const DeviceFields& fields,
                           const QStringList& typeBoxItems, std::vector<TDeviceClass*>* renumbered) {
  SessionLine& from = session.lineOf(*device);
  SessionLine* to = session.line(fields.line);
  // A line number the session does not know keeps the drive on its own line.
  if (!to) to = &from;
  // Its old station on its old line: that line's other drives keep theirs.
  StopPolling(from.comm, device->DevID());
  if (to != &from) {
    // Moved unpolled: moving polls a drive as it is, but it is polled below
    // as the fields make it (another station or type).
    device->setDeviceFlags(static_cast<uint8_t>(device->deviceFlags() & ~kEnabledFlag));
    // moveToLine hands back the drive made anew on the target line, and every later step uses that
    // pointer.
    device = session.moveToLine(device, to->number());
  }
  WriteFields(*device, fields, session.types, typeBoxItems);
  to->devices->setSaveData(true);
  if (to->present) StartPolling(session.settingsFile(), to->comm, *device);
  renumber(session, renumbered);
  return device;
}

void DeleteFromLine(AppSession& session, SessionLine& line, TDeviceClass* device,
                    std::vector<TDeviceClass*>* renumbered) {
  // The station is read first because DeleDeviceInd frees the drive, so `device` must not be used
  // after that call.
  const uint8_t station = device->DevID();
  StopPolling(line.comm, station);
  line.devices->DeleDeviceInd(station);
  line.devices->setSaveData(true);
  renumber(session, renumbered);
}

}  // namespace kelvara
