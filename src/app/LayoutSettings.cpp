/*
 * Moves the layout window's choices into the shared SysSettings record and packs colours into one
 * integer and back. ApplyReadLength and ApplyLayoutOptions each report whether the record changed.
 */
#include "app/LayoutSettings.h"

#include "app/SysSettings.h"
#include "link/ValueFormat.h"

namespace kelvara {

ReadLength ApplyReadLength(const QString& text, SysSettings& settings) {
  // Checked before the range, so text that is not digits only is Ignored rather than reported as
  // out of range.
  if (!IsDigitsText(text)) return ReadLength::Ignored;
  bool ok = false;
  const int length = text.toInt(&ok);  // too many digits for an int: out of range too
  if (!ok || length < kMinReadLength || length > kMaxReadLength) return ReadLength::OutOfRange;
  if (length == settings.MaxLen) return ReadLength::Unchanged;
  settings.MaxLen = length;
  return ReadLength::Changed;
}

QString ReadLengthMessage() {
  return QStringLiteral("number must 1-30");
}

LayoutOptions LayoutOptionsOf(const SysSettings& s) {
  LayoutOptions o;
  o.background = s.Background;
  o.stretch = s.Stretch;
  o.colorBG = s.colorBG;
  o.formMax = s.FormMax;
  o.english = s.English;
  o.inParam = s.inParam;
  o.keyBoard = s.keyBoard;
  o.oscill = s.oscill;
  o.fault = s.fault;
  return o;
}

bool ApplyLayoutOptions(const LayoutOptions& o, SysSettings& s) {
  // Taken before any field is overwritten; compared after the copy, the options would always be
  // equal.
  const LayoutOptions was = LayoutOptionsOf(s);
  const bool changed = o != was;
  s.Background = o.background;
  s.Stretch = o.stretch;
  s.colorBG = o.colorBG;
  s.FormMax = o.formMax;
  s.English = o.english;
  s.inParam = o.inParam;
  s.keyBoard = o.keyBoard;
  s.oscill = o.oscill;
  s.fault = o.fault;
  return changed;
}

int ColourValue(int red, int green, int blue) {
  // Red sits in the low byte and blue in the high one: ColourValue(0x12, 0x34, 0x56) is 0x563412.
  // Bits above a byte in any part are masked off.
  return (blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF);
}

void ColourParts(int value, int& red, int& green, int& blue) {
  red = value & 0xFF;
  green = (value >> 8) & 0xFF;
  blue = (value >> 16) & 0xFF;
}

}  // namespace kelvara
