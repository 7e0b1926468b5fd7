// Device management without its window: the dialog's fields as the user
// typed them, the checks of add, modify and delete with their messages, the
// settings record a device gets from the fields, stepping to the next drive,
// the polling a drive gets or loses when it is added, changed or deleted,
// and the line of the installation each of these acts on.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

class AppSession;
class CommLayer;
class IniFile;
struct SessionLine;
class TDevList;
class TDeviceClass;
struct DeviceTypeList;

// Drives on a Modbus line answer at stations 1..247; 0 is the broadcast
// address and 248..255 are reserved, and the record keeps one byte.
inline constexpr int kFirstStation = 1;
inline constexpr int kLastStation = 247;

// The fields of the device dialog.
struct DeviceFields {
  QString name;
  QString station;           // as typed
  int typeIndex = -1;        // entry of the type box; -1: none selected
  bool enabled = true;       // flags bit 0: polled
  bool reverse = true;       // bit 1
  bool reverseJog = true;    // bit 2
  bool forwardJog = true;    // bit 3
  bool freeStop = true;      // bit 4
  bool setFrequency = true;  // bit 7
  int animation = 0;         // 0 none, 1..5 Lst/animat<n>.gif
  QString left = QStringLiteral("0");
  QString top = QStringLiteral("0");
  QString height = QStringLiteral("0");
  QString width = QStringLiteral("0");
  // The line the drive is polled on. A station is unique on its line only:
  // every check and action works on this line's drives.
  int line = 1;
};

// What the checks found; every value but Ok stops the action.
enum class DeviceCheck {
  Ok,
  IllegalInput,       // modify and delete: empty name, station not a number or outside 1..247
  EmptyName,          // add
  StationNotInteger,  // add
  SameStation,        // another drive has this station
  SameName,           // another drive has this name
  BadPosition,        // an animation field is not a number 0..65535
};

// The message of a check, in the dialog's language; `field` names the
// animation field for BadPosition. The four messages that only add gives
// are English in both languages, as they always were.
QString DeviceCheckMessage(DeviceCheck check, bool english, const QString& field = QString());

// The questions asked before anything changes. They name the drive and
// say what happens: every change takes effect at once (tree, polling,
// panel); the device list file is written when the program closes.
QString AddQuestion(bool english, const QString& name, int station);
QString ModifyQuestion(bool english, const QString& name, int station);
QString DeleteQuestion(bool english, const QString& name, int station);
// Delete with a station no drive has: nothing to ask.
QString NoDeviceAtStation(bool english, int station);

// The station of the field: its number when the text is digits only and
// names a station 1..247, else -1.
int StationOfText(const QString& text);

// The fields of a device as the dialog shows them. The type box selects the
// entry of the device's display name and keeps `shown`'s selection when it
// lists none; the place fields come from the animation picture on the
// desktop when there is one, else from the record.
DeviceFields FieldsOfDevice(const TDeviceClass& device, const QStringList& typeBoxItems, const DeviceTypeList& types,
                            const DeviceFields& shown, const std::optional<QRect>& animation = std::nullopt);

// What the type box lists: the display names of the settings file's type
// list; without one, the only type every drive then is.
QStringList TypeBoxItems(const DeviceTypeList& types);

// The flags byte of the fields: bit 0 enabled, bits 1-4 and 7 the panel's
// buttons; bits 5 and 6 are always 0.
uint8_t FlagsByteOf(const DeviceFields& fields);

// Add: name, station (1..247, a number), no other drive with the same
// station or name, animation fields. Nothing is changed.
DeviceCheck CheckAdd(const DeviceFields& fields, TDevList& devices, QString* badField = nullptr);
// Modify of `device`: as add, but against the other drives, and with the
// one message "Illegal input" for a bad name or station.
DeviceCheck CheckModify(const DeviceFields& fields, TDevList& devices, const TDeviceClass& device,
                        QString* badField = nullptr);
// Delete: the station field must name a station; -1 when it does not.
int StationToDelete(const DeviceFields& fields);

// Writes checked fields into the device: flags, name, station, type index
// and type name (from the list, or the box's entry without a list),
// animation number and the four place words.
void WriteFields(TDeviceClass& device, const DeviceFields& fields, const DeviceTypeList& types,
                 const QStringList& typeBoxItems);

// After a delete: every drive takes the position (from 1) the file's loader
// will give it at the next start, so that a drive added next (the count + 1)
// shares its number, and the default place of its image, with no other.
// Returns the drives whose number changed.
std::vector<TDeviceClass*> NumberByPosition(TDevList& devices);

// A new drive made of checked fields, with an empty record's defaults and
// its position in the list (`ordinal`, from 1) as the file's loader gives it.
std::unique_ptr<TDeviceClass> NewDevice(CommLayer& comm, const DeviceFields& fields, const DeviceTypeList& types,
                                        const QStringList& typeBoxItems, int ordinal);

// The drive the dialog shows after "Next": the one after `current` in the
// list, the first after the last one, and the first when `current` is none
// or not in the list; none for an empty list.
TDeviceClass* NextDevice(TDevList& devices, const TDeviceClass* current);
// The same over every drive of the installation, line after line.
TDeviceClass* NextDevice(const std::vector<TDeviceClass*>& drives, const TDeviceClass* current);
// Every drive takes its position (from 1) in `drives`, which are all the
// drives in the order the device list file keeps them. Returns those whose
// number changed.
std::vector<TDeviceClass*> NumberByPosition(const std::vector<TDeviceClass*>& drives);

// Removes every cyclic read of the station, so that a deleted or
// re-addressed drive is no longer polled there. Returns how many went.
int StopPolling(CommLayer& comm, uint8_t station);
// Queues the drive's polling list as start-up does, when it is enabled.
// False when it is enabled but its type has no list (the message list says
// so) or when it is not enabled.
bool StartPolling(const IniFile& settings, CommLayer& comm, const TDeviceClass& device);

// --- on the installation's lines ---
// Stations repeat from line to line: what follows touches the drives, the
// polling and the link of the one line it is given, nothing of the others.

// The line a drive can be added to or moved to: one the settings have.
// None for a number of no line or of one the settings lack (its drives are
// kept, greyed, never polled).
SessionLine* PresentLine(const AppSession& session, int number);
// Said when the fields name such a line.
QString NoSuchLine(bool english, int number);
// What the questions add with several lines: the line acted on, and the
// line a modified drive moves to (`label` as LineLabel gives it).
QString OnLineText(bool english, const QString& label);
QString MovesToLineText(bool english, const QString& label);
// The line box's entry for a drive's line that the settings lack.
QString MissingLineLabel(bool english, int number);

// Add of checked fields on `line`: the drive goes on that line's list,
// speaks through its link and is polled there at once when enabled. Every
// drive then takes the number its place in the device list file gives it;
// `renumbered` gets those whose number changed, the new one among them.
TDeviceClass* AddToLine(AppSession& session, SessionLine& line, const DeviceFields& fields,
                        const QStringList& typeBoxItems, std::vector<TDeviceClass*>* renumbered = nullptr);
// Modify of `device` with checked fields (checked on the line they name).
// Its polling stops at its old station on its old line; when the fields
// name another line the drive moves there (made anew: the pointer returned
// replaces `device`, which is gone); then it is polled as it is now, on its
// line. `renumbered` as for add.
TDeviceClass* ModifyOnLine(AppSession& session, TDeviceClass* device, const DeviceFields& fields,
                           const QStringList& typeBoxItems, std::vector<TDeviceClass*>* renumbered = nullptr);
// Delete of a drive of `line`: its polling on that line stops and it goes
// from that list (freed). `renumbered` as for add.
void DeleteFromLine(AppSession& session, SessionLine& line, TDeviceClass* device,
                    std::vector<TDeviceClass*>* renumbered = nullptr);

}  // namespace kelvara
