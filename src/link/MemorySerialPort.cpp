/*
 * Stands in for a serial port. Writes are stored in `written` and passed to onWritten. Bytes reach
 * onDataArrived through feed, through held bytes or through a timed delivery. Flags make open and
 * write fail.
 */
#include "link/MemorySerialPort.h"

#include <QTimer>

namespace kelvara {

bool MemorySerialPort::open(const SerialSettings& settings) {
  // Settings are kept even when the open is refused, so settings() shows what was asked.
  FSettings = settings;
  if (failOpen) {
    FError = QStringLiteral("cannot open %1").arg(settings.portName);
    return false;
  }
  FError.clear();
  FOpen = true;
  return true;
}

void MemorySerialPort::close() {
  FOpen = false;
  // Closing drops held bytes, and they are never delivered.
  FHeld.clear();
}

bool MemorySerialPort::write(const uint8_t* data, int count) {
  if (!FOpen || failWrite) {
    FError = QStringLiteral("write failed");
    return false;
  }
  written.emplace_back(data, data + count);
  if (onWritten) onWritten(data, count);
  return true;
}

void MemorySerialPort::feed(const std::vector<uint8_t>& bytes) {
  if (onDataArrived) onDataArrived(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

void MemorySerialPort::hold(const std::vector<uint8_t>& bytes) {
  FHeld.insert(FHeld.end(), bytes.begin(), bytes.end());
}

void MemorySerialPort::deliverHeld() {
  std::vector<uint8_t> bytes;
  // The bytes are swapped out before feeding, so bytes held from inside onDataArrived wait for the
  // next deliverHeld.
  bytes.swap(FHeld);
  if (!bytes.empty()) feed(bytes);
}

int MemorySerialPort::drainInput() {
  const int n = static_cast<int>(FHeld.size());
  FHeld.clear();
  return n;
}

void MemorySerialPort::feedLater(std::vector<uint8_t> bytes, int delayMs) {
  // FGuard is the timer's context, so destroying the port cancels the delivery, and a port closed
  // meanwhile drops it.
  QTimer::singleShot(delayMs, &FGuard, [this, b = std::move(bytes)] {
    if (FOpen) feed(b);
  });
}

void MemorySerialPort::unplug(const QString& reason) {
  // Unplugging a closed port does nothing and reports no failure.
  if (!FOpen) return;
  FOpen = false;
  FError = reason;
  if (onFailure) onFailure(reason);
}

}  // namespace kelvara
