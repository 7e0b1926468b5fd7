#include "link/NetSocket.h"

#include "link/Modules.h"

namespace kelvara {

std::unique_ptr<NetSocket> MakeNetSocket(NetSocket::Kind kind, QString* error) {
  // Loaded once, when the first network port is made.
  static const LoadedModule<NetModule> net = LoadModuleTable<NetModule>(
      ExecutableFolder(), QStringLiteral(KELVARA_NET_MODULE_FILE), kNetModuleEntry, kNetModuleVersion);
  if (net.table) return std::unique_ptr<NetSocket>(net.table->makeSocket(kind));
  if (error) *error = ModuleProblem(net.load, "网络", "network", true);
  return nullptr;
}

}  // namespace kelvara
