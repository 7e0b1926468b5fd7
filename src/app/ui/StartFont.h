// The program's font. The Chinese texts need a font with CJK glyphs: the
// one the package installs, WenQuanYi Micro Hei, where it is there, at the
// platform's size.
//
// It is drawn as the system's font configuration says. Qt 6.4 takes the
// hint style from fontconfig but not whether to hint at all, and this
// font's own rule turns hinting off: left to Qt it is hinted anyway, and
// hinting its Chinese glyphs for the first time costs the first paint
// about a millisecond. That choice is read here and handed to Qt as the
// font's hinting preference.
#pragma once

#include <QFont>
#include <optional>

namespace kelvara {

// "WenQuanYi Micro Hei"
extern const char* const kProgramFontFamily;

// Reads the system's font configuration and answers whether it hints
// `family`; true where it says nothing, and where fonts do not come from
// fontconfig. Reading the configuration takes a few milliseconds: the
// program calls this on a thread of its own while the application connects
// to the display, and asks nothing of fontconfig meanwhile.
bool SystemHintsFont(const char* family);

// The application's font: `family` at the size of `platformFont`, unhinted
// where `hinted` is false; nothing where the family is not installed.
// Needs the application object.
std::optional<QFont> ProgramFont(const QFont& platformFont, const char* family, bool hinted);

}  // namespace kelvara
