#include "link/NetSocket.h"

#include <QDir>

#include "link/Modules.h"

namespace kelvara {

namespace {

struct Loaded {
  const NetModule* module = nullptr;  // loaded and of our version
  ModuleLoad load;
};

// Loaded once, when the first network port is made.
const Loaded& netModule() {
  static const Loaded loaded = [] {
    Loaded l;
    l.load = LoadModule(ExecutableFolder(), QStringLiteral(KELVARA_NET_MODULE_FILE), kNetModuleEntry);
    if (l.load.entry) l.module = reinterpret_cast<NetModuleEntry>(l.load.entry)(kNetModuleVersion);
    return l;
  }();
  return loaded;
}

}  // namespace

std::unique_ptr<NetSocket> MakeNetSocket(NetSocket::Kind kind, QString* error) {
  const Loaded& l = netModule();
  if (l.module) return std::unique_ptr<NetSocket>(l.module->makeSocket(kind));
  if (error) {
    const QString path = QDir::toNativeSeparators(l.load.path);
    if (l.load.entry)
      *error = QStringLiteral("the network module %1 is of another version of Kelvara").arg(path);
    else if (l.load.found)
      *error = QStringLiteral("the network module %1 cannot be loaded: %2").arg(path, l.load.problem);
    else
      *error = QStringLiteral("the network module %1 is missing; reinstall Kelvara").arg(path);
  }
  return nullptr;
}

}  // namespace kelvara
