// Channel definitions of the oscilloscope: what a channel samples (a
// register of the drive's value list) and how a sample becomes a curve
// value and a value in drive units; the definition file Lst/OscillRec.dll
// (one line of JSON, UTF-8 with a byte-order mark).
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "link/ValueFormat.h"
#include "link/WholeFile.h"

namespace kelvara {

struct TOsc_Rec {
  QString name1;       // channel name
  QString unit1;       // unit shown in the measurement grid
  uint8_t dot = 0;     // format code; 90 and above: a signed value
  uint16_t Addr = 0;   // register whose value-list value is sampled
  uint16_t scale = 1;  // divisor from sample to curve value
  uint8_t level = 2;   // kept and edited; no effect on recording or drawing
};

// The divisor a definition draws with: a scale of 0 draws as 1, so that no
// conversion divides by zero.
double EffectiveScale(const TOsc_Rec& def);

// What a raw sample is divided by to give its curve value: 10^decimals of
// the format code times the scale.
double CurveDivisor(const TOsc_Rec& def);

// Curve value of a raw sample, in the drive's units divided by the scale:
// sample / CurveDivisor, so that the chart's axis reads 25.00 for a sample
// of 2500 shown with two decimals. For a signed code (90 and above) a
// sample above 0x7FFF is negative: -(65536 - sample) / CurveDivisor. A slot
// without a value (kNoValue: the register was not read) is NaN, which the
// chart leaves as a gap rather than draw the marker as a value.
double CurveValue(uint16_t sample, const TOsc_Rec& def);

// Appends the definitions of `path` in file order, each with level 2;
// "dot", "Addr" and "scale" may be numeric texts or numbers. False with
// `error` (one line: the file and the reason) when the file is missing, is
// no JSON, has no "Devs" array or is beyond kMaxDevsFileBytes, and at the
// first definition that is not an object, has a "dot", "Addr" or "scale"
// that is no whole number in its field's range, or a "name1"/"unit1" that
// is no text (a missing text reads as empty). Reading stops there, so that
// the definitions after it do not move to other indexes; definitions
// appended before the failure stay. Messages are English unless `english`
// is false.
bool ReadOscillDefinitions(const QString& path, std::vector<TOsc_Rec>& defs, QString* error = nullptr,
                           bool english = true);

// Writes the definitions as {"Devs":[...]} on one line with a line break,
// keys in the order name1, unit1, dot, Addr, scale, level, the last four as
// decimal texts, texts unescaped apart from what JSON requires, UTF-8 with a
// BOM; whole or not at all. Nothing is written for an empty list (true).
bool WriteOscillDefinitions(const QString& path, const std::vector<TOsc_Rec>& defs, QString* error = nullptr,
                            bool english = true);

// The channel-definition file as the oscilloscope keeps it from its first
// showing to the program's close: a file that is there but was not read
// whole is not written over (the definitions after the fault would be lost),
// and saving says so instead.
class ChannelDefsFile {
 public:
  explicit ChannelDefsFile(QString path = QString(), bool english = true);
  // ReadOscillDefinitions, remembering a file not read whole.
  bool load(std::vector<TOsc_Rec>& defs, QString* error = nullptr);
  // WriteOscillDefinitions, unless the file was not read whole.
  bool save(const std::vector<TOsc_Rec>& defs, QString* error = nullptr) const;
  bool readWhole() const { return !FUnread.isSet(); }

 private:
  QString FPath;
  bool FEnglish;
  UnreadFile FUnread;
};

}  // namespace kelvara
