// A real serial port or pseudo-terminal (/dev/ttyUSB0, /dev/pts/3, COM3) on
// QSerialPort. Reads and writes are asynchronous; received bytes are handed
// on from the event loop of the thread that created the port.
#pragma once

#include <QSerialPort>
#include <QStringList>
#include <optional>

#include "link/FrameWords.h"
#include "link/SerialPort.h"

namespace kelvara {

class SerialPortQt : public SerialPort {
 public:
  SerialPortQt();
  ~SerialPortQt() override;

  bool open(const SerialSettings& settings) override;
  void close() override;
  bool isOpen() const override;
  bool write(const uint8_t* data, int count) override;
  bool writePending() const override;
  QString errorString() const override { return FError; }
  // A port locked by another process names it ("the port is in use by
  // Kelvara"), with Qt's text beside.
  QString errorWords(bool english) const override;
  int drainInput() override;
  bool carriesLineTime() const override { return FLineTime; }

  // Who holds the lock Qt takes on the port (its lock file, as QLockFile
  // writes it), when that process still runs; Unix only.
  static std::optional<PortHolder> lockHolder(const QString& portName);

  // "path<TAB>description" of every serial port the system lists.
  static QStringList availablePorts();

 private:
  void readAvailable();
  void handleError(QSerialPort::SerialPortError error);

  QSerialPort FPort;
  bool FLineTime = false;  // a real serial line, not a pseudo-terminal
  QString FError;
  std::optional<PortHolder> FHolder;  // who held the port when it would not open
};

}  // namespace kelvara
