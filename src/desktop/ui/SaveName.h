// The save dialog the tool windows share: it opens in the program's Data
// folder (made when missing) on a proposed name.
#pragma once

#include <QString>

class QWidget;

namespace kelvara {

// The name the user chose; empty when the dialog was cancelled. With
// `confirmOverwrite` false the dialog does not ask about an existing file,
// for callers that append their own extension to the name chosen.
QString AskSaveName(QWidget* parent, const QString& programFolder, const QString& filter, const QString& proposed,
                    bool confirmOverwrite);

}  // namespace kelvara
