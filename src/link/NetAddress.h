// Lines over Ethernet, named like ports: "tcp://HOST[:PORT]" is Modbus TCP
// (MBAP header, default port 502), "udp://HOST[:PORT]" Modbus UDP (one MBAP
// frame a datagram, default port 502) and "rtu+tcp://HOST:PORT" carries RTU
// frames with their CRC over a TCP socket, as serial-to-Ethernet gateways
// pass them. Everything that takes a port name takes these.
#pragma once

#include <QString>
#include <cstdint>

namespace kelvara {

enum class NetFraming { ModbusTcp, RtuOverTcp, ModbusUdp };

struct NetAddress {
  NetFraming framing = NetFraming::ModbusTcp;
  QString host;  // a name or an address; IPv6 without its brackets
  uint16_t port = 502;
};

constexpr uint16_t kModbusTcpPort = 502;

// Whether the name asks for a line over Ethernet (its scheme alone; the
// rest may still be wrong).
bool IsNetPortName(const QString& portName);
// Reads "tcp://HOST[:PORT]", "udp://HOST[:PORT]" or "rtu+tcp://HOST:PORT" (scheme in any case;
// an IPv6 host in brackets). False with `error` set to one line naming
// what is wrong.
bool ParseNetAddress(const QString& portName, NetAddress& out, QString* error = nullptr);
// The name back as the user writes it.
QString NetPortName(const NetAddress& address);

}  // namespace kelvara
