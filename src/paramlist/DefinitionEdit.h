// What the parameter-definition editor does to a drive's value list, apart
// from its widgets: the write property and its controls, the format code it
// proposes, the checks of a change or an add, and the change, add and delete
// themselves.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kelvara {

class ParamDatabase;
class TDeviceClass;
struct TValRec;

// What the editor did, for its opener to write to the parameter table:
// Changed → SaveUpdateParam, Added → SaveAddParam, Deleted → deleteParam.
enum class DefinitionEdit { None = 0, Changed = 1, Added = 12, Deleted = 7 };

// The opener's part after the editor closed: writes what the editor did to
// the value list of `device` at `reg` into the parameter table. True when
// there was nothing to write or it was written; false with `error` set when
// the database refused it.
bool SaveDefinitionEdit(DefinitionEdit edit, ParamDatabase& db, TDeviceClass& device, uint16_t reg,
                        QString* error = nullptr);

// ---------------------------------------------------------------- write property

// The four entries of the write-property radio group, in their order.
enum class WriteMode { ReadWrite = 0, StopWrite = 1, ReadOnly = 2, WriteOnly = 3 };

// The radio group and the three class boxes of a write property.
struct PropertyControls {
  WriteMode mode = WriteMode::ReadWrite;
  bool factory = false;  // factory corrected (bit 0x02)
  bool study = false;    // study / self-learning (bit 0x04)
  bool power = false;    // model dependent (bit 0x08)

  bool operator==(const PropertyControls&) const = default;
};

// 32 and above read-only, 15..31 write-only, otherwise bit 0 (stop-write);
// each box from its bit, whatever the mode.
PropertyControls PropertyToControls(uint16_t pro);
// Read-only 32, write-only 16; otherwise the first ticked class box (factory,
// study, power: only one flag is kept) plus 1 for stop-write.
uint16_t ControlsToProperty(const PropertyControls& c);

// ---------------------------------------------------------------- format code

// Characters after the last "." among the 2nd .. next-to-last characters of
// the text; 0 without one or for texts shorter than 3 ("12.50" 2, ".55" 0).
int DecimalPlaces(const QString& text);
// The format code the editor proposes from the limits and the default: a
// maximum above 65536 (points removed) needs 32 bits (50 + places, at most
// 54); else a minimum below zero a signed value (90 + places, at most 94);
// else the default's decimal places.
int ProposeFormatCode(const QString& maxText, const QString& minText, const QString& defaultText);

// ---------------------------------------------------------------- address and code

// The address as the field shows it: "%.4x" in hexadecimal mode, else decimal.
QString AddressText(uint16_t reg, bool hex);
// The address field read back; nothing unless it is 1..4 hexadecimal digits
// (hex) or a decimal whole number, within 0..65535. A text that does not
// read must not become register 0 or a register 65536 lower.
std::optional<uint16_t> ReadAddressText(const QString& text, bool hex);
// The register of a typed code of five characters such as P0.05: the first
// register of its group (GetKeyIndex) plus the two digits at its end.
// Nothing for other texts or an unknown group.
std::optional<uint16_t> RegisterOfCode(TDeviceClass& device, const QString& code);

// ---------------------------------------------------------------- change, add, delete

// The editor's fields as typed.
struct DefinitionFields {
  QString code;      // function code (FNo)
  QString name;      // short name
  QString address;   // register, decimal or hexadecimal
  bool hex = false;  // the address is hexadecimal
  QString unit;
  QString defaultText;  // default as shown, e.g. "50.00" or "-1.5"
  QString dot;          // format code
  QString max;
  QString min;
  PropertyControls property;
  QString description;
};

// What the "update add" button is about to do.
struct DefinitionPlan {
  enum Kind { Refused, Change, Add };
  Kind kind = Refused;
  QString message;  // the refusal, shown to the user
  uint16_t address = 0;
  // The checked values to write.
  uint16_t def = 0;
  uint8_t dot = 0;
};

// Runs the checks of the "update add" button in their order and decides
// between a change (the address is the one shown, `reg`, and in the list)
// and an add (any other address; also the one shown when it has no entry
// yet). A refusal carries the program's message; nothing is changed.
DefinitionPlan PlanDefinitionSave(TDeviceClass& device, uint16_t reg, const DefinitionFields& fields);

// The question asked before a change or an add.
QString PlanQuestion(const DefinitionPlan& plan, bool english);

// Carries out a plan the user confirmed: writes the fields into the entry
// (a new one for an add, sorted into place). The entry is looked up again:
// answers may have changed the list while the question was open. Returns
// Changed or Added, with `reg` set to the address; None with `error` set
// when the entry is gone (change) or is there by now (add).
DefinitionEdit ApplyDefinitionPlan(TDeviceClass& device, const DefinitionPlan& plan, const DefinitionFields& fields,
                                   uint16_t& reg, QString* error = nullptr);

// Writes the fields into an entry (its register, value and stamp stay).
void WriteDefinitionFields(TValRec& entry, const DefinitionFields& fields, uint16_t def, uint8_t dot);

// The default text as the register value stored: the points removed, read as
// a whole number, kept in 16 bits ("-1.5" gives 65521). Nothing when it is no
// whole number or does not fit the register: -32768..65535, or 32 bits for
// the 32-bit format codes 50..54, whose default keeps its low word here (the
// high word is the next register's definition).
std::optional<uint16_t> DefaultTextToRegister(const QString& text, int dot);

// Removes the definition at `reg` from the value list: Deleted, or None with
// `error` set ("delete error") when there is none.
DefinitionEdit DeleteDefinition(TDeviceClass& device, uint16_t reg, QString* error = nullptr);

}  // namespace kelvara
