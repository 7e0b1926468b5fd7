/*
 * Checks how the [DevType] section is read into matching lists of display names and type names,
 * and the limits on name length. It also checks the index lookups that fall back to V7111, how a
 * type name maps to its family section, how a section's command list is queued for one station,
 * and the caption text in both languages.
 */
#include <gtest/gtest.h>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "link/CommLayer.h"
#include "support/frames.h"

using namespace kelvara;
using kelvara::test::hexOf;

TEST(DeviceTypes, ListStopsAtABadLine) {
  IniFile ini;
  // "AB" is too short, so reading stops at that line with one type-100 message. "Later one" is
  // never read even though it is valid.
  ini.setText(QStringLiteral("[DevType]\nV7111 通用=V7111\nABC=MV411X\nAB=RW911X\nLater one=RW911X\n"));
  CommLayer comm;
  const DeviceTypeList list = ReadDeviceTypes(ini, comm);
  EXPECT_EQ(list.displayNames, (QStringList{QStringLiteral("V7111 通用"), QStringLiteral("ABC")}));
  EXPECT_EQ(list.typeNames, (QStringList{QStringLiteral("V7111"), QStringLiteral("MV411X")}));
  ASSERT_EQ(comm.messages.Count(), 1);
  EXPECT_EQ(comm.messages.GetMessage(0)->sInfo, QStringLiteral("error input AB=RW911X"));
  EXPECT_EQ(comm.messages.GetMessage(0)->bType, 100);
}

TEST(DeviceTypes, DisplayNameLengthLimits) {
  struct Case {
    int nameLength;
    bool accepted;
  };
  // Display names of 3 to 28 characters are accepted and the lengths just outside that range are
  // rejected.
  const Case cases[] = {{2, false}, {3, true}, {28, true}, {29, false}};
  for (const Case& c : cases) {
    IniFile ini;
    ini.setText(QStringLiteral("[DevType]\n%1=V7111\n").arg(QString(c.nameLength, QLatin1Char('x'))));
    CommLayer comm;
    EXPECT_EQ(ReadDeviceTypes(ini, comm).exists(), c.accepted) << c.nameLength;
  }
  IniFile longType;
  longType.setText(QStringLiteral("[DevType]\nabc=%1\n").arg(QString(150, QLatin1Char('T'))));
  CommLayer comm;
  // A type name of 150 characters is cut to 99.
  EXPECT_EQ(ReadDeviceTypes(longType, comm).typeNames.front().size(), 99);
}

TEST(DeviceTypes, NamesByTypeIndex) {
  DeviceTypeList none;
  EXPECT_EQ(none.typeName(3, QStringLiteral("MV411X")), QStringLiteral("MV411X"));  // no list: unchanged
  DeviceTypeList list;
  list.displayNames = {QStringLiteral("Pump drive")};
  list.typeNames = {QStringLiteral("MV411X")};
  EXPECT_EQ(list.typeName(0, QStringLiteral("x")), QStringLiteral("MV411X"));
  EXPECT_EQ(list.displayName(0, QStringLiteral("x")), QStringLiteral("Pump drive"));
  // An index past the end of a filled list gives "V7111", not the default that was passed in. Only
  // an empty list returns the default.
  EXPECT_EQ(list.typeName(1, QStringLiteral("x")), QStringLiteral("V7111"));
  EXPECT_EQ(list.displayName(-1, QStringLiteral("x")), QStringLiteral("V7111"));
}

TEST(DeviceTypes, FamilySections) {
  // The five MV411, RW911, K8111 and K5111 types map to their family, and V7111 maps to itself.
  // YR711X and K8111DJX fall back to V7111, even though the second one starts with K8111.
  const std::pair<const char*, const char*> cases[] = {
      {"MV411WX", "MV411"}, {"MV411X", "MV411"}, {"MV411", "MV411"}, {"RW911X", "RW911"}, {"RW911", "RW911"},
      {"K8111X", "K8111"},  {"K5111X", "K5111"}, {"V7111", "V7111"}, {"YR711X", "V7111"}, {"K8111DJX", "V7111"},
  };
  for (auto [type, section] : cases)
    EXPECT_EQ(FamilySectionOf(QString::fromLatin1(type)), QString::fromLatin1(section)) << type;
}

TEST(DeviceTypes, PollingListIsQueuedForTheStation) {
  IniFile ini;
  // The first key byte is replaced by the station, so 7 gives 07 03 00 00 00 0C 59. A space inside
  // a key is still read. "bad=01" is skipped without a message.
  ini.setText(QStringLiteral("[MV411]\n01030000=000C59\n0103 0013=000A66\n0106=2000000100\nbad=01\n"));
  CommLayer comm;
  // MV411WX has no section of its own, so the MV411 family section is used.
  EXPECT_TRUE(QueueTypeCommandList(ini, comm, QStringLiteral("MV411WX"), 7));  // through the family section
  ASSERT_EQ(comm.cyclicItems().size(), 2u);
  EXPECT_EQ(hexOf(comm.cyclicItems()[0].bytes.data(), 7), "07 03 00 00 00 0C 59");
  EXPECT_EQ(hexOf(comm.cyclicItems()[1].bytes.data(), 7), "07 03 00 13 00 0A 66");
  // The last bytes 0x59 (89) and 0x66 (102) make the first two items cyclic, while 0x00 sends the
  // 0106 line once.
  ASSERT_EQ(comm.queuedCommands().size(), 1u);  // a tag below 89 is a one-shot command
  EXPECT_EQ(hexOf(comm.queuedCommands()[0].bytes.data(), 7), "07 06 20 00 00 01 00");
  EXPECT_EQ(comm.messages.Count(), 0);
}

TEST(DeviceTypes, OwnSectionWinsOverTheFamily) {
  IniFile ini;
  // The lower-case [mv411x] section still counts as the type's own section, so only its single
  // item (register 5) is queued.
  ini.setText(QStringLiteral("[MV411]\n01030000=000C59\n[mv411x]\n01030005=000159\n"));
  CommLayer comm;
  EXPECT_TRUE(QueueTypeCommandList(ini, comm, QStringLiteral("MV411X"), 2));
  ASSERT_EQ(comm.cyclicItems().size(), 1u);
  EXPECT_EQ(comm.cyclicItems()[0].reg(), 5);
}

TEST(DeviceTypes, NoPollingList) {
  IniFile ini;
  ini.setText(QStringLiteral("[RW911]\n"));
  CommLayer comm;
  // A family section with no lines queues nothing, returns false, and logs a message.
  EXPECT_FALSE(QueueTypeCommandList(ini, comm, QStringLiteral("RW911X"), 3));
  EXPECT_TRUE(comm.cyclicItems().empty());
  ASSERT_EQ(comm.messages.Count(), 1);
  EXPECT_EQ(comm.messages.GetMessage(0)->sInfo, QStringLiteral("serials Count = 0 default = V7111"));
}

TEST(DeviceTypes, Caption) {
  // The Chinese caption uses "类型:" and "地址=", the English one uses "device type:" and "Address=",
  // and both have two spaces before the address.
  EXPECT_EQ(DeviceCaption(QStringLiteral("泵1"), QStringLiteral("MV411X 恒压供水"), 2, false),
            QStringLiteral("泵1 类型:MV411X 恒压供水  地址=2"));
  EXPECT_EQ(DeviceCaption(QStringLiteral("Pump"), QStringLiteral("MV411X"), 2, true),
            QStringLiteral("Pump device type:MV411X  Address=2"));
}
