// The layout window's rules without its window: the options it edits, which
// of them are kept in the settings file (and so mark the options group for
// writing at close), and the read length a technician may type.
#pragma once

#include <QString>
#include <cstdint>

namespace kelvara {

struct SysSettings;

// Most registers one function-03 read may ask for; the drives refuse more
// than 30.
inline constexpr int kMinReadLength = 1;
inline constexpr int kMaxReadLength = 30;

// What a typed read length did.
enum class ReadLength {
  Ignored,     // not digits only: left alone, without a message
  OutOfRange,  // below 1 or above 30: "number must 1-30", MaxLen kept
  Unchanged,   // the length in use
  Changed,     // MaxLen took it
};
ReadLength ApplyReadLength(const QString& text, SysSettings& settings);
QString ReadLengthMessage();

// The options of the layout window that the settings file keeps.
struct LayoutOptions {
  QString background;  // picture file name under Lst/, next start
  bool stretch = true;
  int colorBG = 0xFFFFFF;  // blue, green, red from the high byte down
  bool formMax = false;
  bool english = false;
  bool inParam = true;
  bool keyBoard = true;
  bool oscill = true;
  bool fault = true;
  friend bool operator==(const LayoutOptions&, const LayoutOptions&) = default;
};
LayoutOptions LayoutOptionsOf(const SysSettings& settings);
// Takes the options into the settings. True when any differed: the options
// group is then written at close.
bool ApplyLayoutOptions(const LayoutOptions& options, SysSettings& settings);

// The settings' colour value of a colour and back.
int ColourValue(int red, int green, int blue);
void ColourParts(int value, int& red, int& green, int& blue);

}  // namespace kelvara
