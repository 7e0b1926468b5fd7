// Desktop animations and background apart from their widgets: which of the
// five pictures Lst/animat1..5.gif a drive shows, where its image goes and
// how big it is, whether it moves, and how the desktop's background (a
// picture or a colour) is chosen at start.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>

namespace kelvara {

class TDeviceClass;

inline constexpr int kAnimationPictures = 5;
// An image's size unless its record says otherwise.
inline constexpr int kAnimationSize = 105;
// Twice the pictures' own frame timing while the drive runs.
inline constexpr int kRunningAnimationSpeed = 200;

// The drive's picture number from its settings record (0: no image); its
// place and size are the record's animation box.
int AnimationNumber(const TDeviceClass& device);
// "Lst/animat3.gif": the picture's file under the program folder, and the
// name its problems are reported by.
QString AnimationFileName(int number);
bool IsAnimationNumber(int number);

// Where the drive's image goes: a stored left or top of 2 or more is kept,
// else the default place by the drive's position in the list (left 120, 245,
// 370 ..., top 460); a stored height or width above 9 is kept, else 105.
QRect AnimationPlace(const TDeviceClass& device);
// The image moves while the drive runs (a running frequency other than 0)
// and answers; it stands still otherwise.
bool AnimationMoves(const TDeviceClass& device);

// The desktop's background as the start chooses it.
struct DesktopBackground {
  bool picture = false;     // show the picture Lst/<name>
  bool stretch = true;      // stretched to the desktop
  bool forgetName = false;  // the picture did not load: the name is cleared in the settings at once
  int colour = 0;           // applied when the window shows when above 0; 0 leaves the desktop silver
};
// `pictureLoaded` tells whether Lst/<name> could be read as a picture (only
// asked with a name).
DesktopBackground ChooseBackground(const QString& name, bool stretch, int colorBG, bool pictureLoaded);
// The colour a showing applies: the one chosen at start, or the one the
// layout window stored since (the settings' colour no longer the start's).
int ShownDesktopColour(int startColour, int colorBGAtStart, int colorBGNow);

}  // namespace kelvara
