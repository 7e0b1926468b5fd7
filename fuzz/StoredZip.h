// A zip archive of stored (uncompressed) entries, made in memory: lets a
// harness hand a reader XML parts whose checksums are right, so that the
// fuzzer's changes reach the XML instead of failing the zip's checks.
#pragma once

#include <QByteArray>
#include <QtEndian>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::fuzz {

inline uint32_t Crc32(const QByteArray& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (const char b : bytes) c = table[(c ^ static_cast<uint8_t>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// `entries`: name and content, in archive order.
inline QByteArray StoredZip(const std::vector<std::pair<std::string, QByteArray>>& entries) {
  QByteArray out, central;
  const auto u16 = [](QByteArray& b, uint16_t v) {
    char x[2];
    qToLittleEndian<quint16>(v, x);
    b.append(x, 2);
  };
  const auto u32 = [](QByteArray& b, uint32_t v) {
    char x[4];
    qToLittleEndian<quint32>(v, x);
    b.append(x, 4);
  };
  for (const auto& [name, content] : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(content);
    const auto size = static_cast<uint32_t>(content.size());
    const auto nameLength = static_cast<uint16_t>(name.size());
    u32(out, 0x04034b50);
    u16(out, 20);  // version needed
    u16(out, 0);   // flags
    u16(out, 0);   // stored
    u32(out, 0);   // time and date
    u32(out, crc);
    u32(out, size);
    u32(out, size);
    u16(out, nameLength);
    u16(out, 0);
    out.append(name.data(), nameLength);
    out.append(content);

    u32(central, 0x02014b50);
    u16(central, 20);  // made by
    u16(central, 20);  // version needed
    u16(central, 0);
    u16(central, 0);
    u32(central, 0);
    u32(central, crc);
    u32(central, size);
    u32(central, size);
    u16(central, nameLength);
    u16(central, 0);  // extra
    u16(central, 0);  // comment
    u16(central, 0);  // disk
    u16(central, 0);  // internal attributes
    u32(central, 0);  // external attributes
    u32(central, offset);
    central.append(name.data(), nameLength);
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out.append(central);
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint16_t>(entries.size()));
  u16(out, static_cast<uint16_t>(entries.size()));
  u32(out, static_cast<uint32_t>(central.size()));
  u32(out, centralOffset);
  u16(out, 0);
  return out;
}

}  // namespace kelvara::fuzz
