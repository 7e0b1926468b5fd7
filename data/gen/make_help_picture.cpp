// Draws Lst/help.jpg, the picture across the top of the help window: how the
// PC reaches its drives over RS-485 (adapter, the daisy chain with A+, B- and
// GND, a station number per drive, the termination resistor at the far end).
// Run by developers after changing the drawing, never by the build:
//
//   cmake --build build --target kelvara-help-picture
//   build/data/kelvara-help-picture data/Lst/help.jpg
//
// The window shows the picture 511 x 105; it is drawn at twice that size so
// that it stays sharp on a dense screen.
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

constexpr int kWidth = 1022;
constexpr int kHeight = 210;

const QColor kInk(38, 50, 56);
const QColor kLineA(198, 40, 40);
const QColor kLineB(21, 101, 192);
const QColor kLineGnd(69, 90, 100);
const QColor kBox(236, 239, 241);
const QColor kHeader(28, 104, 190);

constexpr int kBusA = 146, kBusB = 170, kBusGnd = 194;

QFont Font(int pixels, bool bold = false) {
  QFont f(QStringLiteral("WenQuanYi Micro Hei"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

void Text(QPainter& p, const QRectF& r, const QString& text, int pixels, int flags = Qt::AlignCenter, bool bold = false,
          const QColor& colour = kInk) {
  p.setFont(Font(pixels, bold));
  p.setPen(colour);
  p.drawText(r, flags, text);
}

void Dot(QPainter& p, QPointF at, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(at, 4.5, 4.5);
}

void Pc(QPainter& p) {
  p.setPen(QPen(kInk, 3));
  p.setBrush(QColor(55, 71, 79));
  p.drawRoundedRect(QRectF(24, 48, 104, 70), 6, 6);
  p.setBrush(QColor(144, 202, 249));
  p.drawRect(QRectF(32, 56, 88, 54));
  p.setBrush(QColor(55, 71, 79));
  p.drawRect(QRectF(66, 118, 20, 10));
  p.drawRoundedRect(QRectF(18, 128, 116, 12), 4, 4);
  Text(p, QRectF(32, 56, 88, 54), QStringLiteral("Kelvara"), 18, Qt::AlignCenter, true, kInk);
  Text(p, QRectF(0, 144, 152, 26), QStringLiteral("PC 电脑"), 20);
}

void Adapter(QPainter& p) {
  // USB cable from the PC.
  p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath cable(QPointF(134, 96));
  cable.cubicTo(QPointF(160, 96), QPointF(160, 90), QPointF(186, 90));
  p.drawPath(cable);
  Text(p, QRectF(136, 64, 52, 24), QStringLiteral("USB"), 17);

  p.setPen(QPen(kInk, 3));
  p.setBrush(kBox);
  p.drawRoundedRect(QRectF(186, 58, 118, 66), 8, 8);
  Text(p, QRectF(186, 60, 118, 30), QStringLiteral("USB–RS485"), 20, Qt::AlignCenter, true);
  Text(p, QRectF(186, 90, 118, 30), QStringLiteral("转换器 adapter"), 17);

  // Its three terminals go down to the bus.
  const QColor colours[] = {kLineA, kLineB, kLineGnd};
  const int levels[] = {kBusA, kBusB, kBusGnd};
  for (int i = 0; i < 3; ++i) {
    const double x = 216 + 30 * i;
    p.setPen(QPen(colours[i], 4));
    p.drawLine(QPointF(x, 124), QPointF(x, levels[i]));
    p.drawLine(QPointF(x, levels[i]), QPointF(948, levels[i]));
    Dot(p, QPointF(x, 124), colours[i]);
  }
  Text(p, QRectF(306, kBusA - 24, 60, 22), QStringLiteral("A+"), 17, Qt::AlignLeft | Qt::AlignVCenter, true, kLineA);
  Text(p, QRectF(306, kBusB - 22, 60, 22), QStringLiteral("B−"), 17, Qt::AlignLeft | Qt::AlignVCenter, true, kLineB);
  Text(p, QRectF(306, kBusGnd - 22, 60, 22), QStringLiteral("GND"), 17, Qt::AlignLeft | Qt::AlignVCenter, true,
       kLineGnd);
}

void Drive(QPainter& p, double left, int station) {
  const QRectF box(left, 30, 136, 92);
  p.setPen(QPen(kInk, 3));
  p.setBrush(kBox);
  p.drawRoundedRect(box, 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(kHeader);
  p.drawRect(QRectF(left + 2, 32, 132, 26));
  Text(p, QRectF(left, 32, 136, 26), QStringLiteral("变频器 Drive %1").arg(station), 18, Qt::AlignCenter, true,
       Qt::white);
  // A small keypad display and the station number.
  p.setBrush(QColor(27, 94, 32));
  p.drawRect(QRectF(left + 10, 64, 54, 24));
  Text(p, QRectF(left + 10, 64, 54, 24), QStringLiteral("50.00"), 17, Qt::AlignCenter, true, QColor(165, 214, 167));
  Text(p, QRectF(left + 66, 62, 70, 28), QStringLiteral("站号 %1").arg(station), 17);
  Text(p, QRectF(left + 66, 86, 70, 28), QStringLiteral("station %1").arg(station), 15);

  // Terminals A, B, GND tapped off the bus.
  const QColor colours[] = {kLineA, kLineB, kLineGnd};
  const int levels[] = {kBusA, kBusB, kBusGnd};
  for (int i = 0; i < 3; ++i) {
    const double x = left + 38 + 30 * i;
    p.setPen(QPen(colours[i], 3));
    p.drawLine(QPointF(x, 122), QPointF(x, levels[i]));
    Dot(p, QPointF(x, levels[i]), colours[i]);
    Dot(p, QPointF(x, 122), colours[i]);
  }
}

void Termination(QPainter& p) {
  // 120 ohm between A+ and B- at the far end of the line.
  const double x = 962;
  p.setPen(QPen(kLineA, 4));
  p.drawLine(QPointF(948, kBusA), QPointF(x, kBusA));
  p.setPen(QPen(kLineB, 4));
  p.drawLine(QPointF(948, kBusB), QPointF(x, kBusB));
  p.setPen(QPen(kInk, 3));
  p.drawLine(QPointF(x, kBusA), QPointF(x, kBusB));
  p.setBrush(QColor(255, 224, 130));
  p.drawRect(QRectF(x - 7, kBusA + 2, 14, kBusB - kBusA - 4));
  Dot(p, QPointF(x, kBusA), kLineA);
  Dot(p, QPointF(x, kBusB), kLineB);
  Text(p, QRectF(892, 62, 130, 24), QStringLiteral("120 Ω"), 20, Qt::AlignCenter, true);
  Text(p, QRectF(892, 86, 130, 24), QStringLiteral("终端电阻"), 18);
  Text(p, QRectF(892, 108, 130, 24), QStringLiteral("termination"), 16);
  p.setPen(QPen(kInk, 2));
  p.drawLine(QPointF(x, 134), QPointF(x, kBusA - 6));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvara-help-picture OUTPUT.jpg\n");
    return 2;
  }
  if (!QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei")))
    std::fprintf(stderr, "kelvara-help-picture: WenQuanYi Micro Hei is not installed; Chinese may show as boxes\n");

  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(QColor(250, 251, 252));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  Text(p, QRectF(14, 4, 700, 26),
       QStringLiteral("RS-485 接线 wiring · 每台变频器一个站号 one station number per drive"), 18,
       Qt::AlignLeft | Qt::AlignVCenter, true);
  Pc(p);
  Adapter(p);
  for (int i = 0; i < 3; ++i) Drive(p, 392 + 166 * i, i + 1);
  Termination(p);
  p.setPen(QPen(QColor(176, 190, 197), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(1, 1, kWidth - 2, kHeight - 2));
  p.end();

  QImageWriter writer(QString::fromLocal8Bit(argv[1]), "jpg");
  writer.setQuality(90);
  if (!writer.write(image)) {
    std::fprintf(stderr, "kelvara-help-picture: cannot write %s: %s\n", argv[1], qPrintable(writer.errorString()));
    return 1;
  }
  return 0;
}
