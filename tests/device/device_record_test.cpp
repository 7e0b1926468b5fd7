// The settings record by field: every named field reads and writes its own
// bytes of the 60 the device list file keeps (words little-endian), and
// nothing else, so a file written before the names existed reads the same.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/HexText.h"

using namespace kelvara;

namespace {

// A record as hex text with `value` at `offset`, `width` bytes, low byte first.
QString recordWith(int offset, int width, uint32_t value, uint8_t viewByte = 0) {
  // Every byte starts at zero so only the view byte and the placed value can be nonzero; the field
  // tests compare against this.
  std::array<uint8_t, TDeviceClass::kRecordSize> bytes{};
  bytes[1] = viewByte;
  // Writes `width` bytes low byte first: offset 28, width 2, value 0xBE2F gives byte 28 = 0x2F and
  // byte 29 = 0xBE. A width of 0 writes nothing and leaves only the view byte.
  for (int k = 0; k < width; ++k) bytes[static_cast<size_t>(offset + k)] = static_cast<uint8_t>(value >> (8 * k));
  return BytesToHex(bytes.data(), TDeviceClass::kRecordSize);
}

// A field is reached either through its get/set pair or, when `box` is set, through one member of
// the animation box, whose get/set stay null.
struct Field {
  const char* name;
  int offset;
  int width;
  uint32_t (*get)(const TDeviceClass&) = nullptr;
  void (*set)(TDeviceClass&, uint32_t) = nullptr;
  uint16_t AnimationBox::*box = nullptr;  // instead: this part of the animation box
};

// Box fields go through the getter for the whole box; all other fields call their own getter.
uint32_t get(const Field& f, const TDeviceClass& d) {
  return f.box ? d.animationBox().*f.box : f.get(d);
}

void set(const Field& f, TDeviceClass& d, uint32_t v) {
  // Box fields have no setter of their own, so the whole box is read, one member is changed, and
  // the box is written back; the other three members keep their values.
  if (!f.box) return f.set(d, v);
  AnimationBox b = d.animationBox();
  b.*f.box = static_cast<uint16_t>(v);
  d.setAnimationBox(b);
}

// Each panel setter passes the other coordinate's current value, so changing left leaves top alone
// and the reverse.
const Field kFields[] = {
    {"station", 0, 1, [](const TDeviceClass& d) -> uint32_t { return d.DevID(); },
     [](TDeviceClass& d, uint32_t v) { d.setDevID(static_cast<uint8_t>(v)); }},
    {"animation number", 3, 1, [](const TDeviceClass& d) -> uint32_t { return d.animationNumber(); },
     [](TDeviceClass& d, uint32_t v) { d.setAnimationNumber(static_cast<uint8_t>(v)); }},
    {"flags", 4, 1, [](const TDeviceClass& d) -> uint32_t { return d.deviceFlags(); },
     [](TDeviceClass& d, uint32_t v) { d.setDeviceFlags(static_cast<uint8_t>(v)); }},
    {"type index", 5, 1, [](const TDeviceClass& d) -> uint32_t { return d.typeIndex(); },
     [](TDeviceClass& d, uint32_t v) { d.setTypeIndex(static_cast<uint8_t>(v)); }},
    {"maximum frequency", 28, 2, [](const TDeviceClass& d) -> uint32_t { return d.maxFrequency(); },
     [](TDeviceClass& d, uint32_t v) { d.setMaxFrequency(static_cast<uint16_t>(v)); }},
    {"animation top", 40, 2, nullptr, nullptr, &AnimationBox::top},
    {"animation left", 42, 2, nullptr, nullptr, &AnimationBox::left},
    {"animation height", 44, 2, nullptr, nullptr, &AnimationBox::height},
    {"animation width", 46, 2, nullptr, nullptr, &AnimationBox::width},
    {"panel left", 48, 2, [](const TDeviceClass& d) -> uint32_t { return d.panelLeft(); },
     [](TDeviceClass& d, uint32_t v) { d.setPanelPlace(static_cast<uint16_t>(v), d.panelTop()); }},
    {"panel top", 50, 2, [](const TDeviceClass& d) -> uint32_t { return d.panelTop(); },
     [](TDeviceClass& d, uint32_t v) { d.setPanelPlace(d.panelLeft(), static_cast<uint16_t>(v)); }},
};

}  // namespace

TEST(DeviceRecordFields, EachFieldOwnsItsBytes) {
  CommLayer comm;
  for (const Field& f : kFields) {
    // Both bytes of 0xBE2F are nonzero and differ, so a swapped byte order or a missed byte shows
    // up.
    const uint32_t value = f.width == 1 ? 0xA5 : 0xBE2F;
    // Read: the value placed at the offset by hand is what the field gives.
    const TDeviceClass read(comm, QStringLiteral("R"), recordWith(f.offset, f.width, value));
    // The read record is built with `viewByte` 0, so bits in byte 1 cannot affect these reads.
    EXPECT_EQ(get(f, read), value) << f.name;

    // Write: exactly the field's bytes change, low byte first. The panel
    // place bit is set beforehand, as placing a panel sets it.
    TDeviceClass d(comm, QStringLiteral("W"), recordWith(0, 0, 0, kPanelPlacedBit));
    const auto before = d.data();
    set(f, d, value);
    EXPECT_EQ(get(f, d), value) << f.name;
    for (int h = 0; h < TDeviceClass::kRecordSize; ++h) {
      const bool inField = h >= f.offset && h < f.offset + f.width;
      // For panel left (offset 48, width 2), byte 48 must be 0x2F, byte 49 must be 0xBE, and every
      // other byte, including the view byte, must match `before`.
      const uint8_t expected = inField ? static_cast<uint8_t>(value >> (8 * (h - f.offset))) : before[size_t(h)];
      EXPECT_EQ(d.GetToByte(h), expected) << f.name << " byte " << h;
    }
  }
}

TEST(DeviceRecordFields, BitsOfTheViewAndFlagsBytes) {
  struct Bit {
    const char* name;
    int offset;
    uint8_t bit;
    bool (TDeviceClass::*get)() const;
  };
  const Bit bits[] = {
      {"tree expanded", 1, 0x01, &TDeviceClass::treeExpanded},
      {"panel open", 1, 0x02, &TDeviceClass::panelOpen},
      {"panel placed", 1, 0x04, &TDeviceClass::panelPlaced},
      {"enabled", 4, 0x01, &TDeviceClass::enabled},
      {"reverse button", 4, 0x02, &TDeviceClass::showsReverseButton},
      {"reverse jog", 4, 0x04, &TDeviceClass::showsReverseJog},
      {"forward jog", 4, 0x08, &TDeviceClass::showsForwardJog},
      {"free stop", 4, 0x10, &TDeviceClass::showsFreeStop},
      {"frequency row", 4, 0x80, &TDeviceClass::showsFrequencyRow},
  };
  CommLayer comm;
  for (const Bit& b : bits) {
    // Each bit alone answers its own question and no other.
    const TDeviceClass d(comm, QStringLiteral("D"), recordWith(b.offset, 1, b.bit));
    // Comparing addresses makes exactly one getter, the entry's own, expected true for each
    // single-bit record.
    for (const Bit& other : bits) EXPECT_EQ((d.*other.get)(), &other == &b) << b.name << " read as " << other.name;
  }
  // The unused bits 5 and 6 of the flags byte answer nothing.
  const TDeviceClass unused(comm, QStringLiteral("U"), recordWith(4, 1, 0x60));
  for (const Bit& other : bits) EXPECT_FALSE((unused.*other.get)()) << other.name;
}

TEST(DeviceRecordFields, ViewBitsTellWhetherTheRecordChanged) {
  struct Case {
    const char* name;
    bool (TDeviceClass::*set)(bool);
    uint8_t bit;
  };
  const Case cases[] = {{"tree expanded", &TDeviceClass::setTreeExpanded, 0x01},
                        {"panel open", &TDeviceClass::setPanelOpen, 0x02}};
  CommLayer comm;
  for (const Case& c : cases) {
    // 0x07 sets all three view bits, so the first `set(true)` finds its bit already set.
    TDeviceClass d(comm, QStringLiteral("D"), recordWith(0, 0, 0, 0x07));
    EXPECT_FALSE((d.*c.set)(true)) << c.name;  // already set: nothing to save
    EXPECT_TRUE((d.*c.set)(false)) << c.name;
    // For panel open this is 0x07 & ~0x02 = 0x05; tree expanded and panel placed stay set.
    EXPECT_EQ(d.GetToByte(1), 0x07 & ~c.bit) << c.name;  // the other bits stay
    EXPECT_FALSE((d.*c.set)(false)) << c.name;
    EXPECT_TRUE((d.*c.set)(true)) << c.name;
    EXPECT_EQ(d.GetToByte(1), 0x07) << c.name;
  }
}

TEST(DeviceRecordFields, RoundTripThroughTheDeviceListFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("dJSON.dll"));
  CommLayer comm;
  {
    TDevList list(comm, file);
    auto d = std::make_unique<TDeviceClass>(comm, QStringLiteral("Pump"), QString());
    d->setDevID(7);
    d->setTreeExpanded(true);
    d->setPanelOpen(true);
    // Placing the panel also sets the panel-placed bit, so byte 1 becomes 0x01 | 0x02 | 0x04 =
    // 0x07.
    d->setPanelPlace(530, 310);
    d->setAnimationNumber(3);
    // 0x01 | 0x08 | 0x10 | 0x80 | 0x04 = 0x9D, the value checked in byte 4 below.
    d->setDeviceFlags(kEnabledFlag | kForwardJogFlag | kFreeStopFlag | kFrequencyRowFlag | kReverseJogFlag);
    d->setTypeIndex(2);
    d->setMaxFrequency(6000);
    d->setAnimationBox({300, 460, 105, 1000});
    list.AddDevice(std::move(d));
    list.setSaveData(true);
    QString error;
    ASSERT_TRUE(list.saveDeviceFile(&error)) << error.toStdString();
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The bytes as the file has always kept them.
  const QByteArray data =
      "07070003"
      "9D02" +
      QByteArray(44, '0') + "7017" + QByteArray(20, '0') + "CC012C016900E80312023601" + QByteArray(16, '0');
  // 8 + 4 + 44 + 4 + 20 + 24 + 16 = 120 hex digits, which is 60 bytes. Examples: 6000 = 0x1770
  // gives "7017" at bytes 28–29, and 530 = 0x0212 with 310 = 0x0136 gives "12023601" at bytes
  // 48–51.
  ASSERT_EQ(data.size(), 120);
  // The file's text must contain this exact uppercase hex as the `Data` value.
  EXPECT_TRUE(f.readAll().contains("\"Data\":\"" + data + "\"")) << data.toStdString();

  // A fresh list reads the same file back, so each getter is checked against bytes decoded from
  // the file rather than against the object that wrote them.
  TDevList back(comm, file);
  ASSERT_EQ(back.DeviceCount(), 1);
  const TDeviceClass& d = *back.Device(0);
  EXPECT_EQ(d.DevID(), 7);
  EXPECT_TRUE(d.treeExpanded());
  EXPECT_TRUE(d.panelOpen());
  // Never set directly here; it comes back only because setPanelPlace set it before saving.
  EXPECT_TRUE(d.panelPlaced());
  EXPECT_EQ(d.panelLeft(), 530);
  EXPECT_EQ(d.panelTop(), 310);
  EXPECT_EQ(d.animationNumber(), 3);
  EXPECT_EQ(d.deviceFlags(), 0x9D);
  EXPECT_EQ(d.typeIndex(), 2);
  EXPECT_EQ(d.maxFrequency(), 6000);
  // The box must compare equal as a whole, so every one of its four members has to come back from
  // bytes 40–47.
  EXPECT_EQ(d.animationBox(), (AnimationBox{300, 460, 105, 1000}));
}
