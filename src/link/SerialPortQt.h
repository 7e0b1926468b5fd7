// A real serial port or pseudo-terminal (/dev/ttyUSB0, /dev/pts/3, COM3) on
// QSerialPort. Reads and writes are asynchronous; received bytes are handed
// on from the event loop of the thread that created the port.
#pragma once

#include <QSerialPort>
#include <QStringList>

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
  int drainInput() override;

  // "path<TAB>description" of every serial port the system lists.
  static QStringList availablePorts();

 private:
  void readAvailable();
  void handleError(QSerialPort::SerialPortError error);

  QSerialPort FPort;
  QString FError;
};

}  // namespace kelvara
