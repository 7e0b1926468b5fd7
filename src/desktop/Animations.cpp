#include "desktop/Animations.h"

#include "app/DeviceManagement.h"
#include "desktop/DisplayLogic.h"
#include "device/DeviceClass.h"

namespace kelvara {

namespace {

// Default places: side by side from the left, one row at this height.
constexpr int kDefaultLeft = 120;
constexpr int kDefaultTop = 460;
constexpr int kDefaultGap = 20;

}  // namespace

int AnimationNumber(const TDeviceClass& device) {
  return device.GetToByte(3);
}

QString AnimationFileName(int number) {
  return QStringLiteral("Lst/animat%1.gif").arg(number);
}

bool IsAnimationNumber(int number) {
  return number >= 1 && number <= kAnimationPictures;
}

QRect AnimationPlace(const TDeviceClass& device) {
  const int left = device.RightToWord(kAnimationLeftWord);
  const int top = device.RightToWord(kAnimationTopWord);
  const int height = device.RightToWord(kAnimationHeightWord);
  const int width = device.RightToWord(kAnimationWidthWord);
  // Words 0 and 1 were never set; sizes below 10 would hide the image.
  return QRect(left >= 2 ? left : (device.DID() - 1) * (kAnimationSize + kDefaultGap) + kDefaultLeft,
               top >= 2 ? top : kDefaultTop, width > 9 ? width : kAnimationSize, height > 9 ? height : kAnimationSize);
}

bool AnimationMoves(const TDeviceClass& device) {
  // A drive that stopped answering is not shown running.
  return device.RunHz() != 0 && !CommunicationLost(device);
}

DesktopBackground ChooseBackground(const QString& name, bool stretch, int colorBG, bool pictureLoaded) {
  DesktopBackground b;
  b.stretch = stretch;
  if (name.isEmpty()) {
    b.colour = colorBG;
  } else if (pictureLoaded) {
    b.picture = true;
  } else {
    // Neither picture nor colour this run; the next start takes the colour.
    b.forgetName = true;
  }
  return b;
}

int ShownDesktopColour(int startColour, int colorBGAtStart, int colorBGNow) {
  return colorBGNow != colorBGAtStart ? colorBGNow : startColour;
}

}  // namespace kelvara
