#include "desktop/Animations.h"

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
  return device.animationNumber();
}

QString AnimationFileName(int number) {
  return QStringLiteral("Lst/animat%1.gif").arg(number);
}

bool IsAnimationNumber(int number) {
  return number >= 1 && number <= kAnimationPictures;
}

QRect AnimationPlace(const TDeviceClass& device) {
  const AnimationBox b = device.animationBox();
  // Words 0 and 1 were never set; sizes below 10 would hide the image.
  return QRect(b.left >= 2 ? b.left : (device.DID() - 1) * (kAnimationSize + kDefaultGap) + kDefaultLeft,
               b.top >= 2 ? b.top : kDefaultTop, b.width > 9 ? b.width : kAnimationSize,
               b.height > 9 ? b.height : kAnimationSize);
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
