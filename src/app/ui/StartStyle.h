// The program's style: the platform's own, except that the icons of the
// menu bar's overflow buttons are made when first drawn. Qt makes them as
// a menu bar is built, and reading their files loads every image-format
// plugin installed (and the libraries they need): before the window's
// first paint, for a button that shows only when the menus do not fit.
#pragma once

#include <QProxyStyle>

namespace kelvara {

class TStartStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace kelvara
