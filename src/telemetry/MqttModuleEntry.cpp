// The MQTT module's entry (kelvara-mqtt): libmosquitto's calls, loaded by
// the first publisher that starts.
#include <QtGlobal>

#include "telemetry/MqttModule.h"

// Answers the table only to a caller built against the same module version.
extern "C" Q_DECL_EXPORT const kelvara::MqttModule* kelvara_mqtt_module(int callerVersion) {
  // The table is a function-local static, built once and alive for the rest of the program, so the
  // pointer returned stays valid. It is aggregate-initialised by position, so its order must
  // follow MqttModule's fields.
  static const kelvara::MqttModule module{kelvara::kMqttModuleVersion,
                                          mosquitto_lib_init,
                                          mosquitto_strerror,
                                          mosquitto_new,
                                          mosquitto_destroy,
                                          mosquitto_int_option,
                                          mosquitto_connect_callback_set,
                                          mosquitto_disconnect_callback_set,
                                          mosquitto_publish_callback_set,
                                          mosquitto_reconnect_delay_set,
                                          mosquitto_will_set,
                                          mosquitto_username_pw_set,
                                          mosquitto_tls_set,
                                          mosquitto_connect_async,
                                          mosquitto_loop_start,
                                          mosquitto_loop_stop,
                                          mosquitto_publish,
                                          mosquitto_disconnect,
                                          mosquitto_socket};
  // A caller of another version gets null rather than a table whose layout may differ from its
  // own.
  return callerVersion == kelvara::kMqttModuleVersion ? &module : nullptr;
}
