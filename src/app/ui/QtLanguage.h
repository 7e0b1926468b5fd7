// Qt's own texts (the buttons of message boxes, file dialogs, the context
// menus of edit boxes) in the program's language: Debian's Chinese Qt
// translations in Chinese mode, Qt's English otherwise.
#pragma once

#include <QString>

namespace kelvara {

// Installs or removes the Chinese translation of Qt's texts for the windows
// made from now on. False with `error` (naming the file and the reason) when
// Chinese was asked for and the translation could not be loaded; Qt then
// speaks English.
bool UseQtLanguage(bool english, QString* error = nullptr);

// The translation file the Chinese mode loads.
QString QtChineseTranslationFile();

}  // namespace kelvara
