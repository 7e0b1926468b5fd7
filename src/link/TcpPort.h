// A line over TCP, opened by its name (NetAddress.h): Modbus TCP to a
// device or gateway that speaks it, or RTU frames passed through a
// serial-to-Ethernet gateway. The port carries bytes and nothing else: the
// link frames them with the port's framing (MBAP for tcp://, RTU for
// rtu+tcp://), matches answers to requests by their transaction numbers
// and drops what is no answer. Connecting never blocks: open() starts it
// and the port counts as open once the connection stands; a connection
// that cannot be made, or breaks, is reported through onFailure like a
// serial port that fails.
#pragma once

#include <memory>

#include "link/NetAddress.h"
#include "link/SerialPort.h"

namespace kelvara {

class TcpPort : public SerialPort {
 public:
  // How long a connection may take before it counts as failed.
  static constexpr int kConnectTimeoutMs = 3000;

  // A port for names of this framing (tcp:// or rtu+tcp://).
  explicit TcpPort(NetFraming framing = NetFraming::ModbusTcp);
  ~TcpPort() override;

  // Starts connecting to settings.portName; false (errorString() says why)
  // when the name is not a TCP port of this port's framing. Baud rate,
  // parity and stop bits mean nothing on a socket.
  bool open(const SerialSettings& settings) override;
  void close() override;
  // The connection stands.
  bool isOpen() const override;
  // A connection was started and has neither stood nor failed yet.
  bool opening() const;
  bool write(const uint8_t* data, int count) override;
  bool writePending() const override;
  QString errorString() const override { return FError; }
  // Drops what arrived and was not handed on.
  int drainInput() override;
  // MBAP for Modbus TCP, RTU through a gateway.
  std::unique_ptr<Framing> makeFraming() const override;

  const NetAddress& address() const { return FAddress; }

 private:
  struct Socket;  // the socket and its timer, known to TcpPort.cpp alone

  void readAvailable();
  void fail(const QString& reason);

  std::unique_ptr<Socket> FSocket;
  NetFraming FFraming;
  NetAddress FAddress;
  QString FError;
  bool FLive = false;    // opened and not closed or failed since
  bool FInOpen = false;  // a failure now is open()'s answer, not a callback
};

// Makes tcp://…, rtu+tcp://… and udp://… names open a TcpPort or a UdpPort
// (PortFactory.h); once at start, beside the other kinds of line.
void RegisterNetworkPorts();

}  // namespace kelvara
