// A line over TCP, opened by its name (NetAddress.h): Modbus TCP to a
// device or gateway that speaks it, or RTU frames passed through a
// serial-to-Ethernet gateway. Connecting never blocks: open() starts it and
// the port counts as open once the connection stands; a connection that
// cannot be made, or breaks, is reported through onFailure like a serial
// port that fails.
//
// Modbus TCP: the link hands the port RTU frames (station, PDU, CRC); the
// port sends each as one MBAP frame with a transaction number of its own
// and unit = station, and hands on only the answer that carries the number
// of the request last sent, as an RTU frame with its CRC. An answer to an
// earlier request (late, after its timeout) is dropped and counted: it
// could otherwise pass for the answer of the request now in flight. What
// it drops (late answers, bytes that are no MBAP frame, an answer too short
// for its function) goes to onDropped as it came; no CRC is made up for a
// frame that is not whole.
#pragma once

#include <memory>
#include <vector>

#include "link/NetAddress.h"
#include "link/SerialPort.h"

namespace kelvara {

class TcpPort : public SerialPort {
 public:
  // How long a connection may take before it counts as failed.
  static constexpr int kConnectTimeoutMs = 3000;

  TcpPort();
  ~TcpPort() override;

  // Starts connecting to settings.portName; false (errorString() says why)
  // when the name is not a network port. Baud rate, parity and stop bits
  // mean nothing on a socket.
  bool open(const SerialSettings& settings) override;
  void close() override;
  // The connection stands.
  bool isOpen() const override;
  // A connection was started and has neither stood nor failed yet.
  bool opening() const;
  bool write(const uint8_t* data, int count) override;
  bool writePending() const override;
  QString errorString() const override { return FError; }
  // Drops what arrived and was not handed on, and counts with it the
  // answers of earlier requests dropped since the last call, so that the
  // link says them as late answers.
  int drainInput() override;

  const NetAddress& address() const { return FAddress; }
  // Modbus TCP answers dropped because they answered an earlier request.
  uint32_t staleAnswers() const { return FStale; }
  // Their bytes, not yet told through drainInput().
  int staleBytesUntold() const { return FStaleBytes; }
  // Bytes dropped because they were no Modbus TCP frame.
  uint32_t noiseBytes() const { return FNoise; }
  // The transaction number of the last request sent (Modbus TCP).
  uint16_t lastTransaction() const { return FTransaction; }
  // Modbus TCP: the MBAP frames as they went, not the RTU frames the link
  // sees (whose CRC never crossed the wire).
  std::vector<uint8_t> lastWrittenOnWire() const override { return FWrittenWire; }
  std::vector<uint8_t> lastAnswerOnWire() const override { return FAnswerWire; }

 private:
  struct Socket;  // the socket and its timer, known to TcpPort.cpp alone

  void readAvailable();
  void takeMbap();
  void fail(const QString& reason);

  std::unique_ptr<Socket> FSocket;
  NetAddress FAddress;
  QString FError;
  std::vector<uint8_t> FIn;  // Modbus TCP bytes not yet a whole frame
  uint16_t FTransaction = 0;
  bool FLive = false;      // opened and not closed or failed since
  bool FInOpen = false;    // a failure now is open()'s answer, not a callback
  bool FAwaiting = false;  // a Modbus TCP request waits for its answer
  uint32_t FStale = 0;
  int FStaleBytes = 0;
  uint32_t FNoise = 0;
  std::vector<uint8_t> FWrittenWire, FAnswerWire;
};

// Makes tcp://… and rtu+tcp://… names open a TcpPort (PortFactory.h); once
// at start, beside the other kinds of line.
void RegisterNetworkPorts();

}  // namespace kelvara
