// The drives' animation images on the desktop: one moving picture per drive
// (Lst/animat1..5.gif, chosen in the device dialog), moving while the drive
// runs and standing still while it is stopped. In layout mode an image is
// dragged with the mouse, and a double click opens the device dialog.
#pragma once

#include <QObject>
#include <QRect>
#include <array>
#include <map>
#include <optional>

class QLabel;
class QMovie;
class QWidget;

namespace kelvara {

class DesktopHost;
class TDeviceClass;

class TAnimationImages : public QObject {
 public:
  TAnimationImages(DesktopHost& host, QWidget* desktop);

  // Makes the drive's image (once) and puts it at its place. False, with a
  // message in the list and no image, when the picture number is not 1..5
  // or its file cannot be read as an animated picture.
  bool PlaceAnimation(TDeviceClass& device);
  // Starts or stops the drive's image as the drive runs or stops.
  void UpdateAnimation(const TDeviceClass& device);
  // After the device dialog changed the drive: its image takes the picture,
  // place and size of the record at once (made, changed or taken away).
  void applyRecord(TDeviceClass& device);
  // The drive is deleted: its image goes with it.
  void forget(const TDeviceClass* device);

  QLabel* image(const TDeviceClass& device) const;
  std::optional<QRect> place(const TDeviceClass& device) const;
  bool moving(const TDeviceClass& device) const;

 private:
  struct Image {
    QLabel* label = nullptr;
    QMovie* movie = nullptr;
    int number = 0;
  };
  // The picture of holder n, read the first time it is needed.
  const QByteArray* picture(int number, QString* why);
  void setPicture(Image& image, int number);
  void dropped(TDeviceClass* device);
  TDeviceClass* deviceOf(const QLabel* label) const;

  DesktopHost& FHost;
  QWidget* FDesk;
  std::array<std::optional<QByteArray>, 5> FPool;
  std::map<const TDeviceClass*, Image> FImages;
};

}  // namespace kelvara
