/*
 * Chooses what the scope samples. The main register block comes from the drive's polling commands.
 * DefaultChannels fills the channels first from monitored rows inside that block, then from
 * definitions inside it, then from any definition. PickParameter turns typed text into a
 * definition by code, register or name. UniqueDefinitionName keeps added definitions apart by
 * name, and ChannelDriveText labels a channel's drive.
 */
#include "scope/ChannelChoice.h"

#include <algorithm>

#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "link/MessageList.h"
#include "link/Texts.h"

namespace kelvara {

uint16_t ScopeMainRegister(const DriveTraits& traits) {
  // 0x7000 only when the polling section is V7111, otherwise 0x0001.
  return traits.pollingSection != QLatin1String("V7111") ? 0x0001 : 0x7000;
}

RegisterBlock ScopeMainBlock(const std::vector<TypeCommand>& polling, const DriveTraits& traits) {
  const uint16_t first = ScopeMainRegister(traits);
  // Pairs the first register with the value of the polling command of function 0x03 at that
  // register, or 0 when there is none.
  for (const TypeCommand& c : polling)
    if (c.function == 0x03 && c.reg == first) return {first, c.value};
  return {first, 0};
}

std::array<int, kScopeChannels> DefaultChannels(const std::vector<TOsc_Rec>& defs,
                                                const std::vector<GridRow>& monitored, RegisterBlock block) {
  std::array<int, kScopeChannels> out{};
  int taken = 0;
  std::vector<uint16_t> regs;
  // Ignores a full set, a negative index (no definition found) and an index already taken, and
  // records the register so later passes skip definitions at it.
  const auto take = [&](int index) {
    if (taken == kScopeChannels || index < 0) return;
    if (std::find(out.begin(), out.begin() + taken, index) != out.begin() + taken) return;
    out[static_cast<size_t>(taken++)] = index;
    regs.push_back(defs[static_cast<size_t>(index)].Addr);
  };
  const auto regTaken = [&](uint16_t reg) { return std::find(regs.begin(), regs.end(), reg) != regs.end(); };
  for (const GridRow& row : monitored) {
    // Rows whose register does not fit 16 bits, or whose decimals do not fit 8, are skipped.
    if (row.Ind < 0 || row.Ind > 0xFFFF || row.dot < 0 || row.dot > 255) continue;
    const auto reg = static_cast<uint16_t>(row.Ind);
    // First pass: monitored rows inside the block, one channel per register.
    if (block.contains(reg) && !regTaken(reg)) take(DefinitionOf(defs, reg, static_cast<uint8_t>(row.dot)));
  }
  // Second pass: definitions inside the block at registers not yet taken.
  for (size_t i = 0; i < defs.size(); ++i)
    if (block.contains(defs[i].Addr) && !regTaken(defs[i].Addr)) take(static_cast<int>(i));
  // Last pass: any definitions left, in order, regardless of block or repeated registers.
  for (size_t i = 0; i < defs.size(); ++i) take(static_cast<int>(i));
  // Fewer definitions than channels: the rest share the first.
  for (int c = taken; c < kScopeChannels; ++c) out[static_cast<size_t>(c)] = 0;
  return out;
}

bool ChannelsChosen(const std::array<int, kScopeChannels>& defIndex) {
  // Every channel on one definition, as after the fill with 0, counts as not chosen.
  return std::any_of(defIndex.begin(), defIndex.end(), [&](int i) { return i != defIndex[0]; });
}

int DefinitionOf(const std::vector<TOsc_Rec>& defs, uint16_t reg, uint8_t dot) {
  // The first definition matching both register and decimals, or -1 when there is none.
  for (size_t i = 0; i < defs.size(); ++i)
    if (defs[i].Addr == reg && defs[i].dot == dot) return static_cast<int>(i);
  return -1;
}

namespace {

TOsc_Rec definitionFrom(const ParamRow& row) {
  TOsc_Rec d;
  d.name1 = row.Name;
  d.unit1 = row.Unit;
  // Out-of-range values are clamped into the field's range, not wrapped.
  d.dot = static_cast<uint8_t>(std::clamp(row.DotPosition, 0, 255));
  d.Addr = static_cast<uint16_t>(std::clamp(row.ID, 0, 0xFFFF));
  d.scale = 1;
  return d;
}

ParameterPick found(const ParamRow& row) {
  ParameterPick p;
  p.def = definitionFrom(row);
  p.code = row.FunctNo;
  return p;
}

// A register typed as decimal digits or 0x hex.
std::optional<uint16_t> registerText(const QString& t) {
  bool ok = false;
  uint v = 0;
  // A 0x prefix in either case is read as hex; otherwise only all-digit text is read, and anything
  // else leaves ok false. "0x1A" gives 26, and "70000" fails the 0xFFFF limit.
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = t.mid(2).toUInt(&ok, 16);
  else if (std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
    v = t.toUInt(&ok, 10);
  if (!ok || v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

}  // namespace

ParameterPick PickParameter(const std::vector<ParamRow>& params, const QString& text, bool english) {
  ParameterPick pick;
  // simplified() collapses runs of whitespace, so the split on single spaces below works.
  const QString t = text.simplified();
  if (t.isEmpty()) {
    pick.error = ZhEn(english, "请输入参数代码、名称或地址", "Type a parameter code, name or register");
    return pick;
  }
  // A code, alone or followed by its name as the list of suggestions shows it.
  const QString first = t.section(QLatin1Char(' '), 0, 0);
  // The first word must equal a code, and any rest of the text must equal that row's name, as in a
  // code, a space, then the row's name.
  for (const ParamRow& row : params)
    if (row.FunctNo.compare(first, Qt::CaseInsensitive) == 0 &&
        (first.size() == t.size() || t.mid(first.size() + 1).compare(row.Name, Qt::CaseInsensitive) == 0))
      return found(row);
  // Text that parses as a register is matched against row IDs before names are tried.
  if (const std::optional<uint16_t> reg = registerText(t)) {
    for (const ParamRow& row : params)
      if (row.ID == *reg) return found(row);
    // A register the list does not describe is still a register to sample.
    TOsc_Rec d;
    // The name is 0x with four upper-case hex digits: register 26 gives "0x001A".
    d.name1 = QStringLiteral("0x") + QString::number(*reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    d.Addr = *reg;
    pick.def = d;
    return pick;
  }
  // An exact name match wins over partial matches.
  for (const ParamRow& row : params)
    if (row.Name.compare(t, Qt::CaseInsensitive) == 0) return found(row);
  std::vector<const ParamRow*> containing;
  for (const ParamRow& row : params)
    if (row.Name.contains(t, Qt::CaseInsensitive)) containing.push_back(&row);
  // Exactly one name containing the text is taken as the pick.
  if (containing.size() == 1) return found(*containing.front());
  if (containing.empty()) {
    pick.error =
        ZhEn(english, "没有代码、名称或地址为“%1”的参数", "No parameter has the code, name or register \"%1\"").arg(t);
    return pick;
  }
  QStringList names;
  for (const ParamRow* row : containing) {
    // At most five candidates are listed, then an ellipsis.
    if (names.size() == 5) {
      names << QStringLiteral("…");
      break;
    }
    names << row->FunctNo + QLatin1Char(' ') + row->Name;
  }
  pick.error = ZhEn(english, "有 %1 个参数的名称含有“%2”：%3", "%1 parameters have \"%2\" in their name: %3")
                   .arg(containing.size())
                   .arg(t, names.join(ZhEn(english, "、", ", ")));
  return pick;
}

QString UniqueDefinitionName(const std::vector<TOsc_Rec>& defs, const QString& name, const QString& code) {
  const auto used = [&](const QString& n) {
    return std::any_of(defs.begin(), defs.end(), [&](const TOsc_Rec& d) { return d.name1 == n; });
  };
  if (!used(name)) return name;
  // With the name taken, the code is appended, then a counter from 2: if "Speed" is used and the
  // code is P1, it tries "Speed P1", then "Speed P1 2".
  const QString base = code.isEmpty() ? name : name + QLatin1Char(' ') + code;
  QString candidate = base;
  for (int k = 2; used(candidate); ++k) candidate = base + QLatin1Char(' ') + QString::number(k);
  return candidate;
}

QString ChannelDriveText(const TDeviceClass& device, bool english) {
  return LineLead(device.line(), english) + device.DevName() +
         ZhEn(english, "  地址=%1", "  Address=%1").arg(device.DevID());
}

}  // namespace kelvara
