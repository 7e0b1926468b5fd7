// A bare Qt main window of the size of Kelvara's, and nothing else: the
// peer of the program's start in bench/first_paint.sh.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("bare"));
  w.resize(1280, 800);
  w.show();
  return app.exec();
}
