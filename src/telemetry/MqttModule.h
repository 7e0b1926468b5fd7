// The MQTT client library as a module of its own (kelvara-mqtt): libmosquitto
// and the TLS libraries it brings are mapped by the first publisher that
// starts, never by a start that publishes nothing. The module exports one C
// function, kMqttModuleEntry, that answers this table of libmosquitto's
// calls when the caller's version is its own.
#pragma once

#include <mosquitto.h>

#include <QString>

namespace kelvara {

constexpr int kMqttModuleVersion = 1;
constexpr const char* kMqttModuleEntry = "kelvara_mqtt_module";

struct MqttModule {
  int version = kMqttModuleVersion;
  decltype(&::mosquitto_lib_init) lib_init = nullptr;
  decltype(&::mosquitto_strerror) strerror = nullptr;
  decltype(&::mosquitto_new) make = nullptr;
  decltype(&::mosquitto_destroy) destroy = nullptr;
  decltype(&::mosquitto_int_option) int_option = nullptr;
  decltype(&::mosquitto_connect_callback_set) connect_callback_set = nullptr;
  decltype(&::mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
  decltype(&::mosquitto_publish_callback_set) publish_callback_set = nullptr;
  decltype(&::mosquitto_reconnect_delay_set) reconnect_delay_set = nullptr;
  decltype(&::mosquitto_will_set) will_set = nullptr;
  decltype(&::mosquitto_username_pw_set) username_pw_set = nullptr;
  decltype(&::mosquitto_tls_set) tls_set = nullptr;
  decltype(&::mosquitto_connect_async) connect_async = nullptr;
  decltype(&::mosquitto_loop_start) loop_start = nullptr;
  decltype(&::mosquitto_loop_stop) loop_stop = nullptr;
  decltype(&::mosquitto_publish) publish = nullptr;
  decltype(&::mosquitto_disconnect) disconnect = nullptr;
  decltype(&::mosquitto_socket) socket = nullptr;
};

// The module, loaded (and the library initialised) on the first call; null
// with `error` set, in the chosen language, when it is missing, cannot be
// loaded or is of another version.
const MqttModule* LoadMqttModule(QString* error, bool english);

}  // namespace kelvara
