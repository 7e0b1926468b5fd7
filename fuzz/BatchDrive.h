// A drive with parameter definitions of every kind of format code, for the
// harnesses of the files the batch window loads, and the check that what
// the batch window would write for a row is the row as it shows it.
#pragma once

#include <QStringList>

#include "FuzzSupport.h"
#include "device/DeviceClass.h"
#include "link/ValueFormat.h"
#include "paramedit/BatchModify.h"
#include "paramedit/ParamValue.h"

namespace kelvara::fuzz {

struct Definition {
  uint16_t reg;
  uint8_t dot;
  uint16_t pro;
  const char* min;
  const char* max;
};

// Registers 0xF000.. and a few low ones, as a parameter database gives them:
// plain, decimals, signed, hexadecimal, bit pattern, 32-bit, read-only,
// stop-only, and limits that are no numbers.
inline constexpr Definition kDefinitions[] = {
    {0x0064, 2, 0, "0.00", "50.00"},      {0x0065, 0, 1, "0", "9"},         {0xF000, 0, 0, "0", "65535"},
    {0xF001, 2, 1, "0.00", "600.00"},     {0xF002, 1, 0, "0.0", "10.0"},    {0xF003, 91, 0, "-100.0", "100.0"},
    {0xF004, 72, 0, "H.0000", "H.FFFF"},  {0xF005, 8, 0, "", ""},           {0xF006, 52, 0, "0.00", "99999.99"},
    {0xF008, 2, 32, "0.00", "600.00"},    {0xF009, 3, 2, "abc", "1.000"},   {0xF00A, 90, 0, "-32768", "32767"},
    {0xF00B, 54, 1, "-1.0000", "1.0000"}, {0xF00C, 2, 1, "1.00", "600.00"}, {0xF00D, 25, 16, "0", "100"},
};

// Station 1, a V7111, running when asked.
inline void AddDefinitions(TDeviceClass& device, bool running) {
  for (const Definition& d : kDefinitions) {
    TValRec r;
    r.a = d.reg;
    r.dot = d.dot;
    r.Pro = d.pro;
    r.min = QLatin1String(d.min);
    r.max = QLatin1String(d.max);
    r.FNo = QStringLiteral("P%1").arg(d.reg, 4, 16, QLatin1Char('0'));
    device.vL.push_back(r);
  }
  if (running) device.isStateChange(-1, -1, 500);
}

// What each row writes is the row as the grid shows it, to the row's
// register: the shown text read in its parameter's format, or without a
// definition the shown digits. Returns the number of rows that write.
inline int CheckBatchWrites(BatchModify& batch, TDeviceClass& device) {
  int writes = 0;
  for (int r = 1; r < batch.grid.rowCount(); ++r) {
    const BatchWrite w = batch.WriteOf(device, r, false);
    if (w.kind != BatchWrite::Kind::Write) continue;
    ++writes;
    uint16_t reg = 0;
    FUZZ_CHECK(batch.RowRegister(r, reg) && reg == w.reg, "row %d writes to %04X, not its register", r, w.reg);
    FUZZ_CHECK(w.function == 0x06 || w.function == 0x10, "row %d writes with function %02X", r, w.function);
    FUZZ_CHECK(w.function == 0x10 || w.value <= 0xFFFF, "row %d writes %u to one register", r, w.value);
    const QString shown = batch.grid.cell(r, BatchCol::Write);
    const int i = device.getAddrInd(reg);
    if (i != kNotFound) {
      const TValRec& def = device.vL[static_cast<std::size_t>(i)];
      FUZZ_CHECK(ParamWriteRefusal(def, ParsedParamValue{true, w.value, {}}, device.RunHz() != 0).isEmpty(),
                 "row %d writes a value its parameter refuses", r);
      // Typed as shown, the text would write the same value.
      const ParsedParamValue typed = ParseParamValue(shown, def.dot);
      FUZZ_CHECK(typed.ok && typed.raw == w.value, "row %d shows %s but writes %u (format code %u)", r,
                 qPrintable(shown), w.value, def.dot);
    } else {
      QString digits = shown;
      digits.remove(QLatin1Char('.'));
      FUZZ_CHECK(digits.toULongLong() == w.value, "row %d shows %s but writes %u", r, qPrintable(shown), w.value);
    }
  }
  const BatchCount count = batch.CountWrites(device, false);
  FUZZ_CHECK(count.writes == writes, "Execute counts %d writes, the rows make %d", count.writes, writes);
  return writes;
}

}  // namespace kelvara::fuzz
