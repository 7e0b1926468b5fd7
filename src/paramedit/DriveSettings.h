// A drive's settings: the parameters the parameter list lists (readable
// and writable, with a code), a 32-bit setting as one; their values and
// defaults as the drive's value list holds them; and their reading from
// the drive in blocks of consecutive registers, as read-all reads them.
// kelvara-cli's backup, restore and diff and the commissioning report read
// settings through this.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "device/DriveTraits.h"
#include "paramlist/ParameterList.h"

namespace kelvara {

class TDeviceClass;
struct TValRec;
struct LinkResult;

// Settings that a clone of another drive's values must not write as it
// writes the rest: the drive's own communication settings (written only
// when asked for: they would cut the drive off the line or move it to
// another station), parameter initialisation and the password (each asked
// about on its own). Restore and the batch window both ask this.
enum class GuardedKind { None, Communication, Initialisation, Password };

// Where a family keeps them, worked out from the drive's traits: the
// general family in group PA (PA.00 baud, PA.01 data format, PA.02
// address, PA.04 timeout) and PP (PP.00 password, PP.01 initialisation);
// the three-digit families in P6 (P600, P601, P602, P604), P117 and P118
// (the compressor's password in P113).
struct GuardedRegisters {
  std::array<uint16_t, 4> comm{};  // baud rate, data format, station address, communication timeout
  uint16_t init = 0;
  uint16_t password = 0;
};
GuardedRegisters GuardedRegistersOf(const DriveTraits& traits);
GuardedKind GuardedSettingOf(const DriveTraits& traits, uint16_t reg);
// "通讯参数" / "communication setting", and so on; empty for None.
QString GuardedKindText(GuardedKind kind, bool english);

// The settings of the drive, in register order. The high word of a 32-bit
// setting is part of it, not one of its own.
std::vector<const TValRec*> DriveSettingList(TDeviceClass& drive);
// The 32-bit setting whose high word `e` is, if any.
const TValRec* LowWordOf(TDeviceClass& drive, const TValRec& e);
// The raw value as the value list holds it; none while a word of it is
// not read.
std::optional<uint32_t> SettingValue(TDeviceClass& drive, const TValRec& d);
uint32_t SettingDefault(TDeviceClass& drive, const TValRec& d);
// The registers of a setting: one, or two for a 32-bit value.
void AddSettingRegisters(const TValRec& d, std::set<uint16_t>& regs);

// The reading of a drive's settings, apart from the link: which block to
// read next and what its answer does. A block that failed is not asked
// again: its settings stay unread, never filled from another answer.
class SettingsRead {
 public:
  // Reads the settings whose registers `wanted` holds (every setting
  // without), at most `readLength` registers a block. The drive's value
  // list must hold no values yet (a drive made for the reading).
  SettingsRead(TDeviceClass& drive, int readLength, const std::set<uint16_t>* wanted = nullptr);

  // The next block to read; none when every block was tried.
  std::optional<ReadBlock> next();
  // The outcome of a block's read: its words into the value list, or the
  // block marked as tried.
  void take(const ReadBlock& block, const LinkResult& result);

  int total() const { return FTotal; }  // settings to read
  int read() const;                     // of them, read
  int blocks() const { return FBlocks; }

 private:
  TDeviceClass& FDrive;
  int FReadLength;
  std::set<uint16_t> FWanted;
  bool FAll;
  int FTotal = 0;
  int FBlocks = 0;
};

}  // namespace kelvara
