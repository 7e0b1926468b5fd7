#include "app/ui/StartStyle.h"

#include <QIconEngine>
#include <QPainter>

namespace kelvara {

namespace {

// The base style's icon, asked for the first time it is drawn or measured.
class LaterIconEngine : public QIconEngine {
 public:
  LaterIconEngine(const QStyle* style, QStyle::StandardPixmap which) : FStyle(style), FWhich(which) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  bool isNull() override { return icon().isNull(); }
  QString key() const override { return QStringLiteral("kelvara-later"); }
  QIconEngine* clone() const override { return new LaterIconEngine(*this); }

 private:
  const QIcon& icon() {
    if (!FMade) {
      FIcon = FStyle->standardIcon(FWhich);
      FMade = true;
    }
    return FIcon;
  }

  const QStyle* FStyle;  // the proxied style, which lives as long as the application
  QStyle::StandardPixmap FWhich;
  QIcon FIcon;
  bool FMade = false;
};

}  // namespace

QIcon TStartStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const {
  // Asked for without an option, as the menu bar's buttons do: nothing of
  // the asker is needed later.
  if (!option && (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton))
    return QIcon(new LaterIconEngine(baseStyle(), which));
  return QProxyStyle::standardIcon(which, option, widget);
}

}  // namespace kelvara
