#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "link/CommLayer.h"

using namespace kelvara;

namespace {

// The traits as one line: the names of the decisions that are set, then the
// frequency register and the polling section, so a wrong row shows which
// decision moved.
std::string describe(const DriveTraits& t) {
  const std::pair<bool, const char*> flags[] = {
      {t.pumpStates, "pumpStates"},
      {t.pumpFamily, "pumpFamily"},
      {t.ownControlValues, "ownControlValues"},
      {t.threeDigitCodes, "threeDigitCodes"},
      {t.threeDigitGroups, "threeDigitGroups"},
      {t.compressor, "compressor"},
      {t.pumpK, "pumpK"},
      {t.readyStates, "readyStates"},
      {t.fullFaultTable, "fullFaultTable"},
      {t.noSelfLearning, "noSelfLearning"},
      {t.noPanelRead, "noPanelRead"},
      {t.factoryResetFamily, "factoryResetFamily"},
      {t.noFactoryReset, "noFactoryReset"},
      {t.gSeries, "gSeries"},
      {t.codesFromTable, "codesFromTable"},
  };
  std::string s;
  for (auto [set, name] : flags)
    if (set) s += std::string(name) + ' ';
  return s + QString::asprintf("0x%04X ", t.frequencyRegister).toStdString() + std::string(t.pollingSection.data());
}

TEST(DriveTraits, DecidedByTheModelText) {
  const std::string pump =
      "pumpStates pumpFamily ownControlValues threeDigitCodes threeDigitGroups noSelfLearning factoryResetFamily ";
  const std::string compressor =
      "ownControlValues threeDigitCodes threeDigitGroups compressor noSelfLearning factoryResetFamily ";
  const struct {
    const char* model;
    std::string traits;
  } cases[] = {
      // The shipped types.
      {"V7111", "0x000A V7111"},
      {"V7111X", "0x000A V7111"},
      {"MV411", pump + "0x000A MV411"},  // a part of "MV411X" belongs with it
      {"MV411X", pump + "0x000A MV411"},
      {"MV411WX", pump + "0x000A MV411"},
      {"K5111X", pump + "0x000A K5111"},
      {"K8111X", pump + "0x000A K8111"},
      {"K8111DJX", "pumpFamily ownControlValues pumpK noSelfLearning 0x000A V7111"},
      {"RW911", compressor + "0x000A RW911"},
      {"RW911X", compressor + "0x000A RW911"},
      {"YR711X", "readyStates noPanelRead noFactoryReset 0x000A V7111"},
      {"YR311X", "threeDigitGroups 0x000A V7111"},
      {"MV711X", "fullFaultTable 0x000A V7111"},
      {"G6111X", "gSeries 0x0008 V7111"},
      {"V7G11X", "gSeries 0x000A V7111"},  // a capital G anywhere
      {"g6111X", "0x000A V7111"},
      // The substring rule at its edges.
      {"YR311", "threeDigitGroups noPanelRead 0x000A V7111"},  // inside "YR311X" and "YR711XYR311"
      {"XYR3", "noPanelRead 0x000A V7111"},                    // across two names of one list
      {"K8111",  // inside "K8111X" and "K8111DJX": both pump families at once
       "pumpStates pumpFamily ownControlValues threeDigitCodes threeDigitGroups pumpK noSelfLearning "
       "factoryResetFamily 0x000A K8111"},
      {"",  // occurs in every list
       "pumpStates pumpFamily ownControlValues threeDigitCodes threeDigitGroups compressor pumpK readyStates "
       "fullFaultTable noSelfLearning noPanelRead factoryResetFamily noFactoryReset 0x0008 MV411"},
      {"ACS880", "0x000A V7111"},
      {"mv411x", "0x000A V7111"},  // letter case counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(DriveTraits::Of(QString::fromLatin1(c.model))), c.traits) << '"' << c.model << '"';
}

// Where the drive reports its running frequency and fault code follows the
// polling list it is read by.
TEST(DriveTraits, RunAndFaultRegisters) {
  const struct {
    const char* model;
    uint16_t run, fault;
  } cases[] = {
      {"V7111", 0x7000, 0x8000}, {"V7111X", 0x7000, 0x8000}, {"K8111DJX", 0x7000, 0x8000},  // the general list
      {"MV411X", 2, 27},         {"K5111X", 2, 27},          {"K8111X", 2, 27},             // pump lists
      {"RW911X", 2, 14},         {"RW911", 2, 14},                                          // the compressor's
  };
  for (const auto& c : cases) {
    const DriveTraits t = DriveTraits::Of(QString::fromLatin1(c.model));
    EXPECT_EQ(t.runRegister, c.run) << c.model;
    EXPECT_EQ(t.faultRegister, c.fault) << c.model;
  }
}

// Which writes are commands (sent once, never again after a lost echo):
// the control word everywhere, the rest as the family offers them.
TEST(DriveTraits, CommandRegisters) {
  const struct {
    const char* model;
    std::vector<uint16_t> commands;
  } cases[] = {
      {"V7111", {0x2000, 0x1F01, 0xF225}},   // factory reset by password and code; learning
      {"G6111X", {0x2000, 0x1F01, 0xF125}},  // the G series learns from 0xF100
      {"MV411X", {0x2000, 0x0075}},          // reset code in register 117; no self-learning
      {"RW911X", {0x2000, 0x0075}},          // the compressor alike
      {"K8111DJX", {0x2000, 0x1F01}},        // no self-learning
      {"YR711X", {0x2000, 0x0D01, 0xF225}},  // fault reset at 0x0D01; no factory reset
  };
  const uint16_t settings[] = {0xF008, 0xF002, 0x1F00, 0x2001, 0x0065, 0x000A};
  for (const auto& c : cases) {
    const DriveTraits t = DriveTraits::Of(QString::fromLatin1(c.model));
    for (const uint16_t reg : c.commands) {
      EXPECT_TRUE(t.isCommandRegister(reg)) << c.model << ' ' << std::hex << reg;
      EXPECT_TRUE(DriveTraits::CommandRegisterOfAnyFamily(reg)) << std::hex << reg;
    }
    int commands = 0;
    for (const uint16_t reg : t.commandRegisters) commands += t.isCommandRegister(reg);
    EXPECT_EQ(commands, static_cast<int>(c.commands.size())) << c.model;
    for (const uint16_t reg : settings) {
      EXPECT_FALSE(t.isCommandRegister(reg)) << c.model << ' ' << std::hex << reg;
      EXPECT_FALSE(DriveTraits::CommandRegisterOfAnyFamily(reg)) << std::hex << reg;
    }
    EXPECT_FALSE(t.isCommandRegister(0xFFFF)) << "an unused place is no register";
  }
}

// The state codes that confirm a stop whose echo was lost: the motor stands
// after a stop; a trip or a compressor asleep is not that.
TEST(DriveTraits, StoppedStates) {
  const struct {
    const char* model;
    std::vector<uint16_t> stopped, not_;
  } cases[] = {
      {"V7111", {3}, {0, 1, 2, 8, 9}},      {"MV411X", {0, 1}, {2, 3, 8, 9}}, {"K8111DJX", {0}, {1, 2, 9}},
      {"RW911X", {11}, {2, 4, 10, 12, 99}}, {"YR711X", {0, 1}, {2, 3, 9}},
  };
  for (const auto& c : cases) {
    const DriveTraits t = DriveTraits::Of(QString::fromLatin1(c.model));
    for (const uint16_t s : c.stopped) EXPECT_TRUE(t.isStoppedState(s)) << c.model << ' ' << s;
    for (const uint16_t s : c.not_) EXPECT_FALSE(t.isStoppedState(s)) << c.model << ' ' << s;
  }
  // A generic drive's table says which of its states run.
  auto g = std::make_shared<GenericDrive>();
  g->states = {{0, QStringLiteral("停机"), QStringLiteral("stopped"), false},
               {1, QStringLiteral("运行"), QStringLiteral("running"), true}};
  DriveTraits t;
  t.generic = g;
  EXPECT_TRUE(t.isStoppedState(0));
  EXPECT_FALSE(t.isStoppedState(1));
  EXPECT_FALSE(t.isStoppedState(7)) << "a value its table does not name";
}

// What a control write asks for, by family; a generic drive's by its table.
TEST(DriveTraits, ControlCommandNames) {
  const struct {
    const char* model;
    uint16_t reg, value;
    const char* zh;
    const char* en;
  } cases[] = {
      {"V7111", 0x2000, 1, "正转运行", "run forward"},
      {"V7111", 0x2000, 6, "减速停机", "stop"},
      {"V7111", 0x2000, 5, "自由停车", "coast to stop"},
      {"MV411X", 0x2000, 1, "停机", "stop"},
      {"MV411X", 0x2000, 10, "运行", "run"},
      {"RW911X", 0x2000, 32, "加载", "load"},
      {"YR711X", 0x0D01, 1, "故障复位", "fault reset"},
      {"V7111", 0x2000, 99, "", ""},
      {"V7111", 0xF008, 1, "", ""},
  };
  for (const auto& c : cases) {
    const DriveTraits t = DriveTraits::Of(QString::fromLatin1(c.model));
    EXPECT_EQ(t.controlCommandName(c.reg, c.value, false), QString::fromUtf8(c.zh)) << c.model << ' ' << c.value;
    EXPECT_EQ(t.controlCommandName(c.reg, c.value, true), QString::fromUtf8(c.en)) << c.model << ' ' << c.value;
  }
  auto g = std::make_shared<GenericDrive>();
  g->commandRegister = 0x2100;
  g->run = 1;
  g->stop = 3;
  g->reset = 7;
  DriveTraits t;
  t.generic = g;
  EXPECT_TRUE(t.isControlWrite(0x2100));
  EXPECT_FALSE(t.isControlWrite(0x2000));
  EXPECT_EQ(t.controlCommandName(0x2100, 1, true), QStringLiteral("run"));
  EXPECT_EQ(t.controlCommandName(0x2100, 3, false), QStringLiteral("停止"));
  EXPECT_EQ(t.controlCommandName(0x2100, 7, true), QStringLiteral("fault reset"));
  EXPECT_EQ(t.controlCommandName(0x2100, 2, true), QString());
}

TEST(DriveTraits, FollowTheDevicesModel) {
  CommLayer comm;
  TDeviceClass device(comm, QStringLiteral("D"), QStringLiteral("01"));
  EXPECT_EQ(describe(device.traits()), describe(DriveTraits::Of(device.sType())));  // the default model
  device.setsType(QStringLiteral("RW911X"));
  EXPECT_EQ(
      describe(device.traits()),
      "ownControlValues threeDigitCodes threeDigitGroups compressor noSelfLearning factoryResetFamily 0x000A RW911");
  device.setsType(QStringLiteral("YR711X"));
  EXPECT_EQ(describe(device.traits()), "readyStates noPanelRead noFactoryReset 0x000A V7111");
}

}  // namespace

// A type imported from its table has its own codes, whatever family it
// behaves as; a built-in model name keeps its family's codes.
TEST(DriveTraits, AnImportedTypesCodesAreItsTables) {
  const std::string builtIn = describe(DriveTraits::Of(QStringLiteral("V7111X")));
  DriveTraits::SetTypeFamilies({{QStringLiteral("ZX300"), QStringLiteral("MV411X")},
                                {QStringLiteral("ZX200"), QStringLiteral("V7111")},
                                {QStringLiteral("V7111X"), QStringLiteral("MV411X")}});
  // The family's traits, and the table's codes.
  const auto withTableCodes = [](const char* family) {
    std::string d = describe(DriveTraits::Of(QString::fromLatin1(family)));
    return d.insert(d.find("0x"), "codesFromTable ");
  };
  EXPECT_EQ(describe(DriveTraits::Of(QStringLiteral("ZX300"))), withTableCodes("MV411X"));
  EXPECT_EQ(describe(DriveTraits::Of(QStringLiteral("ZX200"))), withTableCodes("V7111"));
  EXPECT_EQ(describe(DriveTraits::Of(QStringLiteral("V7111X"))), builtIn);
  DriveTraits::SetTypeFamilies({});
}
