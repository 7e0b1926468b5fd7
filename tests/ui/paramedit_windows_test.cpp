// (window tests of the paramedit folder)
#include <QTest>

class ParamEditWindowsTest : public QObject {
  Q_OBJECT
};

int runParamEditWindowsTests(int argc, char** argv) {
  ParamEditWindowsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "paramedit_windows_test.moc"
