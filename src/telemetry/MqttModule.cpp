#include "telemetry/MqttModule.h"

#include "link/Modules.h"

namespace kelvara {

const MqttModule* LoadMqttModule(QString* error, bool english) {
  // Loaded once; the library is initialised once, before any client.
  static const LoadedModule<MqttModule> mqtt = [] {
    LoadedModule<MqttModule> m = LoadModuleTable<MqttModule>(
        ExecutableFolder(), QStringLiteral(KELVARA_MQTT_MODULE_FILE), kMqttModuleEntry, kMqttModuleVersion);
    if (m.table) m.table->lib_init();
    return m;
  }();
  if (!mqtt.table && error) *error = ModuleProblem(mqtt.load, "MQTT", "MQTT", english);
  return mqtt.table;
}

}  // namespace kelvara
