// Drive maintenance: the writes of a factory reset with the password check,
// and the registers and codes of motor self-learning.
#include "device/Maintenance.h"

#include <gtest/gtest.h>

#include <memory>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"

using namespace kelvara;

namespace {

class Maintenance : public ::testing::Test {
 protected:
  TDeviceClass& drive(const char* type) {
    drives.push_back(std::make_unique<TDeviceClass>(comm, QStringLiteral("D"), QStringLiteral("01")));
    drives.back()->setsType(QString::fromLatin1(type));
    return *drives.back();
  }
  static TValRec entry(uint16_t a, const char* name = "") {
    TValRec r;
    r.a = a;
    r.nam = QString::fromUtf8(name);
    return r;
  }

  CommLayer comm;
  std::vector<std::unique_ptr<TDeviceClass>> drives;
};

std::string text(const std::vector<RegisterWrite>& writes) {
  std::string s;
  for (const RegisterWrite& w : writes) s += QString::asprintf("%04X=%u ", w.reg, w.value).toStdString();
  return s;
}

const char* const kRefused = "类型或录入密码有误";

}  // namespace

TEST_F(Maintenance, FactoryResetWrites) {
  using K = ResetKind;
  const struct {
    const char* type;
    K kind;
    const char* password;
    const char* writes;  // empty: refused
  } cases[] = {
      // The families: one code in register 117, whatever the password field holds.
      {"MV411X", K::RestoreParameters, "", "0075=8 "},
      {"RW911X", K::ClearRecords, "abc", "0075=9 "},
      {"K8111X", K::RestoreParameters, "12", "0075=8 "},
      {"MV411", K::ClearRecords, "", "0075=9 "},  // a part of a family name belongs to it
      // The others: the password, then the code.
      {"V7111", K::RestoreParameters, "1234", "1F00=1234 1F01=1 "},
      {"V7111", K::ClearRecords, "0", "1F00=0 1F01=2 "},
      {"V7111X", K::RestoreParameters, "0065535", "1F00=65535 1F01=1 "},
      {"K8111DJX", K::ClearRecords, "7", "1F00=7 1F01=2 "},  // the pump drive outside the family
      {"V7111", K::RestoreParameters, "", ""},
      {"V7111", K::RestoreParameters, "12a", ""},
      {"V7111", K::RestoreParameters, " 12", ""},
      {"V7111", K::RestoreParameters, "-1", ""},
      {"V7111", K::RestoreParameters, "1.5", ""},
      {"V7111", K::ClearRecords, "１２", ""},  // full-width digits
      // More than the register holds would reach the drive as another password.
      {"V7111", K::RestoreParameters, "65536", ""},
      {"V7111", K::RestoreParameters, "99999999999999999999", ""},
  };
  for (const auto& c : cases) {
    QString refusal;
    const auto writes = FactoryResetWrites(drive(c.type), c.kind, QString::fromUtf8(c.password), &refusal);
    EXPECT_EQ(text(writes), c.writes) << c.type << " '" << c.password << "'";
    EXPECT_EQ(refusal, *c.writes ? QString() : QString::fromUtf8(kRefused)) << c.type << " '" << c.password << "'";
  }
  EXPECT_TRUE(FactoryResetWrites(drive("V7111"), K::ClearRecords, QStringLiteral("x")).empty());  // no refusal asked
}

TEST_F(Maintenance, FactoryResetOffered) {
  EXPECT_TRUE(FactoryResetOffered(drive("V7111")));
  EXPECT_TRUE(FactoryResetOffered(drive("MV411X")));
  EXPECT_TRUE(FactoryResetOffered(drive("G6111X")));
  EXPECT_FALSE(FactoryResetOffered(drive("YR711X")));
}

TEST_F(Maintenance, LearningRegistersAndCodes) {
  const struct {
    const char* type;
    uint16_t ratedPowerAt;  // 0: no entry named "额定功率"
    const char* name;
    uint16_t base, learning, staticCode, rotatingCode;
  } cases[] = {
      {"V7111", 0, "", 0xF200, 0xF225, 1, 2},
      {"V7111X", 0xF302, "Rated power", 0xF200, 0xF225, 1, 2},  // only the Chinese name counts
      {"G6111X", 0, "", 0xF100, 0xF125, 11, 12},
      {"V7111", 0xF302, "额定功率", 0xF301, 0xF326, 1, 2},
      {"G6111X", 0xF202, "额定功率", 0xF201, 0xF226, 11, 12},
      {"V7111", 0xF302, "变频器额定功率", 0xF200, 0xF225, 1, 2},  // the whole name
      // Registers that leave no room for the motor type before or the
      // learning command after: the default base instead of a wrapped one.
      {"V7111", 0x0000, "额定功率", 0xF200, 0xF225, 1, 2},
      {"V7111", 0xFFF0, "额定功率", 0xF200, 0xF225, 1, 2},
      {"V7111", 0xFFDB, "额定功率", 0xFFDA, 0xFFFF, 1, 2},
  };
  for (const auto& c : cases) {
    TDeviceClass& d = drive(c.type);
    d.vL = {entry(0x0010, "额定"), entry(c.ratedPowerAt, c.name), entry(0xFFFF, "额定功率X")};
    if (!*c.name) d.vL.erase(d.vL.begin() + 1);
    const uint16_t base = LearningBase(d);
    EXPECT_EQ(base, c.base) << c.type << " " << c.name;
    EXPECT_EQ(LearningRegister(base), c.learning) << c.type << " " << c.name;
    EXPECT_EQ(LearningCode(d, LearningMode::Static), c.staticCode) << c.type;
    EXPECT_EQ(LearningCode(d, LearningMode::Rotating), c.rotatingCode) << c.type;
    EXPECT_EQ(LearningCode(d, LearningMode::None), 0) << c.type;
  }
}

TEST_F(Maintenance, NameplateReadIsTheValueListsReadLength) {
  TDeviceClass& d = drive("V7111");
  for (uint16_t a = 0xF200; a < 0xF210; ++a) d.vL.push_back(entry(a));
  d.vL.push_back(entry(0xF220));
  const struct {
    uint16_t base;
    int maxLen;
    uint16_t count;
  } cases[] = {
      {0xF200, 12, 12}, {0xF200, 30, 16}, {0xF20E, 12, 2}, {0xF220, 12, 1},
      {0xF100, 12, 0},  {0xF210, 12, 0},  {0xF200, 0, 0},  {0xF200, -1, 0},
  };
  for (const auto& c : cases) {
    const NameplateRead r = NameplateReadFor(d, c.base, c.maxLen);
    EXPECT_EQ(r.reg, c.base);
    EXPECT_EQ(r.count, c.count) << std::hex << c.base << " " << std::dec << c.maxLen;
  }
  d.vL.erase(d.vL.begin() + 3);  // a gap at 0xF203
  EXPECT_EQ(NameplateReadFor(d, 0xF200, 12).count, 3);
  EXPECT_EQ(NameplateReadFor(drive("V7111"), 0xF200, 12).count, 0);  // nothing loaded: nothing read
}

TEST(NameplateCode, ByRegister) {
  const struct {
    uint16_t reg;
    const char* code;
  } cases[] = {
      {0xF100, ""},      {0xF101, "P1.01"}, {0xF105, "P1.05"}, {0xF106, ""}, {0xF200, ""}, {0xF201, "P2.01"},
      {0xF203, "P2.03"}, {0xF205, "P2.05"}, {0xF206, ""},      {0x0201, ""}, {0xF301, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NameplateCode(c.reg), QString::fromLatin1(c.code)) << std::hex << c.reg;
}
