// Where the program keeps its files: the folder of the executable, or the
// folder named by the environment variable KELVARA_HOME. Settings, the
// device list and the database live in its Lst folder, exports in Data.
#pragma once

#include <QString>

namespace kelvara {

// With a trailing "/". Needs the Qt application object when KELVARA_HOME is
// not set.
QString ProgramFolder();
QString LstFolder();   // ProgramFolder() + "Lst/"
QString DataFolder();  // ProgramFolder() + "Data/"

// File names under Lst.
inline constexpr char kDeviceListFileName[] = "dJSON.dll";

}  // namespace kelvara
