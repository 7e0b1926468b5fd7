// Modbus UDP, opened by its name "udp://HOST[:PORT]" (NetAddress.h): each
// request and each answer is one datagram holding one MBAP frame. Like the
// TCP port it carries bytes and leaves the framing (MbapFraming) to the
// link; it only keeps datagrams apart, so a broken one cannot run into the
// next answer. There is no connection: the port is open once its socket is
// bound and aimed at the host (after the name is looked up), and fails
// when the system says that nothing listens there.
#pragma once

#include <memory>

#include "link/NetAddress.h"
#include "link/SerialPort.h"

namespace kelvara {

class UdpPort : public SerialPort {
 public:
  UdpPort();
  ~UdpPort() override;

  // Aims the socket at settings.portName; false (errorString() says why)
  // when the name is not a udp:// name.
  bool open(const SerialSettings& settings) override;
  void close() override;
  bool isOpen() const override;
  // Writes one datagram: the whole frame.
  bool write(const uint8_t* data, int count) override;
  bool writePending() const override { return false; }
  QString errorString() const override { return FError; }
  // Drops the datagrams that came and were not handed on; returns their bytes.
  int drainInput() override;
  std::unique_ptr<Framing> makeFraming() const override;

  const NetAddress& address() const { return FAddress; }

 private:
  struct Socket;  // known to UdpPort.cpp alone

  void readAvailable();
  void fail(const QString& reason);

  std::unique_ptr<Socket> FSocket;
  NetAddress FAddress;
  QString FError;
  bool FLive = false;
  bool FInOpen = false;
};

}  // namespace kelvara
