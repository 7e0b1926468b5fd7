// An in-memory serial line: what the link writes is recorded (and offered to
// a peer), and bytes are fed in by hand. Can refuse to open, refuse or stall
// writes, be unplugged, and hold bytes that reached it without handing them
// on yet (as a busy program leaves them in the system's buffer).
#pragma once

#include <QObject>
#include <vector>

#include "link/SerialPort.h"

namespace kelvara {

class MemorySerialPort : public SerialPort {
 public:
  bool open(const SerialSettings& settings) override;
  void close() override;
  bool isOpen() const override { return FOpen; }
  bool write(const uint8_t* data, int count) override;
  bool writePending() const override { return stallWrites; }
  QString errorString() const override { return FError; }
  int drainInput() override;
  bool carriesLineTime() const override { return lineTime; }

  // Hands bytes to the link as one delivery.
  void feed(const std::vector<uint8_t>& bytes);
  // Bytes that reached the port but wait to be handed on (by deliverHeld(),
  // or dropped by drainInput()).
  void hold(const std::vector<uint8_t>& bytes);
  void deliverHeld();
  int heldCount() const { return static_cast<int>(FHeld.size()); }
  // The same from the event loop after `delayMs`, as a real line would; a
  // peer answering from onWritten must use this, not feed().
  void feedLater(std::vector<uint8_t> bytes, int delayMs = 0);
  // The line dies while open: closes and reports the failure.
  void unplug(const QString& reason = QStringLiteral("device removed"));

  const SerialSettings& settings() const { return FSettings; }

  bool failOpen = false;
  bool failWrite = false;
  bool stallWrites = false;                   // writes start but never complete
  bool lineTime = false;                      // the test delivers bytes no sooner than a real line would
  std::vector<std::vector<uint8_t>> written;  // every write, in order
  // Called after each accepted write; an in-process peer answers from here.
  std::function<void(const uint8_t* data, int count)> onWritten;

 private:
  bool FOpen = false;
  QObject FGuard;  // cancels pending deliveries when the port goes away
  SerialSettings FSettings;
  QString FError;
  std::vector<uint8_t> FHeld;
};

}  // namespace kelvara
