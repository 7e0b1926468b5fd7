// A parameter's value as the drive holds it and as a person reads and types
// it, by the parameter's format code: how many registers it takes, how it
// is written, its text, and a typed text turned into what is written. The
// single parameter editor and kelvara-cli's get/set share these rules.
#pragma once

#include <QString>
#include <cstdint>

namespace kelvara {

struct TValRec;

// Registers a parameter takes: two for the 32-bit codes 50..54 (low word in
// the first), one for every other code.
int ParamRegisterCount(uint16_t dot);
// Written with function 0x10 (two registers) for the 32-bit codes, 0x06 for
// every other code, the hexadecimal codes 70..89 included.
bool ParamIsWrittenAsTwoRegisters(uint16_t dot);
// The value of `registers` words of an answer, low word first.
uint32_t ParamRawFromWords(uint16_t low, uint16_t high, uint16_t dot);
// The text shown for a raw value ("12.50", "H.1A2B", "-1.5", "701.96").
QString ParamValueText(uint32_t raw, uint16_t dot);

// A typed value, checked and scaled to what the drive is sent.
struct ParsedParamValue {
  bool ok = false;
  uint32_t raw = 0;  // 16 bits, or 32 for the 32-bit codes
  QString error;     // why the text is refused, when !ok
};
// Decimal codes (0..4, 50..54, 90..94): a decimal number, scaled by the
// code's decimals and rounded (halves to even); negative only for the signed
// codes 90..94 and the 32-bit codes (stored in two's complement). Hexadecimal codes (70..89):
// "H.1A2B" or plain hexadecimal digits. Bit patterns (5..19): the binary
// digits as shown, blanks allowed. Other integer codes: a whole number.
// Whatever does not fit the register(s) is refused, never wrapped.
ParsedParamValue ParseParamValue(const QString& text, uint16_t dot, bool english = false);

// Why `value` may not be written to the parameter defined by `def`: outside
// its minimum and maximum (when both are numbers), read-only, or (with
// `running`) a stop-only parameter while the drive runs. Empty when it may.
QString ParamWriteRefusal(const TValRec& def, const ParsedParamValue& value, bool running, bool english = false);

}  // namespace kelvara
