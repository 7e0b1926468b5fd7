// CRC-16/MODBUS: init 0xFFFF, reflected polynomial 0xA001. Sent low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvara {

uint16_t Crc16(const uint8_t* data, std::size_t count);

}  // namespace kelvara
