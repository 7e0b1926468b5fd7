// The one serial line the link talks over, behind a small interface so that a
// real port, a pseudo-terminal or an in-memory line can carry the traffic.
// A port is made from its name by CreateSerialPort (PortFactory.h); a new
// kind of line is a new SerialPort registered there, with the framing its
// bytes travel in (makeFraming).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/Framing.h"

namespace kelvara {

enum class Parity { None, Odd, Even };
enum class StopBits { One, OneAndHalf, Two };

struct SerialSettings {
  QString portName = QStringLiteral("COM2");
  int baudRate = 9600;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  int readIntervalMs = 20;  // line silence after which received bytes are handed on
};

// Texts the settings file and the serial monitor use for parity and stop bits.
QString ParityText(Parity p);
Parity ParityFromText(const QString& text);  // "NO check", "Odd parity", else even
QString StopBitsText(StopBits s);
StopBits StopBitsFromText(const QString& text);  // "1", "2", else 1.5

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // 8 data bits, no flow control, exclusive access.
  virtual bool open(const SerialSettings& settings) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // True when the write was started; the bytes may still be on their way.
  virtual bool write(const uint8_t* data, int count) = 0;
  // True while bytes of an earlier write have not left yet.
  virtual bool writePending() const = 0;
  // Why the last open or write failed.
  virtual QString errorString() const = 0;
  // The same in the user's language, the original text beside it.
  virtual QString errorWords(bool english) const;
  // Drops every byte that has reached the port but was not handed on yet
  // (in the system's buffers, or waiting for its turn in the event loop);
  // returns how many. The link calls it as a request leaves: what arrived
  // before cannot be that request's answer.
  virtual int drainInput() = 0;
  // Whether bytes take the line's own time here, as on a real serial line
  // (at the settings given to open): an answer can then not be whole
  // sooner than its request and itself take on the line. A
  // pseudo-terminal, a socket or a test's port delivers at once.
  virtual bool carriesLineTime() const { return false; }
  // How requests and answers are framed on this line: RTU unless the port
  // says otherwise (Modbus TCP and UDP frame with MBAP headers). A port
  // carries bytes; the link frames them.
  virtual std::unique_ptr<Framing> makeFraming() const { return std::make_unique<RtuFraming>(); }

  // Bytes a port drops rather than hand on, as they came: a datagram that
  // is no whole frame, say. The link drops what its framing cannot take the
  // same way (TDevList: TraceKind::Dropped).
  enum class Dropped { LateAnswer, NoFrame, ShortFrame };

  // Received bytes, delivered on the thread that owns the port.
  std::function<void(const uint8_t* data, uint16_t count)> onDataArrived;
  std::function<void(Dropped kind, const uint8_t* data, int count)> onDropped;
  // The port failed while open (adapter pulled out) and has closed itself.
  std::function<void(const QString& reason)> onFailure;
};

}  // namespace kelvara
