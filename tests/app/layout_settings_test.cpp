// The layout window's rules without its window: the read length, which
// option changes are kept, the desktop colour, and the place a dragged
// panel keeps in its drive's record.
#include <gtest/gtest.h>

#include <map>

#include "app/IniFile.h"
#include "app/LayoutSettings.h"
#include "app/PanelPlace.h"
#include "app/SysSettings.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/HexText.h"

using namespace kelvara;

TEST(ReadLength, OnlyOneToThirtyIsTaken) {
  struct Case {
    const char* text;
    ReadLength result;
    int maxLen;  // afterwards; 12 before each
  };
  const Case cases[] = {
      {"30", ReadLength::Changed, 30},
      {"1", ReadLength::Changed, 1},
      {"007", ReadLength::Changed, 7},
      {"12", ReadLength::Unchanged, 12},
      {"31", ReadLength::OutOfRange, 12},
      {"0", ReadLength::OutOfRange, 12},
      {"4294967297", ReadLength::OutOfRange, 12},  // would wrap to 1 in 32 bits
      {"", ReadLength::Ignored, 12},
      {"1a", ReadLength::Ignored, 12},
      {"-3", ReadLength::Ignored, 12},
      {" 5", ReadLength::Ignored, 12},
  };
  for (const Case& c : cases) {
    SysSettings s;
    EXPECT_EQ(ApplyReadLength(QString::fromUtf8(c.text), s), c.result) << c.text;
    EXPECT_EQ(s.MaxLen, c.maxLen) << c.text;
  }
  EXPECT_EQ(ReadLengthMessage(), QStringLiteral("number must 1-30"));
}

TEST(LayoutOptions, OnlyARealChangeIsKept) {
  SysSettings s;
  EXPECT_FALSE(ApplyLayoutOptions(LayoutOptionsOf(s), s));
  using Change = void (*)(LayoutOptions&);
  const Change changes[] = {
      [](LayoutOptions& o) { o.background = QStringLiteral("bk.jpg"); },
      [](LayoutOptions& o) { o.stretch = false; },
      [](LayoutOptions& o) { o.colorBG = 0x00C0C0; },
      [](LayoutOptions& o) { o.formMax = true; },
      [](LayoutOptions& o) { o.english = true; },
      [](LayoutOptions& o) { o.inParam = false; },
      [](LayoutOptions& o) { o.keyBoard = false; },
      [](LayoutOptions& o) { o.oscill = false; },
      [](LayoutOptions& o) { o.fault = false; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    SysSettings settings;
    LayoutOptions o = LayoutOptionsOf(settings);
    changes[i](o);
    EXPECT_TRUE(ApplyLayoutOptions(o, settings)) << i;
    EXPECT_FALSE(ApplyLayoutOptions(o, settings)) << i;  // the same again changes nothing
    // What was taken is what the settings now say, and what is written at close.
    IniFile ini;
    WriteSettingsGroups(ini, settings, SettingsGroup::Options);
    SysSettings back;
    ReadStartupSettings(ini, back);
    EXPECT_FALSE(ApplyLayoutOptions(o, back)) << i;
  }
}

TEST(LayoutOptions, ColourValueIsRedInTheLowByte) {
  EXPECT_EQ(ColourValue(0xFF, 0, 0), 0x0000FF);
  EXPECT_EQ(ColourValue(0x12, 0x34, 0x56), 0x563412);
  int r = 0, g = 0, b = 0;
  ColourParts(16777215, r, g, b);
  EXPECT_EQ(QList<int>({r, g, b}), QList<int>({255, 255, 255}));
  ColourParts(0x563412, r, g, b);
  EXPECT_EQ(QList<int>({r, g, b}), QList<int>({0x12, 0x34, 0x56}));
}

TEST(PanelPlace, KeptInTheRecordBesideTheTreeBits) {
  CommLayer comm;
  TDeviceClass d(comm, QStringLiteral("Pump"), QStringLiteral("0103"));  // expanded, panel open
  EXPECT_FALSE(StoredPanelPlace(d));
  EXPECT_TRUE(StorePanelPlace(d, QPoint(0, 0)));  // the corner is a place too
  EXPECT_EQ(StoredPanelPlace(d), QPoint(0, 0));
  EXPECT_TRUE(StorePanelPlace(d, QPoint(530, 310)));
  EXPECT_FALSE(StorePanelPlace(d, QPoint(530, 310)));  // unchanged: nothing to save
  EXPECT_EQ(d.GetToByte(1), 0x03 | kPanelPlacedBit);
  EXPECT_TRUE(StorePanelPlace(d, QPoint(-20, 70000)));
  EXPECT_EQ(StoredPanelPlace(d), QPoint(0, 0xFFFF));

  // Through the device list's hex text, as the file keeps it.
  StorePanelPlace(d, QPoint(530, 310));
  TDeviceClass back(comm, d.DevName(), BytesToHex(d.data().data(), TDeviceClass::kRecordSize));
  EXPECT_EQ(StoredPanelPlace(back), QPoint(530, 310));
  EXPECT_EQ(back.GetToByte(1) & 0x03, 0x03);
  for (int word : {28, 40, 42, 44, 46}) EXPECT_EQ(back.RightToWord(word), d.RightToWord(word)) << word;
}

// Panels open in the tree's order at a start, whatever order the user opened
// them in before: each must open at its own drive's place, and a panel that
// never stood anywhere must not land on one of theirs.
TEST(PanelPlace, EachPanelOpensAtItsDrivesPlaceInAnyOrder) {
  CommLayer comm;
  TDeviceClass pump(comm, QStringLiteral("Pump"), QStringLiteral("0203"));
  TDeviceClass compressor(comm, QStringLiteral("Compressor"), QStringLiteral("0303"));
  TDeviceClass fresh(comm, QStringLiteral("New"), QStringLiteral("0403"));
  // The compressor was opened first (slot 0), the pump second (slot 1).
  const std::vector<QPoint> places{{0, 0}, {485, 0}, {0, 310}, {485, 310}};
  StorePanelPlace(compressor, places[0]);
  StorePanelPlace(pump, places[1]);
  struct Case {
    const char* order;
    std::vector<TDeviceClass*> opening;
  };
  const Case cases[] = {{"as the user opened them", {&compressor, &pump, &fresh}},
                        {"in the device list's order", {&pump, &compressor, &fresh}},
                        {"the new one first", {&fresh, &pump, &compressor}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    std::map<const TDeviceClass*, QPoint> at;
    for (TDeviceClass* d : c.opening) {
      std::vector<QPoint> others;
      for (const auto& [opened, place] : at) others.push_back(place);
      // Places of the panels that come back count as taken from the start.
      for (TDeviceClass* back : {&pump, &compressor})
        if (back != d) others.push_back(*StoredPanelPlace(*back));
      at[d] = OpeningPanelPlace(*d, places, others);
    }
    EXPECT_EQ(at[&compressor], places[0]);
    EXPECT_EQ(at[&pump], places[1]);
    EXPECT_EQ(at[&fresh], places[2]);  // the first place nobody holds
  }
  // Every slot held: the last one rather than none.
  EXPECT_EQ(OpeningPanelPlace(fresh, {places[0]}, {places[0]}), places[0]);
}
