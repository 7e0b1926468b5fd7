// The oscilloscope window on the demo drives.
#include <QTest>

class ScopeWindowTest : public QObject {
  Q_OBJECT
};

int runScopeWindowTests(int argc, char** argv) {
  ScopeWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "scope_window_test.moc"
