// What the window tests share: a program folder in a temporary directory,
// device records, the demo drives behind the in-process port, screenshots
// on request and answering the message boxes a window opens.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/ui/MainWindow.h"
#include "scope/ui/OscilloscopeWindow.h"
#include "sim/SimSerialPort.h"
#include "support/ui_clock.h"

namespace kelvara::test {

// A program folder in a temporary directory; `shipped` copies the demo
// installation into it.
class Home {
 public:
  explicit Home(bool shipped) {
    QDir(dir.path()).mkpath(QStringLiteral("Lst"));
    if (!shipped) return;
    for (const char* f : {"SysSet.dll", "dJSON.dll"})
      copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f), QLatin1String(f));
    copy(QStringLiteral(KELVARA_SHIPPED_DB), QStringLiteral("InverterD.jpg"));
  }
  void copy(const QString& from, const QString& name) {
    QFile::remove(lst(name));
    QFile::copy(from, lst(name));
  }
  void write(const QString& name, const QByteArray& bytes) {
    QFile f(lst(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
  }
  QByteArray read(const QString& name) const {
    QFile f(lst(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString lst(const QString& name) const { return dir.filePath(QStringLiteral("Lst/") + name); }
  QString folder() const { return dir.path() + QLatin1Char('/'); }
  QTemporaryDir dir;
};

// A device record: station, tree flags (1 expanded, 2 panel open), button
// flags (1 polled, 0x80 frequency row ...) and type index; the rest zero.
inline QString record(int station, int treeFlags, int buttons, int type) {
  return QString::asprintf("%02X%02X0000%02X%02X", station, treeFlags, buttons, type) + QString(108, QLatin1Char('0'));
}

// A device list file of these (name, record) pairs.
inline QByteArray deviceList(const std::vector<std::pair<QString, QString>>& devices) {
  QString json = QStringLiteral("{\"Devs\":[");
  for (size_t i = 0; i < devices.size(); ++i)
    json += (i ? QStringLiteral(",") : QString()) +
            QStringLiteral("{\"Name\":\"%1\",\"Data\":\"%2\"}").arg(devices[i].first, devices[i].second);
  return (json + QStringLiteral("]}")).toUtf8();
}

// A second line of the installation on the in-process port SIM2 (at line
// 1's baud rate and period), and these (name, record) drives on it
// ("Line": 2), which SIM2 then serves.
inline void addSecondLine(Home& home, const std::vector<std::pair<QString, QString>>& drives) {
  QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
  QByteArray device = ini.mid(ini.indexOf("[Device]"));
  device = device.left(device.indexOf("\r\n\r\n") + 2);
  ini += "\r\n" + device.replace("[Device]", "[Line2]").replace("COM=SIM", "COM=SIM2");
  home.write(QStringLiteral("SysSet.dll"), ini);
  QByteArray list = home.read(QStringLiteral("dJSON.dll"));
  QString more;
  for (const auto& [name, data] : drives)
    more += QStringLiteral(",{\"Name\":\"%1\",\"Data\":\"%2\",\"Line\":2}").arg(name, data);
  list.insert(list.lastIndexOf("]}"), more.toUtf8());
  home.write(QStringLiteral("dJSON.dll"), list);
}

// The in-process line behind a line's port, when it is one.
inline sim::SimLine* simLineOf(TMainF& w, int line) {
  const SessionLine* l = w.session().line(line);
  auto* port = l ? dynamic_cast<sim::SimSerialPort*>(l->comm.port()) : nullptr;
  return port ? &port->line() : nullptr;
}

// The stations of a line's polling, each once, in order.
inline std::vector<int> polledStations(TMainF& w, int line) {
  std::vector<int> out;
  for (const CommandItem& it : w.session().line(line)->comm.cyclicItems())
    if (std::find(out.begin(), out.end(), it.station()) == out.end()) out.push_back(it.station());
  std::sort(out.begin(), out.end());
  return out;
}

// The panels the window opens at start are built after its first paint, a
// few in each turn of the event loop: true once every one stands.
// On the window's UiClock when it has one.
inline bool waitForPanels(TMainF& w) {
  if (UiClock* clock = UiClock::of(w)) return clock->until([&] { return !w.panelsPending(); }, 5000);
  return QTest::qWaitFor([&] { return !w.panelsPending(); }, 5000);
}

// The tree is built in the first turn after the window's first paint.
inline bool waitForTree(TMainF& w) {
  if (UiClock* clock = UiClock::of(w)) return clock->until([&] { return !w.treePending(); }, 5000);
  return QTest::qWaitFor([&] { return !w.treePending(); }, 5000);
}

// Double-clicks "示波器" / "Oscilloscope" under the drive's node of the
// tree: the window it opened, or null.
inline TOscillF* openScopeFromTree(TMainF& w, int station) {
  for (int i = 0; i < w.Tree1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = w.Tree1->topLevelItem(i);
    if (!node->text(0).endsWith(QStringLiteral("_%1").arg(station))) continue;
    for (int c = 0; c < node->childCount(); ++c) {
      QTreeWidgetItem* entry = node->child(c);
      if (entry->text(0) != QStringLiteral("示波器") && entry->text(0) != QStringLiteral("Oscilloscope")) continue;
      w.Tree1->setCurrentItem(entry);
      emit w.Tree1->itemDoubleClicked(entry, 0);
      return static_cast<TOscillF*>(w.oscilloscope());
    }
  }
  return nullptr;
}

inline sim::VirtualDrive* simDrive(TMainF& w, uint8_t station) {
  auto* port = dynamic_cast<sim::SimSerialPort*>(w.session().comm.port());
  return port ? port->line().drive(station) : nullptr;
}

inline sim::SimLine* simLine(TMainF& w) {
  auto* port = dynamic_cast<sim::SimSerialPort*>(w.session().comm.port());
  return port ? &port->line() : nullptr;
}

// The write requests (0x06, 0x10) that reached the demo drives on the line
// itself, by station and register, while this object lives: what went out
// on the wire, whatever the link meant to send.
class LineWrites {
 public:
  explicit LineWrites(TMainF& w) : FLine(simLine(w)) {
    if (!FLine) return;
    FLine->onRequest = [this](const uint8_t* f, std::size_t n) {
      if (n >= 6 && (f[1] == 0x06 || f[1] == 0x10)) FSeen.push_back({f[0], static_cast<uint16_t>(f[2] << 8 | f[3])});
    };
  }
  ~LineWrites() {
    if (FLine) FLine->onRequest = nullptr;
  }
  LineWrites(const LineWrites&) = delete;
  LineWrites& operator=(const LineWrites&) = delete;
  int count(uint8_t station, uint16_t reg) const {
    int n = 0;
    for (const auto& [s, r] : FSeen) n += s == station && r == reg;
    return n;
  }
  int total() const { return static_cast<int>(FSeen.size()); }

 private:
  sim::SimLine* FLine;
  std::vector<std::pair<uint8_t, uint16_t>> FSeen;
};

inline void screenshot(QWidget& w, const char* name) {
  const QByteArray folder = qgetenv("KELVARA_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(folder));
  w.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
}

// Code, name, default, format code and write property of a parameter in
// the home's database file, read on a connection of its own; empty when
// the file has no such row.
inline QStringList databaseRow(const Home& home, const QString& type, int id) {
  QStringList out;
  const QString connection = QStringLiteral("ui-test-check");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(home.lst(QStringLiteral("InverterD.jpg")));
    if (db.open()) {
      QSqlQuery q(db);
      q.prepare(
          QStringLiteral("SELECT FunctNo,Name,Default1,DotPosition,WriteProperty FROM V7111 "
                         "WHERE DevType=:t AND ID=:id"));
      q.bindValue(QStringLiteral(":t"), type);
      q.bindValue(QStringLiteral(":id"), id);
      if (q.exec() && q.next())
        for (int c = 0; c < 5; ++c) out << q.value(c).toString();
    }
  }
  QSqlDatabase::removeDatabase(connection);
  return out;
}

// The demo installation in English, drive 1 a V7111X with English texts.
inline void makeEnglish(Home& home) {
  QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
  ini.replace("English=0", "English=1");
  home.write(QStringLiteral("SysSet.dll"), ini);
  QByteArray devices = home.read(QStringLiteral("dJSON.dll"));
  home.write(QStringLiteral("dJSON.dll"), devices.replace("\"Data\":\"010300009F00", "\"Data\":\"010300009F05"));
}

// Runs `body` on the modal window of type W once it is up, and closes the
// window afterwards unless the body did. Call it, then do what opens the
// window. The window is looked for at every turn of the event loop it runs
// in (every 10 ms of real time, for 10 s at most), so a test waits for the
// window, not for a time.
template <class W>
void whenModal(std::function<void(W*)> body, int triesLeft = 1000) {
  QTimer::singleShot(triesLeft == 1000 ? 0 : 10, qApp, [body = std::move(body), triesLeft]() mutable {
    if (auto* m = qobject_cast<W*>(QApplication::activeModalWidget())) {
      body(m);
      if (m->isVisible()) m->reject();
      return;
    }
    if (triesLeft > 0)
      whenModal<W>(std::move(body), triesLeft - 1);
    else
      qWarning("no modal %s came up", W::staticMetaObject.className());
  });
}

// The demo installation on a fast line (115200 baud, a 20 ms period), for
// tests that wait for drives to answer.
inline void makeFastLine(Home& home) {
  QByteArray ini = home.read(QStringLiteral("SysSet.dll"));
  ini.replace("BandRate=9600", "BandRate=115200").replace("TimeMs=80", "TimeMs=20");
  home.write(QStringLiteral("SysSet.dll"), ini);
}

// Answers the next modal message box with `button` and keeps its text;
// with `shot`, a screenshot of the box first (see screenshot()). A box
// that comes after this object is gone is still answered.
class ModalAnswer {
 public:
  explicit ModalAnswer(QMessageBox::StandardButton button, const char* shot = nullptr) {
    whenModal<QMessageBox>([this, alive = FAlive, button, shot](QMessageBox* box) {
      if (*alive) {
        text = box->text();
        answered = true;
      }
      if (shot) screenshot(*box, shot);
      if (QAbstractButton* b = box->button(button))
        b->click();
      else
        box->reject();
    });
  }
  ~ModalAnswer() { *FAlive = false; }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;
  QString text;
  bool answered = false;

 private:
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace kelvara::test
