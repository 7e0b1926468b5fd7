// Small helpers for building and showing frames in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/Crc16.h"

namespace kelvara::test {

// Appends the Crc16 of the bytes so far, low byte first and then high byte. The vector is taken by
// value, so the caller's vector is left as it was.
inline std::vector<uint8_t> withCrc(std::vector<uint8_t> f) {
  const uint16_t crc = Crc16(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

// Writes each byte as two uppercase hex digits, high nibble first, with one space between bytes;
// {0x01, 0xAB} gives "01 AB", and n == 0 gives an empty string.
inline std::string hexOf(const uint8_t* b, std::size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

inline std::string hexOf(const std::vector<uint8_t>& v) {
  return hexOf(v.data(), v.size());
}

}  // namespace kelvara::test
