// A bare Qt main window of the size of Kelvara's, and nothing else: the
// peer of the program's start in bench/first_paint.sh. With --menu-and-tree
// it holds a menu bar and a tree of a few items too: the least a window
// with texts pays (fonts, the accessibility bridge an item view starts).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTreeWidget>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("bare"));
  if (argc > 1 && std::strcmp(argv[1], "--menu-and-tree") == 0) {
    for (const char* title : {"Settings", "Window", "Help"})
      w.menuBar()->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Exit"));
    auto* tree = new QTreeWidget(&w);
    tree->setHeaderHidden(true);
    for (int i = 1; i <= 8; ++i) new QTreeWidgetItem(tree, {QStringLiteral("drive %1").arg(i)});
    w.setCentralWidget(tree);
  }
  w.resize(1280, 800);
  w.show();
  return app.exec();
}
