#include "device/Identification.h"

namespace kelvara {

std::vector<TValRec> IdentificationParams(const std::vector<TValRec>& definitions) {
  // Names as the shipped definitions give them, in both languages.
  static const char* const kNames[] = {"版本", "version", "变频器额定", "drive rated", "序列号", "serial number"};
  std::vector<TValRec> out;
  for (const TValRec& e : definitions) {
    if (e.Pro < 32) continue;  // a setting, not a property of the drive
    for (const char* n : kNames)
      if (e.nam.contains(QString::fromUtf8(n), Qt::CaseInsensitive)) {
        out.push_back(e);
        break;
      }
  }
  return out;
}

}  // namespace kelvara
