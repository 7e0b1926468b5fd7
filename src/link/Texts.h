// Every text the user sees comes in Chinese and English; the English
// setting picks one.
#pragma once

#include <QString>

namespace kelvara {

inline QString ZhEn(bool english, const char* zh, const char* en) {
  return QString::fromUtf8(english ? en : zh);
}

}  // namespace kelvara
