// The lines dialog as a technician uses it: a line added and edited through
// the form's widgets (a refused field said in the form, which stays open),
// a line with drives removed only when the question is answered yes, its
// drives then shown on a grey row that a new line of that number brings
// back; the dialog's result is lines().
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/ui/LinesWindow.h"
#include "support/ui_support.h"

using namespace kelvara;
using kelvara::test::screenshot;

namespace {

LineSettings makeLine(int number, const char* port, const char* name = "") {
  LineSettings l;
  l.number = number;
  l.COM = QString::fromUtf8(port);
  l.Name = QString::fromUtf8(name);
  return l;
}

// Line 1 and line 3 with drives, and a drive on line 2, which the
// installation lacks.
struct Bench {
  explicit Bench(bool english) : d({makeLine(3, "COM3", "Pumps"), makeLine(1, "/dev/ttyUSB0")}, drives(), english) {
    d.show();
  }
  static DrivesByLine drives() {
    return {{1, {{QStringLiteral("Pump 1"), 1}}},
            {3, {{QStringLiteral("Fan"), 4}, {QStringLiteral("Mixer"), 1}}},
            {2, {{QStringLiteral("Orphan"), 9}}}};
  }
  std::vector<int> numbers() const {
    std::vector<int> out;
    for (const LineSettings& l : d.lines()) out.push_back(l.number);
    return out;
  }
  const LineSettings& line(int number) const {
    for (const LineSettings& l : d.lines())
      if (l.number == number) return l;
    static const LineSettings none;
    return none;
  }
  QStringList column(int c) const {
    QStringList out;
    for (int r = 0; r < d.Grid->rowCount(); ++r) out << d.Grid->item(r, c)->text();
    return out;
  }
  TLinesF d;
};

// Runs `action` and, once a modal window of type W comes up while it runs,
// `body` on it (a window the body leaves open is then closed). Polls only
// while `action` runs, so a window that never comes leaves nothing behind.
// True when the window came.
template <class W>
bool onModal(const std::function<void()>& action, const std::function<void(W*)>& body) {
  bool came = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!w || came) return;
    came = true;
    body(w);
    if (w->isVisible()) w->reject();
  });
  poll.start();
  action();
  return came;
}

// The question `action` asks, answered with `button`; empty when none came.
QString answered(const std::function<void()>& action, QMessageBox::StandardButton button, const char* shot = nullptr) {
  QString text;
  onModal<QMessageBox>(action, [&](QMessageBox* box) {
    text = box->text();
    if (shot) screenshot(*box, shot);
    box->button(button)->click();
  });
  return text;
}

}  // namespace

class LinesWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void showsTheLinesAndTheDrivesWithoutALine() {
    Bench b(false);
    QCOMPARE(b.d.windowTitle(), QStringLiteral("线路"));
    QCOMPARE(b.column(0), (QStringList{"1", "2", "3"}));
    QCOMPARE(b.column(2), (QStringList{"/dev/ttyUSB0", "（没有这条线路）", "COM3"}));
    QCOMPARE(b.column(8), (QStringList{"1", "1", "2"}));
    QVERIFY(b.d.LabHint->isVisible());
    QStringList buttons;
    for (QPushButton* p : {b.d.BtnAdd, b.d.BtnEdit, b.d.BtnRemove, b.d.BtnOk, b.d.BtnCancel}) buttons << p->text();
    QCOMPARE(buttons, (QStringList{"增加", "修改", "删除", "确定", "取消"}));
    // Line 1 is [Device]: it stays.
    b.d.selectNumber(1);
    QVERIFY(b.d.BtnEdit->isEnabled());
    QVERIFY(!b.d.BtnRemove->isEnabled());
    b.d.RemoveClick();
    QCOMPARE(b.numbers(), (std::vector<int>{1, 3}));
    // A grey row is no line to edit or remove.
    b.d.selectNumber(2);
    QVERIFY(!b.d.BtnEdit->isEnabled());
    QVERIFY(!b.d.BtnRemove->isEnabled());
    b.d.selectNumber(3);
    screenshot(b.d, "lines-dialog-zh.png");
  }

  void addAndEditThroughTheForm() {
    Bench b(false);
    b.d.selectNumber(1);
    const bool came = onModal<TLineFormF>(
        [&] { b.d.BtnAdd->click(); },
        [](TLineFormF* f) {
          QCOMPARE(f->windowTitle(), QStringLiteral("增加线路"));
          // The lowest free number that no drive waits for (2 has one).
          QCOMPARE(f->CbNumber->currentText(), QStringLiteral("4"));
          QVERIFY(f->LabDrives->isHidden());
          QVERIFY(f->CbPort->isEditable());
          // A refused field is said in the form, which stays open.
          f->CbPort->setEditText(QStringLiteral("/dev/ttyUSB0"));
          QVERIFY(!f->LabAdvice->isHidden());  // a serial port: the baud rate's advice
          f->BtnOk->click();
          QVERIFY(f->isVisible());
          QVERIFY2(f->LabError->text().contains(QStringLiteral("已由线路 1 使用")), qPrintable(f->LabError->text()));
          screenshot(*f, "line-form-zh.png");
          // A gateway: no baud rate, parity or stop bits, and no advice on them.
          f->CbPort->setEditText(QStringLiteral("tcp://10.0.0.9"));
          QVERIFY(!f->CbBaud->isEnabled());
          QVERIFY(!f->CbParity->isEnabled());
          QVERIFY(f->LabAdvice->isHidden());
          f->EdName->setText(QStringLiteral("网关"));
          f->EdPeriod->setText(QStringLiteral("30"));
          f->BtnOk->click();
          QVERIFY(!f->isVisible());
        });
    QVERIFY(came);
    QCOMPARE(b.numbers(), (std::vector<int>{1, 3, 4}));
    QCOMPARE(b.line(4).COM, QStringLiteral("tcp://10.0.0.9"));
    QCOMPARE(b.line(4).Name, QStringLiteral("网关"));
    QCOMPARE(b.line(4).TimeMs, 30);
    QCOMPARE(b.d.selectedNumber(), 4);
    QCOMPARE(b.column(3)[3], QStringLiteral("—"));  // no baud rate on a network line

    // Editing line 3 keeps its number; a bad period is refused in the form.
    b.d.selectNumber(3);
    QVERIFY(onModal<TLineFormF>([&] { b.d.BtnEdit->click(); },
                                [](TLineFormF* f) {
                                  QCOMPARE(f->CbNumber->currentText(), QStringLiteral("3"));
                                  QVERIFY(!f->CbNumber->isEnabled());
                                  QCOMPARE(f->CbPort->currentText(), QStringLiteral("COM3"));
                                  QCOMPARE(f->EdName->text(), QStringLiteral("Pumps"));
                                  f->CbBaud->setEditText(QStringLiteral("19200"));
                                  f->CbParity->setCurrentText(QStringLiteral("Even parity"));
                                  f->EdPeriod->setText(QStringLiteral("0"));
                                  f->BtnOk->click();
                                  QVERIFY(f->isVisible());
                                  QVERIFY(f->LabError->text().contains(QStringLiteral("TimeMs")));
                                  f->EdPeriod->setText(QStringLiteral("40"));
                                  f->CbFast->setChecked(true);
                                  f->BtnOk->click();
                                }));
    const LineSettings& third = b.line(3);
    QCOMPARE(third.BandRate, 19200);
    QCOMPARE(third.Parity, QStringLiteral("Even parity"));
    QCOMPARE(third.TimeMs, 40);
    QVERIFY(third.FaseSend);
    QCOMPARE(third.Name, QStringLiteral("Pumps"));
    QCOMPARE(b.column(6)[2], QStringLiteral("40"));

    // A form cancelled changes nothing.
    const QString before = b.line(3).COM;
    QVERIFY(onModal<TLineFormF>([&] { b.d.EditClick(); },
                                [](TLineFormF* f) {
                                  f->CbPort->setEditText(QStringLiteral("COM9"));
                                  f->BtnCancel->click();
                                }));
    QCOMPARE(b.line(3).COM, before);
    b.d.BtnOk->click();
    QCOMPARE(b.d.result(), int(QDialog::Accepted));
  }

  void removingALineWithDrivesAsksAndTheirNumberComesBack() {
    Bench b(false);
    b.d.selectNumber(3);
    // No: the line stays.
    const QString asked = answered([&] { b.d.BtnRemove->click(); }, QMessageBox::No, "line-remove-question-zh.png");
    QVERIFY2(asked.startsWith(QStringLiteral("线路 3 上有 2 台变频器：Fan（站号 4）、Mixer（站号 1）。")),
             qPrintable(asked));
    QVERIFY(asked.contains(QStringLiteral("不会丢失")));
    QCOMPARE(b.numbers(), (std::vector<int>{1, 3}));
    // Yes: it goes, and its drives wait on a grey row of their number.
    QVERIFY(!answered([&] { b.d.BtnRemove->click(); }, QMessageBox::Yes).isEmpty());
    QCOMPARE(b.numbers(), (std::vector<int>{1}));
    QCOMPARE(b.column(0), (QStringList{"1", "2", "3"}));
    QCOMPARE(b.column(2)[2], QStringLiteral("（没有这条线路）"));
    QCOMPARE(b.d.selectedNumber(), 3);
    QVERIFY(!b.d.BtnRemove->isEnabled());

    // Add on the grey row offers its number and says whose it is.
    QVERIFY(onModal<TLineFormF>([&] { b.d.AddClick(); },
                                [](TLineFormF* f) {
                                  QCOMPARE(f->CbNumber->currentText(), QStringLiteral("3"));
                                  QVERIFY(f->LabDrives->text().startsWith(QStringLiteral("线路 3 上有 2 台变频器")));
                                  screenshot(*f, "line-form-drives-zh.png");
                                  f->CbPort->setEditText(QStringLiteral("/dev/ttyUSB3"));
                                  f->BtnOk->click();
                                }));
    QCOMPARE(b.numbers(), (std::vector<int>{1, 3}));
    QCOMPARE(b.line(3).COM, QStringLiteral("/dev/ttyUSB3"));

    // A line without drives goes without a question.
    QVERIFY(onModal<TLineFormF>([&] { b.d.AddClick(); },
                                [](TLineFormF* f) {
                                  QCOMPARE(f->CbNumber->currentText(), QStringLiteral("4"));
                                  f->CbPort->setEditText(QStringLiteral("SIM4"));
                                  f->BtnOk->click();
                                }));
    b.d.selectNumber(4);
    QVERIFY(answered([&] { b.d.RemoveClick(); }, QMessageBox::Yes).isEmpty());
    QCOMPARE(b.numbers(), (std::vector<int>{1, 3}));
    b.d.BtnCancel->click();
    QCOMPARE(b.d.result(), int(QDialog::Rejected));
  }

  void englishTextsAndScreenshots() {
    Bench b(true);
    QCOMPARE(b.d.windowTitle(), QStringLiteral("Lines"));
    QStringList buttons;
    for (QPushButton* p : {b.d.BtnAdd, b.d.BtnEdit, b.d.BtnRemove, b.d.BtnOk, b.d.BtnCancel}) buttons << p->text();
    QCOMPARE(buttons, (QStringList{"Add", "Edit", "Remove", "OK", "Cancel"}));
    QCOMPARE(b.column(2)[1], QStringLiteral("(no such line)"));
    b.d.selectNumber(3);
    screenshot(b.d, "lines-dialog-en.png");
    QVERIFY(onModal<TLineFormF>([&] { b.d.EditClick(); },
                                [](TLineFormF* f) {
                                  QCOMPARE(f->windowTitle(), QStringLiteral("Edit Line"));
                                  f->EdPeriod->setText(QStringLiteral("50"));
                                  QVERIFY2(f->LabAdvice->text().contains(QStringLiteral("is too short")),
                                           qPrintable(f->LabAdvice->text()));
                                  screenshot(*f, "line-form-en.png");
                                }));
    const QString asked = answered([&] { b.d.RemoveClick(); }, QMessageBox::No, "line-remove-question-en.png");
    QVERIFY2(asked.startsWith(QStringLiteral("Line 3 has 2 drives: Fan (station 4), Mixer (station 1).")),
             qPrintable(asked));
    QCOMPARE(b.numbers(), (std::vector<int>{1, 3}));
  }
};

int runLinesWindowTests(int argc, char** argv) {
  LinesWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "lines_window_test.moc"
