// A Modbus RTU slave: a station with a register map that answers functions
// 0x03, 0x06 and 0x10 and gives exception answers where a real drive does.
// Drives build on it through the hooks below. Plain C++ without Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kelvara::sim {

enum class ModbusException : uint8_t {
  IllegalFunction = 1,
  IllegalDataAddress = 2,
  IllegalDataValue = 3,
};

// Appends the CRC, low byte first.
void appendCrc(std::vector<uint8_t>& frame);

struct SlaveRegister {
  uint16_t value = 0;
  bool writable = true;
  uint16_t min = 0;
  uint16_t max = 0xFFFF;
  bool isSigned = false;   // limits compare as signed 16-bit values
  bool readable = true;    // write-only registers read as 0
  bool stopWrite = false;  // writable only while the drive is stopped
};

class ModbusSlave {
 public:
  explicit ModbusSlave(uint8_t station) : FStation(station) {}
  virtual ~ModbusSlave() = default;

  uint8_t station() const { return FStation; }

  void define(uint16_t reg, SlaveRegister r) { FRegs[reg] = r; }
  void set(uint16_t reg, uint16_t value) { FRegs[reg].value = value; }
  bool has(uint16_t reg) const { return FRegs.count(reg) != 0; }
  uint16_t value(uint16_t reg) const;
  const SlaveRegister* reg(uint16_t r) const;

  // Most registers one read may ask for.
  int maxReadCount = 30;

  // Answers one request frame (CRC included). Returns the answer frame, or
  // nothing for frames that get no answer: other stations, bad CRC,
  // broadcasts (station 0, whose writes are still applied).
  std::vector<uint8_t> handle(const uint8_t* frame, std::size_t count);

 protected:
  // Brings computed registers up to date before a request is served.
  virtual void refresh() {}
  // Why a write must be refused, or nothing. The default checks that the
  // register exists, is writable now and the value is within its limits.
  virtual std::optional<ModbusException> checkWrite(uint16_t reg, uint16_t value) const;
  // Called after the master wrote a register.
  virtual void written(uint16_t /*reg*/, uint16_t /*value*/) {}
  // Stop-write registers refuse writes while this is true.
  virtual bool isRunning() const { return false; }

  std::map<uint16_t, SlaveRegister>& registers() { return FRegs; }

 private:
  std::vector<uint8_t> exception(uint8_t function, ModbusException code) const;
  std::vector<uint8_t> read(const uint8_t* f);
  std::vector<uint8_t> writeSingle(const uint8_t* f, bool answer);
  std::vector<uint8_t> writeMultiple(const uint8_t* f, std::size_t count, bool answer);

  uint8_t FStation;
  std::map<uint16_t, SlaveRegister> FRegs;
};

// Cuts a byte stream from the master into request frames by their length
// (8 bytes for 0x03 and 0x06, 9 + byte count for 0x10). Bytes that cannot
// start a known request are passed on when the line falls silent.
class RequestFramer {
 public:
  using FrameHandler = std::function<void(const uint8_t* frame, std::size_t count)>;
  // Adds received bytes; every complete request is passed to `onFrame`.
  void feed(const uint8_t* data, std::size_t count, const FrameHandler& onFrame);
  // The line was silent for 3.5 characters: what is assembled is passed on
  // as one frame (if it could be one) and the framer starts afresh.
  void silence(const FrameHandler& onFrame);
  bool empty() const { return FBuf.empty(); }

 private:
  std::vector<uint8_t> FBuf;
};

}  // namespace kelvara::sim
