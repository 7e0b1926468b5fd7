// The model-name lists that decide how a drive is spoken to. A drive belongs
// to a list when its whole model name occurs anywhere inside the list's text
// (so "MV411" matches too). Each list is named for what it decides; lists
// that look alike differ on purpose and must not be merged. DriveTraits::Of
// is the one place that applies them.
#pragma once

#include <QLatin1String>
#include <QString>

namespace kelvara::families {

// State codes 0/1 stop, 2 forward, 3 reverse, 8 fault; the pump fault table.
inline constexpr QLatin1String kPumpStateModels{"MV411X K5111X MV411WX K8111X"};
// The pump family with K8111DJX: started with control value 10 and told to
// take their run command from register 102; fault names kept under the
// "MV411" key; their device panel reads the frequency source at 0x0065.
inline constexpr QLatin1String kPumpFamilyModels{"MV411X K5111X MV411WX K8111X K8111DJX"};
// Own control values for reverse, stop, coast and fault reset; no jogging.
inline constexpr QLatin1String kAltControlModels{"MV411X K5111X MV411WX K8111X RW911X K8111DJX"};
// Parameters numbered with three digits (P102); fault records at register 10.
inline constexpr QLatin1String kThreeDigitCodeModels{"MV411X K5111X MV411WX K8111X RW911X"};
// Keypad groups 0..8 of a hundred registers each.
inline constexpr QLatin1String kThreeDigitGroupModels{"MV411X K5111X MV411WX K8111X RW911X YR311X"};
// Air-compressor drives: own states, a load command, their fault table.
inline constexpr QLatin1String kCompressorModel{"RW911X"};
// Pump drive with forward/reverse state codes 1/2 and a short fault table.
inline constexpr QLatin1String kPumpKModel{"K8111DJX"};
// Drive with ready/not-ready states, hex parameter groups, reset at 0x0D01.
inline constexpr QLatin1String kReadyStateModel{"YR711X"};
// Explicitly uses the full fault table.
inline constexpr QLatin1String kFullFaultTableModel{"MV711X"};
// Families that clear their records with the factory-reset window's codes.
inline constexpr QLatin1String kFactoryResetModels{"MV411X K5111X MV411WX RW911X K8111X"};
// Drives whose panel offers no factory reset.
inline constexpr QLatin1String kNoFactoryResetModels{"YR711X"};
// Drives that cannot run motor self-learning.
inline constexpr QLatin1String kNoSelfLearningModels{"MV411X K5111X MV411WX RW911X K8111X K8111DJX"};

// Polling-list sections a type without its own section falls back to.
inline constexpr QLatin1String kPumpSectionModels{"MV411X MV411WX"};  // -> [MV411]
inline constexpr QLatin1String kCompressorSectionModels{"RW911X"};    // -> [RW911]
inline constexpr QLatin1String kK8111SectionModels{"K8111X"};         // -> [K8111]
inline constexpr QLatin1String kK5111SectionModels{"K5111X"};         // -> [K5111], others [V7111]
// Device panels of these types read nothing when shown.
inline constexpr QLatin1String kNoPanelReadModels{"YR711XYR311"};
// Frequency written to 0x0008 instead of 0x000A.
inline constexpr QLatin1String kFreqAt8Models{"G6111X"};

// True when `model` occurs inside `list` (an empty model occurs everywhere).
inline bool In(const QString& model, QLatin1String list) {
  return list.contains(QStringView(model));
}

}  // namespace kelvara::families
