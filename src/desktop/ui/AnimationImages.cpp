/*
 * Keeps one animated picture label for each drive on the desktop. picture() loads and checks each
 * numbered picture file once into FPool, and setPicture() gives an image its own QMovie over a
 * copy of those bytes, so picture() must succeed before setPicture() has any effect.
 * PlaceAnimation() creates or moves a drive's label, and UpdateAnimation() plays or pauses its
 * movie by whether the drive moves. applyRecord() brings the image in line with the drive's
 * current picture number and forget() removes it. Mouse drops and double clicks come back through
 * deviceOf() to dropped() and the device dialog.
 */
#include "desktop/ui/AnimationImages.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <algorithm>

#include "app/AppSession.h"
#include "desktop/Animations.h"
#include "desktop/ui/DesktopHost.h"
#include "desktop/ui/DesktopItems.h"
#include "device/DeviceClass.h"

namespace kelvara {

TAnimationImages::TAnimationImages(DesktopHost& host, QWidget* desktop)
    : QObject(desktop), FHost(host), FDesk(desktop) {}

const QByteArray* TAnimationImages::picture(int number, QString* why) {
  // why is written to without a null check, so every caller must pass a string.
  if (!IsAnimationNumber(number)) {
    *why = QStringLiteral("no animation picture %1: the pictures are 1 to %2").arg(number).arg(kAnimationPictures);
    return nullptr;
  }
  // Slot number-1 of the pool is filled only after a successful check, so a missing or bad file is
  // read again on the next call.
  std::optional<QByteArray>& holder = FPool[static_cast<size_t>(number - 1)];
  if (holder) return &*holder;
  const QString file = FHost.session().lstPath(QStringLiteral("animat%1.gif").arg(number));
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    *why = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
    return nullptr;
  }
  const QByteArray bytes = f.readAll();
  QBuffer buffer;
  buffer.setData(bytes);
  QImageReader reader(&buffer);
  // The bytes must decode to an image before they are kept; the QBuffer lets the same bytes be
  // checked without opening the file again.
  if (!reader.canRead() || reader.read().isNull()) {
    *why = QStringLiteral("%1 is not a picture: %2").arg(file, reader.errorString());
    return nullptr;
  }
  holder = bytes;
  return &*holder;
}

void TAnimationImages::setPicture(Image& image, int number) {
  // Without a picture in the pool the image is left unchanged; callers load the picture through
  // picture() first.
  const QByteArray* bytes = FPool[static_cast<size_t>(number - 1)] ? &*FPool[static_cast<size_t>(number - 1)] : nullptr;
  if (!bytes) return;
  // Every image plays its own copy of the holder's picture.
  auto* buffer = new QBuffer(image.label);
  buffer->setData(*bytes);
  auto* movie = new QMovie(buffer, QByteArray(), image.label);
  movie->setCacheMode(QMovie::CacheAll);
  movie->setScaledSize(image.label->size());
  image.label->setMovie(movie);
  // Shows the first frame; the movie only starts playing in UpdateAnimation.
  movie->jumpToFrame(0);
  if (image.movie) image.movie->deleteLater();
  image.movie = movie;
  image.number = number;
}

bool TAnimationImages::PlaceAnimation(TDeviceClass& device) {
  const int number = AnimationNumber(device);
  QString why;
  // A picture that cannot be loaded gets a permanent message, and no label is created or moved.
  if (!picture(number, &why)) {
    FHost.session().comm.messages.AddMessage(QStringLiteral("Database ") + why, AnimationFileName(number), 0,
                                             kShowPermanent);
    return false;
  }
  const QRect place = AnimationPlace(device);
  auto it = FImages.find(&device);
  if (it == FImages.end()) {
    Image image;
    image.label = new QLabel(FDesk);
    image.label->setGeometry(place);
    QLabel* label = image.label;
    // The three callbacks ask the host for layout mode, report a drop and open the device dialog.
    // The last two look the drive up from the label when the event happens instead of keeping the
    // drive's pointer.
    new DesktopItemMouse(label, {[this] { return FHost.layoutMode(); },
                                 [this, label] {
                                   if (TDeviceClass* d = deviceOf(label)) dropped(d);
                                 },
                                 [this, label] {
                                   if (TDeviceClass* d = deviceOf(label)) FHost.openDeviceManagement(*d);
                                 }});
    StackDesktopItem(label);
    setPicture(image, number);
    it = FImages.emplace(&device, image).first;
  }
  Image& image = it->second;
  // Every call applies the place and scales the movie again, so a changed box also moves an
  // existing image.
  image.label->setGeometry(place);
  if (image.movie) image.movie->setScaledSize(place.size());
  image.label->show();
  return true;
}

void TAnimationImages::UpdateAnimation(const TDeviceClass& device) {
  const auto it = FImages.find(&device);
  if (it == FImages.end() || !it->second.movie) return;
  QMovie* movie = it->second.movie;
  // A moving drive plays at the running speed, from a stop or from a pause. Otherwise a running
  // movie pauses on its current frame, and a movie never started stays on frame 0.
  if (AnimationMoves(device)) {
    movie->setSpeed(kRunningAnimationSpeed);
    if (movie->state() == QMovie::NotRunning)
      movie->start();
    else if (movie->state() == QMovie::Paused)
      movie->setPaused(false);
  } else if (movie->state() == QMovie::Running) {
    movie->setPaused(true);
  }
}

void TAnimationImages::applyRecord(TDeviceClass& device) {
  const auto it = FImages.find(&device);
  const int number = AnimationNumber(device);
  if (it == FImages.end()) {
    // No image and number 0 means there is nothing to show.
    if (number != 0) PlaceAnimation(device);
    return;
  }
  if (number == 0) {
    forget(&device);
    return;
  }
  // The picture is loaded again only when the number changed; if that fails the image is removed
  // instead of showing the old picture.
  if (number != it->second.number) {
    QString why;
    if (!picture(number, &why)) {
      FHost.session().comm.messages.AddMessage(QStringLiteral("Database ") + why, AnimationFileName(number), 0,
                                               kShowPermanent);
      forget(&device);
      return;
    }
    setPicture(it->second, number);
  }
  // PlaceAnimation finds the picture already in the pool, so the file is not read a second time.
  PlaceAnimation(device);
  UpdateAnimation(device);
}

void TAnimationImages::forget(const TDeviceClass* device) {
  const auto it = FImages.find(device);
  if (it == FImages.end()) return;
  // The device dialog that deletes the drive may have been opened from the
  // image's own double click: the image goes once that event is over.
  it->second.label->hide();
  it->second.label->deleteLater();
  FImages.erase(it);
}

QLabel* TAnimationImages::image(const TDeviceClass& device) const {
  const auto it = FImages.find(&device);
  return it == FImages.end() ? nullptr : it->second.label;
}

std::optional<QRect> TAnimationImages::place(const TDeviceClass& device) const {
  const QLabel* label = image(device);
  return label ? std::optional<QRect>(label->geometry()) : std::nullopt;
}

bool TAnimationImages::moving(const TDeviceClass& device) const {
  const auto it = FImages.find(&device);
  return it != FImages.end() && it->second.movie && it->second.movie->state() == QMovie::Running;
}

TDeviceClass* TAnimationImages::deviceOf(const QLabel* label) const {
  // Only drives still in the list: a deleted drive's image opens nothing.
  for (TDeviceClass* d : FHost.session().allDevices())
    if (image(*d) == label) return d;
  return nullptr;
}

void TAnimationImages::dropped(TDeviceClass* device) {
  // The new place is kept in the drive's record (words 0 and 1 would mean
  // "the default place", so the image keeps at least 2 pixels from the edge).
  const QPoint at = image(*device)->pos();
  AnimationBox box = device->animationBox();
  // Example: a drop at (0, 40) is stored as left 2 and top 40.
  box.left = static_cast<uint16_t>(std::max(2, at.x()));
  box.top = static_cast<uint16_t>(std::max(2, at.y()));
  device->setAnimationBox(box);
  AppSession& s = FHost.session();
  // Marks the device list for saving, when there is one, and records the Labels settings group as
  // changed.
  if (s.devices) s.devices->setSaveData(true);
  s.SettingsChanged |= SettingsGroup::Labels;
}

}  // namespace kelvara
