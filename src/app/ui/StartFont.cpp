/*
 * Decides how the program's font is drawn. SystemHintsFont asks fontconfig, where the build has
 * it, whether a family is hinted, and ProgramFont uses that answer to make a QFont of the
 * installed family at the platform font's point size.
 */
#include "app/ui/StartFont.h"

#include <QFontDatabase>
#include <QStringList>

#ifdef KELVARA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace kelvara {

const char* const kProgramFontFamily = "WenQuanYi Micro Hei";

bool SystemHintsFont(const char* family) {
#ifdef KELVARA_HAVE_FONTCONFIG
  if (FcInit() == FcFalse) return true;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return true;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // The match carries the rules that edit a font once it is chosen, which
  // is where a font's own hinting rule sits.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcBool hinting = FcTrue;
  if (match) {
    // A match without a hinting value counts as hinted, as do a failed init, a failed pattern and
    // no match at all, so any doubt leaves Qt's own hinting in place.
    if (FcPatternGetBool(match, FC_HINTING, 0, &hinting) != FcResultMatch) hinting = FcTrue;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return hinting != FcFalse;
#else
  (void)family;
  return true;
#endif
}

std::optional<QFont> ProgramFont(const QFont& platformFont, const char* family, bool hinted) {
  const QString name = QString::fromUtf8(family);
  if (!QFontDatabase::families().contains(name)) return std::nullopt;
  QFont f(name);
  f.setPointSize(platformFont.pointSize());
  if (!hinted) f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace kelvara
