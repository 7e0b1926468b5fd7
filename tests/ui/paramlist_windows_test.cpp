// (window tests of the paramlist folder)
#include <QTest>

class ParamListWindowsTest : public QObject {
  Q_OBJECT
};

int runParamListWindowsTests(int argc, char** argv) {
  ParamListWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "paramlist_windows_test.moc"
