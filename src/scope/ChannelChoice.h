// What the oscilloscope's channels sample when the user has not said: four
// different values the drive monitors, among the registers its recording
// reads fresh; and a channel picked by the parameter's code, name or
// register, as the technician knows it, from the drive's parameter list.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/DeviceTypes.h"
#include "app/ParamDatabase.h"
#include "scope/ChannelDefs.h"
#include "scope/SampleRing.h"

namespace kelvara {

struct DriveTraits;
class TDeviceClass;

// The register a recording narrows a drive's polling to: the start of its
// main block, register 1 for the families polled from register 0 (pump,
// compressor), 0x7000 for the others.
uint16_t ScopeMainRegister(const DriveTraits& traits);

// Registers first .. first + count - 1.
struct RegisterBlock {
  uint16_t first = 0;
  int count = 0;
  bool contains(uint16_t reg) const { return reg >= first && reg - first < count; }
};

// The main block in a type's polling list: the read that starts at
// ScopeMainRegister; count 0 when the list has none.
RegisterBlock ScopeMainBlock(const std::vector<TypeCommand>& polling, const DriveTraits& traits);

// Definition indexes for the four channels on a drive whose monitor grid
// shows `monitored` (in the grid's order) and whose recording reads `block`:
// first the definitions of the grid's values in the block (same register
// and format code, so that a definition of another family's register 1
// is not taken), then other definitions of registers in the block in list
// order, then any other definition. Each channel gets a different
// definition and a register of its own as long as the list allows; an
// empty list gives 0 everywhere.
std::array<int, kScopeChannels> DefaultChannels(const std::vector<TOsc_Rec>& defs,
                                                const std::vector<GridRow>& monitored, RegisterBlock block);

// Whether saved channel indexes are a choice: four equal indexes are what
// an installation without a choice (or an earlier version's default) holds.
bool ChannelsChosen(const std::array<int, kScopeChannels>& defIndex);

// The first definition sampling `reg` with format code `dot`, or -1.
int DefinitionOf(const std::vector<TOsc_Rec>& defs, uint16_t reg, uint8_t dot);

// A parameter looked up for a channel.
struct ParameterPick {
  // The definition it makes: name, unit, format code and register, scale 1.
  std::optional<TOsc_Rec> def;
  QString code;  // the parameter's code; empty for a register not in the list
  // Why nothing was taken: nothing typed, nothing found, or several
  // parameters that match (named in `error` as "code name").
  QString error;
};

// What `text` names among a drive's parameters, tried in this order: a
// code (P0.08, D0.04, any case; "D0.04 输出电流" as the list offers it), a
// register (decimal or 0x hex; one the list lacks is taken as a bare
// register), a name (whole, any case; else the one name that contains the
// text). Messages in the chosen language.
ParameterPick PickParameter(const std::vector<ParamRow>& params, const QString& text, bool english);

// A definition name not yet in the list: `name`, or "name code" when the
// list holds that name already (a name picks one definition in the dialog).
QString UniqueDefinitionName(const std::vector<TOsc_Rec>& defs, const QString& name, const QString& code);

// A drive as the channels name it, with its line when it is not the first:
// "线路 2：泵2  地址=1" / "Line 2: pump2  Address=1".
QString ChannelDriveText(const TDeviceClass& device, bool english);

}  // namespace kelvara
