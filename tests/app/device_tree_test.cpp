/*
 * Checks that BuildTreeModel makes one node per device in the list, titled with the name and
 * station, that it sets each node's expanded and panel flags from the device's code, and that it
 * lists child entries in Chinese or English. It also checks that entries switched off in
 * SysSettings are dropped, and that a station number and an entry can be read back from node
 * texts.
 */
#include <gtest/gtest.h>

#include "app/DeviceTree.h"
#include "app/SysSettings.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"

using namespace kelvara;

namespace {

class Tree : public ::testing::Test {
 protected:
  Tree() {
    add("Pump", 1, 0x00);
    add("A_B", 12, 0x01);  // expanded
    add("Fan", 3, 0x02);   // panel was open
  }
  // The device code is the station and then the flags, each as two hex digits: station 12 with
  // flags 0x01 gives "0C01". Here 0x01 leads to expanded and 0x02 leads to showPanel.
  void add(const char* name, int station, int flags) {
    list.AddDevice(
        std::make_unique<TDeviceClass>(comm, QString::fromUtf8(name), QString::asprintf("%02X%02X", station, flags)));
  }
  CommLayer comm;
  TDevList list{comm};
  SysSettings settings;
};

}  // namespace

TEST_F(Tree, NodesAndEntries) {
  const auto nodes = BuildTreeModel(list, settings, false);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[1].text, QStringLiteral("A_B_12"));
  EXPECT_FALSE(nodes[0].expanded);
  EXPECT_TRUE(nodes[1].expanded);
  EXPECT_FALSE(nodes[1].showPanel);
  EXPECT_TRUE(nodes[2].showPanel);
  // Default SysSettings leave all six entries on, so every device node gets six children.
  ASSERT_EQ(nodes[0].children.size(), 6u);
  EXPECT_EQ(nodes[0].children[0].text, QStringLiteral("实时监控"));
  EXPECT_EQ(nodes[0].children[5].text, QStringLiteral("故障记录"));
  EXPECT_EQ(BuildTreeModel(list, settings, true)[0].children[3].text, QStringLiteral("Operate Keyboard"));
}

TEST_F(Tree, SwitchedOffEntriesAreLeftOut) {
  // Turning off four of the six entries leaves two children, the second being the parameter list.
  settings.inParam = settings.keyBoard = settings.oscill = settings.fault = false;
  const auto nodes = BuildTreeModel(list, settings, true);
  ASSERT_EQ(nodes[0].children.size(), 2u);
  EXPECT_EQ(nodes[0].children[1].entry, TreeEntry::ParamList);
  settings.oscill = true;
  EXPECT_EQ(BuildTreeModel(list, settings, true)[0].children[2].entry, TreeEntry::Oscilloscope);
}

TEST_F(Tree, NodeTextsReadBack) {
  EXPECT_EQ(StationOfNodeText(QStringLiteral("A_B_12")), 12);  // only the last "_" counts
  EXPECT_EQ(StationOfNodeText(QStringLiteral("泵_247")), 247);
  // Only three digits after the last underscore are read, so 1234 gives 123.
  EXPECT_EQ(StationOfNodeText(QStringLiteral("Pump_1234")), 123);
  EXPECT_EQ(StationOfNodeText(QStringLiteral("Pump")), -1);
  EXPECT_EQ(StationOfNodeText(QStringLiteral("Pump_x")), -1);
  EXPECT_EQ(TreeEntryOf(QStringLiteral("示波器")), TreeEntry::Oscilloscope);
  EXPECT_EQ(TreeEntryOf(QStringLiteral("Fault Log")), TreeEntry::FaultLog);
  EXPECT_EQ(TreeEntryOf(QStringLiteral("A_B_12")), TreeEntry::None);
}
