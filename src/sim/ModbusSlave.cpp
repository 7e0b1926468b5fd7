/*
 * Answers Modbus RTU requests from a map of registers. handle checks the frame's size, station and
 * CRC, calls refresh, then dispatches on the function code to read, writeSingle or writeMultiple.
 * Each of these builds its answer and closes it with appendCrc, or returns an exception frame.
 * Writes go through the virtual checkWrite, then update the map, then call written. RequestFramer
 * cuts the incoming byte stream into requests by the known lengths of 0x03, 0x06 and 0x10, and
 * leaves any other function to silence.
 */
#include "sim/ModbusSlave.h"

#include "link/Crc16.h"

namespace kelvara::sim {

// The CRC covers every byte already in the frame; a CRC of 0x1234 appends 0x34, then 0x12.
void appendCrc(std::vector<uint8_t>& frame) {
  const uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
}

// An undefined register gives 0 here, whereas read() refuses it with IllegalDataAddress.
uint16_t ModbusSlave::value(uint16_t reg) const {
  const auto it = FRegs.find(reg);
  return it == FRegs.end() ? 0 : it->second.value;
}

const SlaveRegister* ModbusSlave::reg(uint16_t r) const {
  const auto it = FRegs.find(r);
  return it == FRegs.end() ? nullptr : &it->second;
}

std::vector<uint8_t> ModbusSlave::exception(uint8_t function, ModbusException code) const {
  // Five bytes in all: a read refused with IllegalDataAddress gives station, 0x83, 0x02, then the
  // CRC.
  std::vector<uint8_t> f{FStation, static_cast<uint8_t>(function | 0x80), static_cast<uint8_t>(code)};
  appendCrc(f);
  return f;
}

std::optional<ModbusException> ModbusSlave::checkWrite(uint16_t r, uint16_t v) const {
  const SlaveRegister* x = reg(r);
  // The checks run in order: a missing or read-only register is an address fault, a stop-write
  // register while running is a value fault, and then the limits apply.
  if (!x || !x->writable) return ModbusException::IllegalDataAddress;
  if (x->stopWrite && isRunning()) return ModbusException::IllegalDataValue;
  // With min 0xFF9C (-100) and max 100, the value 0xFFF6 (-10) passes the signed test but would
  // fail the unsigned one.
  const bool inRange = x->isSigned ? (static_cast<int16_t>(v) >= static_cast<int16_t>(x->min) &&
                                      static_cast<int16_t>(v) <= static_cast<int16_t>(x->max))
                                   : (v >= x->min && v <= x->max);
  if (!inRange) return ModbusException::IllegalDataValue;
  return std::nullopt;
}

std::vector<uint8_t> ModbusSlave::handle(const uint8_t* frame, std::size_t count) {
  // Four bytes is the least a frame can have: station, function and two CRC bytes.
  if (count < 4) return {};
  const uint8_t station = frame[0];
  if (station != FStation && station != 0) return {};
  const uint16_t crc = Crc16(frame, count - 2);
  // The CRC covers everything but its own two bytes and is compared low byte first.
  if (frame[count - 2] != (crc & 0xFF) || frame[count - 1] != (crc >> 8)) return {};
  const bool answer = station != 0;
  // Computed registers are refreshed before dispatch, so reads see current values.
  refresh();
  switch (frame[1]) {
    // A read is 8 bytes: station, function, start, count and CRC. A broadcast read gets no answer.
    case 0x03: return answer && count == 8 ? read(frame) : std::vector<uint8_t>{};
    // A broadcast single write is still applied; `answer` only suppresses the reply.
    case 0x06: return count == 8 ? writeSingle(frame, answer) : std::vector<uint8_t>{};
    case 0x10: return writeMultiple(frame, count, answer);
    default: return answer ? exception(frame[1], ModbusException::IllegalFunction) : std::vector<uint8_t>{};
  }
}

std::vector<uint8_t> ModbusSlave::read(const uint8_t* f) {
  const uint16_t start = static_cast<uint16_t>(f[2] << 8 | f[3]);
  const uint16_t n = static_cast<uint16_t>(f[4] << 8 | f[5]);
  if (n == 0 || n > maxReadCount) return exception(0x03, ModbusException::IllegalDataValue);
  // The loop index is 32-bit so a range past the top ends there: start 0xFFFE with count 3 reaches
  // 0x10000 and is refused.
  for (uint32_t r = start; r < static_cast<uint32_t>(start) + n; ++r)
    if (r > 0xFFFF || !has(static_cast<uint16_t>(r))) return exception(0x03, ModbusException::IllegalDataAddress);
  std::vector<uint8_t> out{FStation, 0x03, static_cast<uint8_t>(2 * n)};
  for (uint16_t k = 0; k < n; ++k) {
    const SlaveRegister& x = FRegs.at(static_cast<uint16_t>(start + k));
    const uint16_t v = x.readable ? x.value : 0;
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  appendCrc(out);
  return out;
}

std::vector<uint8_t> ModbusSlave::writeSingle(const uint8_t* f, bool answer) {
  const uint16_t r = static_cast<uint16_t>(f[2] << 8 | f[3]);
  const uint16_t v = static_cast<uint16_t>(f[4] << 8 | f[5]);
  if (const auto refused = checkWrite(r, v)) return answer ? exception(0x06, *refused) : std::vector<uint8_t>{};
  // The map is updated before the hook runs, so written sees the new value in place.
  FRegs[r].value = v;
  written(r, v);
  if (!answer) return {};
  // The answer to a single write is the request itself, CRC included.
  return std::vector<uint8_t>(f, f + 8);  // the echo
}

std::vector<uint8_t> ModbusSlave::writeMultiple(const uint8_t* f, std::size_t count, bool answer) {
  // Nine bytes is the least: a 7-byte header and the CRC.
  if (count < 9) return {};
  const uint16_t start = static_cast<uint16_t>(f[2] << 8 | f[3]);
  const uint16_t n = static_cast<uint16_t>(f[4] << 8 | f[5]);
  // For n = 2 the byte count must be 4 and the frame 13 bytes long.
  if (n == 0 || f[6] != 2 * n || count != 9u + f[6])
    return answer ? exception(0x10, ModbusException::IllegalDataValue) : std::vector<uint8_t>{};
  const auto word = [&](uint16_t k) { return static_cast<uint16_t>(f[7 + 2 * k] << 8 | f[8 + 2 * k]); };
  // All or nothing: every register is checked before any is written.
  for (uint16_t k = 0; k < n; ++k) {
    const uint32_t r = static_cast<uint32_t>(start) + k;
    if (r > 0xFFFF) return answer ? exception(0x10, ModbusException::IllegalDataAddress) : std::vector<uint8_t>{};
    if (const auto refused = checkWrite(static_cast<uint16_t>(r), word(k)))
      return answer ? exception(0x10, *refused) : std::vector<uint8_t>{};
  }
  // Second pass: nothing was refused, so every register is now stored.
  for (uint16_t k = 0; k < n; ++k) {
    const uint16_t r = static_cast<uint16_t>(start + k);
    FRegs[r].value = word(k);
    written(r, word(k));
  }
  if (!answer) return {};
  // The answer is the first six request bytes (station, function, start, count) with a new CRC.
  std::vector<uint8_t> out(f, f + 6);
  appendCrc(out);
  return out;
}

void RequestFramer::silence(const FrameHandler& onFrame) {
  // A request of unknown length ends where the line falls quiet; the slave
  // then judges it (and answers an unknown function with an exception).
  if (FBuf.size() >= 4) onFrame(FBuf.data(), FBuf.size());
  FBuf.clear();
}

void RequestFramer::feed(const uint8_t* data, std::size_t count, const FrameHandler& onFrame) {
  FBuf.insert(FBuf.end(), data, data + count);
  for (;;) {
    if (FBuf.size() < 2) return;
    std::size_t need = 0;
    switch (FBuf[1]) {
      case 0x03:
      case 0x06: need = 8; break;
      case 0x10:
        // The length of a 0x10 request is known only once its byte count at index 6 has arrived.
        if (FBuf.size() < 7) return;
        need = 9u + FBuf[6];
        break;
      default:
        // Unknown length: answer what is here once the line is quiet.
        return;
    }
    if (FBuf.size() < need) return;
    onFrame(FBuf.data(), need);
    // The loop continues, so several requests that arrive in one read are each passed on.
    FBuf.erase(FBuf.begin(), FBuf.begin() + static_cast<std::ptrdiff_t>(need));
  }
}

}  // namespace kelvara::sim
