// Where the program keeps its files: settings, the device list and the
// database live in the program folder's Lst folder, exports in Data. The
// program, kelvara-cli and kelvara-drivesim all find it here, in this order:
//
// 1. the folder named by the environment variable KELVARA_HOME;
// 2. the executable's folder, when it holds Lst/ and both can be written
//    (the build tree's bin/, a copied portable installation);
// 3. the user's data folder (~/.local/share/kelvara) when the executable
//    comes with a shipped folder it must not write to: its own read-only
//    Lst/, or ../share/kelvara beside it (an installed or extracted
//    package). The user's folder gets the shipped files it lacks at start;
//    a file already there is the user's and is never overwritten;
// 4. otherwise the executable's folder, as it is.
#pragma once

#include <QString>
#include <functional>

namespace kelvara {

// What the decision needs to know about the file system.
struct FolderProbe {
  std::function<bool(const QString& path)> isDir;
  std::function<bool(const QString& path)> isWritable;
};

struct ProgramFolderChoice {
  QString folder;   // the program folder, with a trailing "/"
  QString shipped;  // empty, or the folder (trailing "/") whose Lst/ and Data/ fill `folder`
};

// The decision above, without looking at the environment: `home` is
// KELVARA_HOME (empty when unset), `executableDir` the executable's folder,
// `userDataDir` the user's data folder for the program (empty when the
// system names none: the shipped folder is then used as it is).
ProgramFolderChoice ChooseProgramFolder(const QString& home, const QString& executableDir, const QString& userDataDir,
                                        const FolderProbe& probe);

// Copies the files of `shipped`'s Lst and Data folders that `folder` lacks,
// each written whole or not at all, and creates the folders. Files already
// in `folder` stay as they are. A file that cannot be copied does not stop
// the others; the result is then false and `error` names the first one and
// why.
bool FillProgramFolder(const QString& shipped, const QString& folder, QString* error = nullptr);

// The program folder of this process, asked of the system (environment,
// executable, user's data folder) and filled when it is the user's; the
// fill runs once per process. False when the fill failed: `error` says which
// file and why, and `folder` is still the folder to use. Needs the Qt
// application object.
bool ResolveProgramFolder(QString* folder, QString* error = nullptr);

// ResolveProgramFolder() for callers that cannot tell a problem: a failed
// fill nobody has been told of goes to the Qt warning output.
QString ProgramFolder();
QString LstFolder();   // ProgramFolder() + "Lst/"
QString DataFolder();  // ProgramFolder() + "Data/"

// File names under Lst.
inline constexpr char kDeviceListFileName[] = "dJSON.dll";

}  // namespace kelvara
