// Desktop animations and background without their widgets: where a drive's
// image goes and how big it is, when it moves, and how the background is
// chosen at start and at each showing.
#include "desktop/Animations.h"

#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "support/link_internals.h"

using namespace kelvara;

// With nothing stored, a drive's image is 105 by 105 at top 460, with left 120 + 125 × (DID − 1):
// DID 1 is at 120, 2 at 245, 3 at 370.
TEST(AnimationPlace, StoredWordsOrTheDefaultsByPositionInTheList) {
  struct Case {
    const char* what;
    uint8_t did;
    AnimationBox box;  // as stored
    QRect place;
  };
  // A stored left and top of 0 or 1 fall back to the default, 2 is kept; a size below 10 falls
  // back to 105. In the last case the stored 80 becomes the height and 200 the width.
  const Case cases[] = {
      {"first drive, nothing stored", 1, {0, 0, 0, 0}, {120, 460, 105, 105}},
      {"third drive, nothing stored", 3, {0, 0, 0, 0}, {370, 460, 105, 105}},
      {"left and top of 1 mean the default", 2, {1, 1, 0, 0}, {245, 460, 105, 105}},
      {"left and top of 2 are kept", 2, {2, 2, 0, 0}, {2, 2, 105, 105}},
      {"a size of 9 keeps the default", 1, {300, 50, 9, 9}, {300, 50, 105, 105}},
      {"a size of 10 is kept", 1, {300, 50, 10, 10}, {300, 50, 10, 10}},
      {"all stored", 4, {640, 500, 80, 200}, {640, 500, 200, 80}},
  };
  CommLayer comm;
  for (const Case& c : cases) {
    TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("0100000300"));
    d.setDID(c.did);
    d.setAnimationBox(c.box);
    EXPECT_EQ(AnimationPlace(d), c.place) << c.what;
    // The animation number is 3 in every case, whatever the box or DID.
    EXPECT_EQ(AnimationNumber(d), 3) << c.what;
  }
}

TEST(AnimationPictures, FiveFilesUnderLst) {
  EXPECT_EQ(AnimationFileName(1), QStringLiteral("Lst/animat1.gif"));
  // The file name is built even for 6, while only 1 to 5 count as animation numbers.
  EXPECT_EQ(AnimationFileName(6), QStringLiteral("Lst/animat6.gif"));
  const std::pair<int, bool> numbers[] = {{0, false}, {1, true}, {5, true}, {6, false}, {255, false}};
  for (auto [n, ok] : numbers) EXPECT_EQ(IsAnimationNumber(n), ok) << n;
}

TEST(AnimationMoves, WhileTheDriveRunsAndAnswers) {
  struct Case {
    const char* what;
    int runValue;  // the running frequency the drive reported
    uint16_t secondsSinceAnswer;
    bool moves;
  };
  const Case cases[] = {
      {"stopped", 0, 0, false},
      {"running", 500, 0, true},
      {"running, answered 3 s ago", 500, 3, true},
      {"running, silent for 4 s", 500, 4, false},
  };
  for (const Case& c : cases) {
    CommLayer comm;
    TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
    // The link's second counter and the drive's last answer both start at 100.
    test::LinkInternals::counters(comm).second = 100;
    d.setLastReceive(100);
    d.isStateChange(-1, -1, 300);
    // The value 300 is reported first and then the case's value, so the last reported running
    // frequency is the case's.
    d.isStateChange(-1, -1, c.runValue);
    // Advancing the counter by the case's seconds ages the last answer; 3 s still moves, 4 s does
    // not.
    test::LinkInternals::counters(comm).second = static_cast<uint16_t>(100 + c.secondsSinceAnswer);
    EXPECT_EQ(AnimationMoves(d), c.moves) << c.what;
  }
}

TEST(DesktopBackground, APictureOrAColourAndAFailingPictureIsForgotten) {
  struct Case {
    const char* what;
    const char* name;
    bool loaded;
    DesktopBackground expected;
  };
  const Case cases[] = {
      {"no picture: the colour", "", false, {false, false, false, 0x00FF00}},
      {"a picture that loads", "bk.jpg", true, {true, false, false, 0}},
      {"a picture that fails: silver, name cleared", "bk.jpg", false, {false, false, true, 0}},
  };
  for (const Case& c : cases) {
    // Stretching is off and the colour is 0x00FF00; the last argument says whether the picture
    // loaded.
    const DesktopBackground b = ChooseBackground(QString::fromLatin1(c.name), false, 0x00FF00, c.loaded);
    EXPECT_EQ(b.picture, c.expected.picture) << c.what;
    EXPECT_EQ(b.stretch, false) << c.what;
    EXPECT_EQ(b.forgetName, c.expected.forgetName) << c.what;
    EXPECT_EQ(b.colour, c.expected.colour) << c.what;
  }
  // Each showing: the start's colour, or the one stored since.
  EXPECT_EQ(ShownDesktopColour(0x00FF00, 0x00FF00, 0x00FF00), 0x00FF00);
  // The start's colour is shown while the stored one still equals the second argument; otherwise
  // the stored one is shown.
  EXPECT_EQ(ShownDesktopColour(0, 0xFFFFFF, 0xFFFFFF), 0);  // a picture, or one that failed
  EXPECT_EQ(ShownDesktopColour(0, 0xFFFFFF, 0x0000FF), 0x0000FF);
}
