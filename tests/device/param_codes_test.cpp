// Parameter codes: register -> code text (GetFunNo) and group code -> first
// register (GetKeyIndex), per model family, and the shared code prefix that
// browsing a P or F group changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"

using namespace kelvara;

namespace {

// Models numbered with three digits (P102). "MV411" is no model of its own but
// occurs inside the list, so it counts as one of them.
const std::vector<const char*> kThreeDigitModels = {"MV411X", "K5111X", "MV411WX", "K8111X", "RW911X", "MV411"};
// Models with grouped codes (P0.02, C1.05, D0.00). YR311X browses its keypad
// groups like the three-digit models but is numbered with grouped codes.
const std::vector<const char*> kGroupedModels = {"V7111", "K8111DJX", "MV711X", "YR711X", "YR311X"};
// Models whose keypad groups are 0..8, a hundred registers each.
const std::vector<const char*> kHundredGroupModels = {"MV411X", "K5111X", "MV411WX", "K8111X",
                                                      "RW911X", "YR311X", "MV411"};
// Models with P/F, C, D, B and L groups.
const std::vector<const char*> kLetterGroupModels = {"V7111", "K8111DJX", "MV711X"};

class ParamCodes : public ::testing::Test {
 protected:
  // A drive of `model` on the link state shared by every drive of the test.
  TDeviceClass& drive(const char* model) {
    drives.push_back(std::make_unique<TDeviceClass>(comm, QStringLiteral("Pump"), QStringLiteral("01")));
    drives.back()->setsType(QString::fromLatin1(model));
    return *drives.back();
  }
  static std::string funNo(const TDeviceClass& d, uint16_t reg) { return d.GetFunNo(reg).toStdString(); }
  std::string prefix() const { return comm.FunPrefix.toStdString(); }

  CommLayer comm;
  std::vector<std::unique_ptr<TDeviceClass>> drives;
};

struct CodeCase {
  uint16_t reg;
  const char* code;  // with the default prefix P; empty: the register has none
};

TEST_F(ParamCodes, ThreeDigitCodesUpToRegister899) {
  const CodeCase cases[] = {
      {0, "P000"},
      {5, "P005"},
      {99, "P099"},
      {100, "P100"},
      {102, "P102"},
      {199, "P199"},
      {200, "P200"},
      {850, "P850"},
      {899, "P899"},
      // No code from 900 on, and none of the grouped registers either.
      {900, ""},
      {950, ""},
      {0x1F00, ""},
      {0x7000, ""},
      {0xA105, ""},
      {0xF002, ""},
      {0xFFFF, ""},
  };
  for (const char* model : kThreeDigitModels) {
    const TDeviceClass& d = drive(model);
    for (const CodeCase& c : cases) EXPECT_EQ(funNo(d, c.reg), c.code) << model << " register " << c.reg;
  }
}

TEST_F(ParamCodes, GroupedCodesAtEveryGroupBoundary) {
  const CodeCase cases[] = {
      // Prefixed groups 0..9, A..D and P at 0xF000..0xFFFF.
      {0xF000, "P0.00"},
      {0xF002, "P0.02"},
      {0xF0FF, "P0.255"},
      {0xF100, "P1.00"},
      {0xF10A, "P1.10"},
      {0xF9FF, "P9.255"},
      {0xFA00, "PA.00"},
      {0xFB05, "PB.05"},
      {0xFC00, "PC.00"},
      {0xFDFF, "PD.255"},
      {0xFE00, "PP.00"},
      {0xFFFF, "PP.511"},
      // The P group is also reachable at 0x1F00..0x1FFE.
      {0x1F00, "PP.00"},
      {0x1F05, "PP.05"},
      {0x1FFE, "PP.254"},
      // Monitoring groups carry no prefix.
      {0x7000, "D0.00"},
      {0x700E, "D0.14"},
      {0x70FF, "D0.255"},
      {0x7100, "D1.00"},
      {0x71FF, "D1.255"},
      {0xA000, "C0.00"},
      {0xA0FF, "C0.255"},
      {0xA100, "C1.00"},
      {0xA105, "C1.05"},
      {0xA9FF, "C9.255"},
      {0xAA00, "CA.00"},
      {0xABFF, "CA.511"},
      {0xAC00, "CC.00"},
      {0xACFE, "CC.254"},
      // No code above the last C group ...
      {0xACFF, ""},
      {0xB000, ""},
      {0xEFFF, ""},
      // ... nor in the gaps below a group's base (control, setpoint and state
      // registers), which would otherwise get a negative number.
      {0x0000, ""},
      {102, ""},
      {0x1000, ""},
      {0x1EFF, ""},
      {0x1FFF, ""},
      {0x2000, ""},
      {0x6FFF, ""},
      {0x7200, ""},
      {0x9FFF, ""},
  };
  for (const char* model : kGroupedModels) {
    const TDeviceClass& d = drive(model);
    for (const CodeCase& c : cases) EXPECT_EQ(funNo(d, c.reg), c.code) << model << " register 0x" << std::hex << c.reg;
  }
}

TEST_F(ParamCodes, PrefixStartsOnlyThePrefixedGroups) {
  comm.FunPrefix = QStringLiteral("F");
  const TDeviceClass& grouped = drive("V7111");
  EXPECT_EQ(funNo(grouped, 0xF002), "F0.02");
  EXPECT_EQ(funNo(grouped, 0xFB05), "FB.05");
  EXPECT_EQ(funNo(grouped, 0xFE01), "FP.01");
  EXPECT_EQ(funNo(grouped, 0x1F01), "FP.01");
  EXPECT_EQ(funNo(grouped, 0x7000), "D0.00");
  EXPECT_EQ(funNo(grouped, 0xA105), "C1.05");
  EXPECT_EQ(funNo(drive("MV411X"), 102), "F102");
}

struct KeyCase {
  const char* group;
  uint16_t first;
};

TEST_F(ParamCodes, HundredRegisterGroupsTakeTheSecondCharacter) {
  const KeyCase cases[] = {
      {"P0", 0},
      {"P3", 300},
      {"P8", 800},
      {"P9", 0xFFFF},
      {"PA", 0xFFFF},
      {"PP", 0xFFFF},
      {"0D", 0xFFFF},
      // The first character does not matter, nor does anything after the second.
      {"F2", 200},
      {"C1", 100},
      {"x5", 500},
      {"P10", 100},
      {"P3.05", 300},
  };
  for (const char* model : kHundredGroupModels) {
    TDeviceClass& d = drive(model);
    for (const KeyCase& c : cases) {
      EXPECT_EQ(d.GetKeyIndex(QString::fromLatin1(c.group)), c.first) << model << " " << c.group;
      // These drives have no prefixed groups, so browsing one leaves the prefix alone.
      EXPECT_EQ(prefix(), "P") << model << " " << c.group;
    }
  }
}

TEST_F(ParamCodes, HexGroupsOfYR711X) {
  TDeviceClass& d = drive("YR711X");
  const KeyCase cases[] = {
      {"0D", 0x0D00},
      {"00", 0x0000},
      {"12", 0x1200},
      {"FF", 0xFF00},
      {"0d", 0x0D00},
      // Only the first two characters count.
      {"0D01", 0x0D00},
      // Letters that name other groups elsewhere are hex digits here.
      {"C1", 0xC100},
      {"F2", 0xF200},
      {"A0", 0xA000},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(d.GetKeyIndex(QString::fromLatin1(c.group)), c.first) << c.group;
  // "F2" was read as a hex byte, not as a group of the F prefix.
  EXPECT_EQ(prefix(), "P");
}

TEST_F(ParamCodes, LetterGroups) {
  struct Case {
    const char* group;
    uint16_t first;
    const char* prefixAfter;  // "#" when the prefix is left alone
  };
  const Case cases[] = {
      // P and F: only the second character is looked at, and the letter
      // becomes the prefix even when the group is unknown.
      {"P0", 0xF000, "P"},
      {"P9", 0xF900, "P"},
      {"F2", 0xF200, "F"},
      {"PA", 0xFA00, "P"},
      {"FD", 0xFD00, "F"},
      {"PE", 0xFE00, "P"},
      {"PP", 0x1F00, "P"},
      {"FP", 0x1F00, "F"},
      {"P0.02", 0xF000, "P"},
      {"F10", 0xF100, "F"},
      {"PF", 0xFFFF, "P"},
      {"FZ", 0xFFFF, "F"},
      {"Pa", 0xFFFF, "P"},
      // C: the whole text is compared; C3 and C4 do not exist.
      {"C0", 0xA000, "#"},
      {"C1", 0xA100, "#"},
      {"C2", 0xA200, "#"},
      {"C3", 0xFFFF, "#"},
      {"C4", 0xFFFF, "#"},
      {"C5", 0xA500, "#"},
      {"C9", 0xA900, "#"},
      {"CA", 0xAA00, "#"},
      {"CB", 0xFFFF, "#"},
      {"CC", 0xAC00, "#"},
      {"C10", 0xFFFF, "#"},
      {"C1.05", 0xFFFF, "#"},
      // B, D and L, also whole texts.
      {"B0", 0x700E, "#"},
      {"B1", 0xFFFF, "#"},
      {"D0", 0x7000, "#"},
      {"D1", 0x7100, "#"},
      {"D2", 0xFFFF, "#"},
      {"L0", 0xA000, "#"},
      {"L3", 0xA300, "#"},
      {"L9", 0xA900, "#"},
      {"LA", 0xFFFF, "#"},
      {"LC", 0xAC00, "#"},
      {"L30", 0xFFFF, "#"},
      // Case-sensitive throughout.
      {"p0", 0xFFFF, "#"},
      {"f2", 0xFFFF, "#"},
      {"c1", 0xFFFF, "#"},
      {"l3", 0xFFFF, "#"},
      {"d0", 0xFFFF, "#"},
      {"X0", 0xFFFF, "#"},
  };
  for (const char* model : kLetterGroupModels) {
    TDeviceClass& d = drive(model);
    for (const Case& c : cases) {
      comm.FunPrefix = QStringLiteral("#");
      EXPECT_EQ(d.GetKeyIndex(QString::fromLatin1(c.group)), c.first) << model << " " << c.group;
      EXPECT_EQ(prefix(), c.prefixAfter) << model << " " << c.group;
    }
  }
}

TEST_F(ParamCodes, TextShorterThanAGroupCodeIsUnknown) {
  for (const char* model : {"MV411X", "YR311X", "YR711X", "V7111"})
    for (const char* text : {"", "P", "F", "C", "3", "D"})
      EXPECT_EQ(drive(model).GetKeyIndex(QString::fromLatin1(text)), 0xFFFF) << model << " '" << text << "'";
}

TEST_F(ParamCodes, BrowsedPrefixShowsInEveryDrivesCodes) {
  TDeviceClass& v7 = drive("V7111");
  const TDeviceClass& mv = drive("MV411X");
  ASSERT_EQ(v7.GetKeyIndex(QStringLiteral("F2")), 0xF200);
  EXPECT_EQ(funNo(v7, 0xF201), "F2.01");
  EXPECT_EQ(funNo(mv, 102), "F102");  // the prefix is shared by all drives

  // An unknown P or F group still switches the prefix.
  EXPECT_EQ(v7.GetKeyIndex(QStringLiteral("PZ")), 0xFFFF);
  EXPECT_EQ(funNo(v7, 0xF201), "P2.01");
  EXPECT_EQ(v7.GetKeyIndex(QStringLiteral("FZ")), 0xFFFF);
  EXPECT_EQ(funNo(v7, 0x1F00), "FP.00");

  // Other groups keep it.
  EXPECT_EQ(v7.GetKeyIndex(QStringLiteral("C3")), 0xFFFF);
  EXPECT_EQ(v7.GetKeyIndex(QStringLiteral("L3")), 0xA300);
  EXPECT_EQ(funNo(v7, 0xF201), "F2.01");
}

TEST_F(ParamCodes, HundredGroupsAreTestedBeforeHexGroups) {
  // "YR" and "11X" occur in both the hundred-group and the hex-group lists;
  // the hundred groups win.
  for (const char* model : {"YR", "11X"}) {
    TDeviceClass& d = drive(model);
    EXPECT_EQ(d.GetKeyIndex(QStringLiteral("12")), 200) << model;
    EXPECT_EQ(d.GetKeyIndex(QStringLiteral("0D")), 0xFFFF) << model;
  }
  // Names only in the hex-group list take hex groups.
  for (const char* model : {"711X", "YR711"}) {
    TDeviceClass& d = drive(model);
    EXPECT_EQ(d.GetKeyIndex(QStringLiteral("12")), 0x1200) << model;
    EXPECT_EQ(d.GetKeyIndex(QStringLiteral("0D")), 0x0D00) << model;
  }
}

TEST_F(ParamCodes, CodeAndGroupOfTheSameParameterAgree) {
  // Browsing a group and naming its registers must lead to the same codes.
  struct Case {
    const char* model;
    const char* group;
    uint16_t offset;
    const char* code;
  };
  const Case cases[] = {
      {"MV411X", "P3", 5, "P305"}, {"RW911X", "P0", 2, "P002"}, {"V7111", "P1", 10, "P1.10"},
      {"V7111", "PB", 3, "PB.03"}, {"V7111", "PP", 1, "PP.01"}, {"V7111", "C5", 7, "C5.07"},
      {"V7111", "CA", 0, "CA.00"}, {"V7111", "CC", 4, "CC.04"}, {"V7111", "L3", 2, "C3.02"},
      {"V7111", "D1", 9, "D1.09"}, {"V7111", "B0", 0, "D0.14"},
  };
  for (const Case& c : cases) {
    TDeviceClass& d = drive(c.model);
    const uint16_t first = d.GetKeyIndex(QString::fromLatin1(c.group));
    ASSERT_NE(first, 0xFFFF) << c.model << " " << c.group;
    EXPECT_EQ(funNo(d, static_cast<uint16_t>(first + c.offset)), c.code) << c.model << " " << c.group;
  }
}

}  // namespace
