/*
 * Works out from a drive's traits which registers hold its guarded settings and sorts any register
 * into one of those kinds. It lists the drive's settings from its value list, counting a 32-bit
 * setting once, at its low word, and reads them in blocks. SettingsRead's constructor sets s = 1
 * on every entry outside the wanted set. Each block from next() goes to take(), which sets the
 * same flag on a failed block's entries, and read() counts the settings whose every word then
 * holds a value.
 */
#include "paramedit/DriveSettings.h"

#include "device/DeviceClass.h"
#include "link/RequestEngine.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/ParamValue.h"

namespace kelvara {

namespace {

// The value list entry of `reg`, or null when the list has none.
const TValRec* at(TDeviceClass& drive, uint16_t reg) {
  const int i = drive.getAddrInd(reg);
  return i == kNotFound ? nullptr : &drive.vL[static_cast<size_t>(i)];
}

}  // namespace

GuardedRegisters GuardedRegistersOf(const DriveTraits& traits) {
  GuardedRegisters g;
  if (traits.threeDigitCodes) {
    g.comm = {600, 601, 602, 604};
    g.password = traits.compressor ? 113 : 118;
  } else {
    g.comm = {0xFA00, 0xFA01, 0xFA02, 0xFA04};
    g.password = 0x1F00;
  }
  // The families that reset by one code in P117; the others by PP.01.
  g.init = traits.factoryResetFamily ? 117 : 0x1F01;
  return g;
}

// Communication registers are checked first, then initialisation, then the password, so a register
// in two of these sets takes the earlier kind; for a three-digit compressor family, register 113
// gives Password.
GuardedKind GuardedSettingOf(const DriveTraits& traits, uint16_t reg) {
  const GuardedRegisters g = GuardedRegistersOf(traits);
  for (uint16_t r : g.comm)
    if (r == reg) return GuardedKind::Communication;
  if (reg == g.init) return GuardedKind::Initialisation;
  if (reg == g.password) return GuardedKind::Password;
  return GuardedKind::None;
}

QString GuardedKindText(GuardedKind kind, bool english) {
  switch (kind) {
    case GuardedKind::Communication: return ZhEn(english, "通讯参数", "communication setting");
    case GuardedKind::Initialisation: return ZhEn(english, "参数初始化", "parameter initialisation");
    case GuardedKind::Password: return ZhEn(english, "密码", "password");
    case GuardedKind::None: break;
  }
  return {};
}

// The entry one register below `e`, taken only when it is a 32-bit parameter, whose high word
// therefore sits at e.a; register 0 has nothing below it and is never a high word.
const TValRec* LowWordOf(TDeviceClass& drive, const TValRec& e) {
  if (e.a == 0) return nullptr;
  const TValRec* low = at(drive, static_cast<uint16_t>(e.a - 1));
  return low && ParamRegisterCount(low->dot) == 2 ? low : nullptr;
}

std::vector<const TValRec*> DriveSettingList(TDeviceClass& drive) {
  std::vector<const TValRec*> out;
  for (const TValRec& e : drive.vL) {
    const TValRec* low = LowWordOf(drive, e);
    if (IsListed(e) && !(low && IsListed(*low))) out.push_back(&e);
  }
  return out;
}

// Joins the low word with the next register's value for a 32-bit setting; either word still
// holding kNoValue gives none.
std::optional<uint32_t> SettingValue(TDeviceClass& drive, const TValRec& d) {
  if (d.v == kNoValue) return std::nullopt;
  uint16_t high = 0;
  if (ParamRegisterCount(d.dot) == 2) {
    high = drive.getvLVal(static_cast<uint16_t>(d.a + 1));
    if (high == kNoValue) return std::nullopt;
  }
  return ParamRawFromWords(d.v, high, d.dot);
}

// A 32-bit setting whose next register has no entry takes 0 as its high default.
uint32_t SettingDefault(TDeviceClass& drive, const TValRec& d) {
  const TValRec* next = ParamRegisterCount(d.dot) == 2 ? at(drive, static_cast<uint16_t>(d.a + 1)) : nullptr;
  return ParamRawFromWords(d.def, next ? next->def : 0, d.dot);
}

void AddSettingRegisters(const TValRec& d, std::set<uint16_t>& regs) {
  regs.insert(d.a);
  if (ParamRegisterCount(d.dot) == 2) regs.insert(static_cast<uint16_t>(d.a + 1));
}

SettingsRead::SettingsRead(TDeviceClass& drive, int readLength, const std::set<uint16_t>* wanted)
    : FDrive(drive), FReadLength(readLength), FAll(!wanted) {
  if (wanted) {
    FWanted = *wanted;
    for (TValRec& e : drive.vL)
      if (!FWanted.count(e.a)) e.s = 1;  // not a block's start; a block may take it along
  }
  // A setting counts when its low register is wanted; the bool adds one or nothing.
  for (const TValRec* e : DriveSettingList(drive)) FTotal += FAll || FWanted.count(e->a);
}

std::optional<ReadBlock> SettingsRead::next() {
  const std::optional<ReadBlock> b = NextReadBlock(FDrive, FReadLength);
  if (b) ++FBlocks;
  return b;
}

void SettingsRead::take(const ReadBlock& b, const LinkResult& r) {
  // An answer that failed, or that holds more or fewer words than the block asked for, stores
  // nothing: each of its registers is only marked as tried.
  const bool whole = r.ok() && r.words.size() == static_cast<size_t>(b.count);
  for (int k = 0; k < b.count; ++k) {
    const uint16_t reg = static_cast<uint16_t>(b.reg + k);
    if (whole) {
      FDrive.updateVL(reg, r.words[static_cast<size_t>(k)], 1);
    } else if (const int i = FDrive.getAddrInd(reg); i != kNotFound) {
      FDrive.vL[static_cast<size_t>(i)].s = 1;  // tried: not asked again
    }
  }
}

int SettingsRead::read() const {
  int n = 0;
  for (const TValRec* e : DriveSettingList(FDrive)) n += (FAll || FWanted.count(e->a)) && SettingValue(FDrive, *e);
  return n;
}

}  // namespace kelvara
