// Parts of the program built as modules of their own and loaded when first
// used, so that a start that needs none of them maps none of their
// libraries: the report's PDF drawing (Qt's GUI libraries, for kelvara-cli)
// and the workbook codec (zip and XML). A module is looked for beside the
// executable (the build tree, a portable copy, Windows), then in the
// installed tree's module folder, as seen from the executable's.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kelvara {

// The running executable's folder, known before any application object
// exists; `argv0` is the fallback where the system cannot say.
QString ExecutableFolder(const char* argv0 = nullptr);
// Where the module file `fileName` is looked for, in order.
QStringList ModulePlaces(const QString& executableFolder, const QString& fileName);

struct ModuleLoad {
  QFunctionPointer entry = nullptr;  // the module's entry; null when not loaded
  QString path;                      // the module found, else the first place looked in
  bool found = false;                // a file was there
  QString problem;                   // why a file found could not be loaded (the loader's words)
};

// Loads the module and resolves `entrySymbol`. A module loaded is never
// unloaded: what its entry hands out lives in it.
ModuleLoad LoadModule(const QString& executableFolder, const QString& fileName, const char* entrySymbol);

// A module whose entry answers its table, `const Table* (int callerVersion)`,
// null when the caller's version is not its own.
template <class Table>
struct LoadedModule {
  const Table* table = nullptr;  // loaded and of our version
  ModuleLoad load;
};

template <class Table>
LoadedModule<Table> LoadModuleTable(const QString& executableFolder, const QString& fileName, const char* entrySymbol,
                                    int version) {
  LoadedModule<Table> m;
  m.load = LoadModule(executableFolder, fileName, entrySymbol);
  if (m.load.entry) m.table = reinterpret_cast<const Table* (*)(int)>(m.load.entry)(version);
  return m;
}

// Why a module cannot be used, naming it by what it does (`zh`, `en`:
// "绘图", "drawing"): missing, not loadable (the loader's words) or of
// another version.
QString ModuleProblem(const ModuleLoad& load, const char* zh, const char* en, bool english);

}  // namespace kelvara
