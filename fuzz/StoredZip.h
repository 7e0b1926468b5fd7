// Zip archives made in memory, of stored (uncompressed) entries: lets a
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

// One entry as the archive holds it: its bytes, the method (0 stored, 8
// deflated) and what the headers declare (the checksum and the size once
// unpacked), so that a test can make entries that lie.
struct ZipPart {
  std::string name;
  QByteArray data;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t size = 0;
};

inline ZipPart StoredPart(const std::string& name, const QByteArray& content) {
  return {name, content, 0, Crc32(content), static_cast<uint32_t>(content.size())};
}

// A zip archive of `parts`, in archive order.
inline QByteArray ZipOf(const std::vector<ZipPart>& parts) {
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
  for (const ZipPart& e : parts) {
    const auto offset = static_cast<uint32_t>(out.size());
    const auto nameLength = static_cast<uint16_t>(e.name.size());
    // The local header, then the same fields in the central directory.
    for (QByteArray* b : {&out, &central}) {
      const bool local = b == &out;
      u32(*b, local ? 0x04034b50 : 0x02014b50);
      if (!local) u16(*b, 20);  // made by
      u16(*b, 20);              // version needed
      u16(*b, 0);               // flags
      u16(*b, e.method);
      u32(*b, 0);  // time and date
      u32(*b, e.crc);
      u32(*b, static_cast<uint32_t>(e.data.size()));
      u32(*b, e.size);
      u16(*b, nameLength);
      u16(*b, 0);  // extra
      if (!local) {
        u16(*b, 0);  // comment
        u16(*b, 0);  // disk
        u16(*b, 0);  // internal attributes
        u32(*b, 0);  // external attributes
        u32(*b, offset);
      }
      b->append(e.name.data(), nameLength);
    }
    out.append(e.data);
  }
  const auto centralOffset = static_cast<uint32_t>(out.size());
  out.append(central);
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint16_t>(parts.size()));
  u16(out, static_cast<uint16_t>(parts.size()));
  u32(out, static_cast<uint32_t>(central.size()));
  u32(out, centralOffset);
  u16(out, 0);
  return out;
}

// `entries`: name and content, in archive order, all stored.
inline QByteArray StoredZip(const std::vector<std::pair<std::string, QByteArray>>& entries) {
  std::vector<ZipPart> parts;
  for (const auto& [name, content] : entries) parts.push_back(StoredPart(name, content));
  return ZipOf(parts);
}

}  // namespace kelvara::fuzz
