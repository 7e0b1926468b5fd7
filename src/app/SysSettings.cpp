/*
 * Reads and writes SysSettings through tables of keys, each pairing a settings section and key
 * name with a pointer to the member that holds the value. readKeys and writeKeys visit each
 * entry's member pointer and choose the IniFile's int, bool or string accessor from the member's
 * type, so one table serves both directions. ReadStartupSettings reads the start keys and the
 * first line's port. RestoreWindowSettings reads one window's keys when that window is shown.
 * WriteSettingsGroups writes only the groups whose change bits are set. The Analog text is decoded
 * as records of five bytes by analogGain and analogOffset.
 */
#include "app/SysSettings.h"

#include <array>
#include <variant>

#include "app/IniFile.h"
#include "link/HexText.h"

namespace kelvara {

namespace {

// One settings key and the field that holds it; reading and writing share
// these tables, so a key is spelled in exactly one place.
using Field = std::variant<int SysSettings::*, bool SysSettings::*, QString SysSettings::*>;
struct Key {
  const char* section;
  const char* name;
  Field field;
};

// The argument is both the key name, stringized, and the member: SYS(English) gives section "SYS",
// key "English" and &SysSettings::English.
#define SYS(name)                    \
  Key {                              \
    "SYS", #name, &SysSettings::name \
  }
#define LAYOUT(name)                    \
  Key {                                 \
    "LayOut", #name, &SysSettings::name \
  }
#define CHART(name)                    \
  Key {                                \
    "CHART", #name, &SysSettings::name \
  }
#define REPORT(name)                    \
  Key {                                 \
    "Report", #name, &SysSettings::name \
  }

// Read at start, including DispGrid from the LayOut section.
const Key kStartKeys[] = {
    SYS(English),  SYS(Company),    SYS(CompanyE),  SYS(ShowTree),    SYS(TreeWidth),  SYS(PanelLeft),
    SYS(PanelTop), SYS(FormHeight), SYS(FormWidth), SYS(FunPrefix),   SYS(Background), SYS(Stretch),
    SYS(colorBG),  SYS(FormMax),    SYS(inParam),   SYS(keyBoard),    SYS(oscill),     SYS(fault),
    SYS(MaxLen),   SYS(FontTTF),    SYS(Analog),    LAYOUT(DispGrid),
};

// Window keys, read when the window is first shown.
const Key kKeyboardKeys[] = {LAYOUT(DlgHeight), LAYOUT(DlgWidth), LAYOUT(DlgInd), LAYOUT(DlgFind), LAYOUT(DlgGrid)};
const Key kOsciKeys[] = {CHART(Osci_Val1),  CHART(Osci_Val2), CHART(Osci_Val3),  CHART(Osci_Val4),  CHART(OsciHeight),
                         CHART(OsciWidth),  CHART(OsciGrid),  CHART(OsciCB_CH1), CHART(OsciCB_CH2), CHART(OsciCB_CH3),
                         CHART(OsciCB_CH4), CHART(OsciPanL),  CHART(OsciPanT),   CHART(OsciTimer),  CHART(MaxY),
                         CHART(MinY),       CHART(MaxX)};
const Key kDebugKeys[] = {LAYOUT(DebugHei), LAYOUT(DebugWid), LAYOUT(DebugTime), LAYOUT(DebugGrid)};
const Key kFaultKeys[] = {LAYOUT(faultHei), LAYOUT(faultWid), LAYOUT(faultGrid)};
const Key kSerialKeys[] = {LAYOUT(SerialHeight), LAYOUT(SerialWidth), LAYOUT(SerialPrint), SYS(SerialShow),
                           SYS(SerialPower),     SYS(SerialFactory),  SYS(SerialStudy),    LAYOUT(SerialGrid),
                           SYS(lastName),        LAYOUT(SerialBut)};

const Key kReportKeys[] = {REPORT(ReportCustomer), REPORT(ReportSite), REPORT(ReportTechnician), REPORT(ReportNote)};

// What each change flag writes at close, key by key in this order.
const Key kLayoutGroup[] = {SYS(ShowTree),   SYS(TreeWidth), SYS(PanelLeft), SYS(PanelTop),
                            SYS(FormHeight), SYS(FormWidth), SYS(FunPrefix)};
const Key kDispGridGroup[] = {LAYOUT(DispGrid), SYS(Analog)};
const Key kFaultGroup[] = {LAYOUT(faultHei), LAYOUT(faultWid), LAYOUT(faultGrid)};
const Key kBatchGroup[] = {LAYOUT(DebugHei), LAYOUT(DebugWid), LAYOUT(DebugTime), LAYOUT(DebugGrid)};
const Key kKeyboardGroup[] = {LAYOUT(DlgHeight), LAYOUT(DlgWidth), LAYOUT(DlgInd), LAYOUT(DlgGrid), LAYOUT(DlgFind)};
const Key kParamListGroup[] = {LAYOUT(SerialHeight), LAYOUT(SerialWidth), LAYOUT(SerialGrid), LAYOUT(SerialBut),
                               SYS(SerialShow),      SYS(SerialPower),    SYS(SerialFactory), SYS(SerialStudy)};
// The desktop colour chosen in the layout window goes with the other options.
const Key kOptionsGroup[] = {SYS(Stretch),  SYS(English), SYS(Background), SYS(FormMax), SYS(inParam),
                             SYS(keyBoard), SYS(oscill),  SYS(fault),      SYS(MaxLen),  SYS(colorBG)};
// X1Pos and X2Pos are written here but read apart from kOsciKeys, in RestoreWindowSettings,
// because their defaults depend on the window's size.
const Key kScopeGroup[] = {CHART(Osci_Val1),  CHART(Osci_Val2), CHART(Osci_Val3),  CHART(Osci_Val4),  CHART(OsciHeight),
                           CHART(OsciWidth),  CHART(OsciGrid),  CHART(OsciCB_CH1), CHART(OsciCB_CH2), CHART(OsciCB_CH3),
                           CHART(OsciCB_CH4), CHART(OsciPanL),  CHART(OsciPanT),   CHART(OsciTimer),  CHART(X1Pos),
                           CHART(X2Pos),      CHART(MaxY),      CHART(MinY),       CHART(MaxX)};

#undef SYS
#undef LAYOUT
#undef CHART
#undef REPORT

template <size_t N>
void readKeys(const IniFile& ini, const Key (&keys)[N], SysSettings& s) {
  // A freshly constructed SysSettings supplies each fallback, so a missing key gets the member's
  // initial value, not what `s` held before.
  const SysSettings defaults;
  for (const Key& k : keys) {
    const QString section = QLatin1String(k.section), name = QLatin1String(k.name);
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<T, int>)
            s.*member = ini.readInt(section, name, defaults.*member);
          else if constexpr (std::is_same_v<T, bool>)
            s.*member = ini.readBool(section, name, defaults.*member);
          else
            s.*member = ini.readString(section, name, defaults.*member);
        },
        k.field);
  }
}

template <size_t N>
void writeKeys(IniFile& ini, const Key (&keys)[N], const SysSettings& s) {
  for (const Key& k : keys) {
    const QString section = QLatin1String(k.section), name = QLatin1String(k.name);
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<T, int>)
            ini.writeInt(section, name, s.*member);
          else if constexpr (std::is_same_v<T, bool>)
            ini.writeBool(section, name, s.*member);
          else
            ini.writeString(section, name, s.*member);
        },
        k.field);
  }
}

std::array<uint8_t, 20> analogBytes(const QString& hex) {
  // Zero-initialised, so bytes the text does not supply stay zero.
  std::array<uint8_t, 20> b{};
  HexToBytes(hex, b.data(), b.size());
  return b;
}

}  // namespace

// Bytes o and o+1, read big-endian and scaled by 1/4096: for record 1, bytes 5 and 6 holding 0x10
// 0x00 give 4096/4096 = 1.0. `record` must be 0..3 to stay inside the 20 bytes.
double SysSettings::analogGain(int record) const {
  const auto b = analogBytes(Analog);
  const size_t o = static_cast<size_t>(record) * 5;
  return static_cast<double>(b[o] << 8 | b[o + 1]) / 4096.0;
}

// Bytes o+2 and o+3 as a signed big-endian value: for record 1, bytes 7 and 8 holding 0xFF 0xFE
// give -2.
int16_t SysSettings::analogOffset(int record) const {
  const auto b = analogBytes(Analog);
  const size_t o = static_cast<size_t>(record) * 5;
  return static_cast<int16_t>(b[o + 2] << 8 | b[o + 3]);
}

void ReadStartupSettings(const IniFile& ini, SysSettings& s) {
  readKeys(ini, kStartKeys, s);
  // [Device] is line 1: read as every line is.
  ReadLinePort(ini, LineSectionName(kFirstLine), s);
  // An empty or short text leaves the records zero; kept as 40 digits.
  const auto b = analogBytes(s.Analog);
  s.Analog = BytesToHex(b.data(), b.size());
}

// `windowKey` is one of "Keyboard", "Osci", "Debug", "fault", "Serial" or "Report"; any other key
// returns false and leaves `s` untouched.
bool RestoreWindowSettings(const IniFile& ini, const QString& windowKey, SysSettings& s) {
  if (windowKey == QLatin1String("Keyboard")) {
    readKeys(ini, kKeyboardKeys, s);
  } else if (windowKey == QLatin1String("Osci")) {
    readKeys(ini, kOsciKeys, s);
    // The cursors default to thirds of the window.
    s.X1Pos = ini.readInt(QStringLiteral("CHART"), QStringLiteral("X1Pos"), s.OsciWidth / 3);
    s.X2Pos = ini.readInt(QStringLiteral("CHART"), QStringLiteral("X2Pos"), 2 * s.X1Pos);
    s.Y1Pos = ini.readInt(QStringLiteral("CHART"), QStringLiteral("Y1Pos"), s.OsciHeight / 3);
  } else if (windowKey == QLatin1String("Debug")) {
    readKeys(ini, kDebugKeys, s);
  } else if (windowKey == QLatin1String("fault")) {
    readKeys(ini, kFaultKeys, s);
  } else if (windowKey == QLatin1String("Serial")) {
    readKeys(ini, kSerialKeys, s);
  } else if (windowKey == QLatin1String("Report")) {
    readKeys(ini, kReportKeys, s);
  } else {
    return false;
  }
  return true;
}

void WriteSettingsGroups(IniFile& ini, const SysSettings& s, uint16_t changed, const SettingsFileHooks& hooks) {
  using namespace SettingsGroup;
  const auto on = [&](uint16_t group) { return (changed & group) != 0; };
  if (on(Layout)) writeKeys(ini, kLayoutGroup, s);
  if (on(DispGrid)) writeKeys(ini, kDispGridGroup, s);
  if (on(Fault)) writeKeys(ini, kFaultGroup, s);
  if (on(Batch)) writeKeys(ini, kBatchGroup, s);
  if (on(Keyboard)) writeKeys(ini, kKeyboardGroup, s);
  if (on(ParamList)) writeKeys(ini, kParamListGroup, s);
  if (on(Labels) && hooks.saveLabels) hooks.saveLabels();
  if (on(Serial)) WriteLinePort(ini, LineSectionName(kFirstLine), s);
  if (on(Options)) writeKeys(ini, kOptionsGroup, s);
  if (on(Scope)) writeKeys(ini, kScopeGroup, s);
  if (on(ScopeFile) && hooks.saveScopeFile) hooks.saveScopeFile();
  // The Report group writes the same table that RestoreWindowSettings reads.
  if (on(Report)) writeKeys(ini, kReportKeys, s);
}

}  // namespace kelvara
