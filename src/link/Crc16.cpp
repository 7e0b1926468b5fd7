#include "link/Crc16.h"

#include <array>

namespace kelvara {

namespace {

// One table lookup per byte instead of eight shift/xor steps; the table is the
// bitwise algorithm applied to every possible low byte.
constexpr std::array<uint16_t, 256> makeTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i);
    for (int b = 0; b < 8; ++b)
      r = (r & 1u) ? static_cast<uint16_t>((r >> 1) ^ 0xA001u) : static_cast<uint16_t>(r >> 1);
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();

}  // namespace

uint16_t Crc16(const uint8_t* data, std::size_t count) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFFu]);
  return crc;
}

}  // namespace kelvara
