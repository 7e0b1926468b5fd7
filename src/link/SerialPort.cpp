/*
 * Maps parity and stop bits to display texts and back, and gives a port's error in the user's
 * words through PortErrorWords.
 */
#include "link/SerialPort.h"

#include "link/FrameWords.h"

namespace kelvara {

QString SerialPort::errorWords(bool english) const {
  return PortErrorWords(errorString(), english);
}

QString ParityText(Parity p) {
  switch (p) {
    case Parity::None: return QStringLiteral("NO check");
    case Parity::Odd: return QStringLiteral("Odd parity");
    case Parity::Even: return QStringLiteral("Even parity");
  }
  // Reached only for a value outside the three enumerators.
  return QStringLiteral("NO check");
}

Parity ParityFromText(const QString& text) {
  if (text == QLatin1String("NO check")) return Parity::None;
  if (text == QLatin1String("Odd parity")) return Parity::Odd;
  // Any other text, empty included, reads as even parity.
  return Parity::Even;
}

QString StopBitsText(StopBits s) {
  switch (s) {
    case StopBits::One: return QStringLiteral("1");
    case StopBits::OneAndHalf: return QStringLiteral("1.5");
    case StopBits::Two: return QStringLiteral("2");
  }
  return QStringLiteral("1");
}

StopBits StopBitsFromText(const QString& text) {
  if (text == QLatin1String("1")) return StopBits::One;
  if (text == QLatin1String("2")) return StopBits::Two;
  // Unmatched text reads as 1.5, so only the texts StopBitsText writes survive a round trip.
  return StopBits::OneAndHalf;
}

}  // namespace kelvara
