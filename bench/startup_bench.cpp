// The first painted main window of the demo with 8 and with 247 simulated
// drives of a type with 5,000 parameters on the in-process SIM port, every
// panel open, beside a bare Qt window's first paint, in the same run and in
// turn. For the real window also the time until its last panel stands and
// the longest turn of the event loop meanwhile (what input would wait).
// Also the virtual line's drives built as start-up builds them (each type's
// parameters read once) beside reading them again for every drive. Prints
// medians; asserts nothing. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise (e.g. xcb under xvfb-run).
//
//   build/bin/startup_bench [ROUNDS]
//   build/bin/startup_bench --make FOLDER DRIVES   (an installation for
//                                                   bench/first_paint.sh)
//   build/bin/startup_bench --shot FOLDER FILE.png (the window on it, its
//                                                   panels built and two
//                                                   seconds of answers)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/ParamDatabase.h"
#include "app/ui/MainWindow.h"
#include "sim/DriveLoader.h"
#include "sim/SimSerialPort.h"

using namespace kelvara;

namespace {

constexpr int kParameters = 5000;
const char* const kType = "V5000";

// Notes the first paint of any widget of one window.
class FirstPaint : public QObject {
 public:
  QWidget* window = nullptr;
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window)
      painted = true;
    return false;
  }
};

struct Shown {
  double paintMs = -1;  // to the first paint
  double madeMs = 0;    // of which the constructor
  double allMs = -1;    // to the last panel built (the real window)
  double stallMs = 0;   // the longest turn of the event loop after the first paint
};

// From `make` to the first paint of the window it returns; for the real
// window, on until its panels stand.
Shown show(const std::function<QWidget*()>& make) {
  Shown r;
  FirstPaint watch;
  qApp->installEventFilter(&watch);
  QElapsedTimer t;
  t.start();
  std::unique_ptr<QWidget> w(make());
  auto* real = qobject_cast<TMainF*>(w.get());
  // The demo line makes all its virtual drives at its first look, inside
  // some turn of the event loop: that is the simulator's work, not the
  // window's (a real line has its drives already). Made here, untimed.
  qint64 untimedNs = 0;
  if (auto* port = real ? dynamic_cast<sim::SimSerialPort*>(real->session().comm.port()) : nullptr) {
    QElapsedTimer line;
    line.start();
    port->line();
    untimedNs = line.nsecsElapsed();
  }
  const auto ms = [&] { return static_cast<double>(t.nsecsElapsed() - untimedNs) / 1e6; };
  r.madeMs = ms();
  watch.window = w.get();
  w->show();
  while (!watch.painted && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 1);
  if (watch.painted) r.paintMs = ms();
  qApp->removeEventFilter(&watch);
  while (real && t.elapsed() < 60000) {
    if (!real->panelsPending()) {
      r.allMs = ms();
      break;
    }
    QElapsedTimer turn;
    turn.start();
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    r.stallMs = std::max(r.stallMs, static_cast<double>(turn.nsecsElapsed()) / 1e6);
  }
  w->hide();
  return r;
}

// The installation's two files the window rewrites at close, as made.
struct Installation {
  QString folder;
  QByteArray settings, devices;
  void restore() const {
    for (const auto& [name, bytes] :
         {std::pair{QStringLiteral("SysSet.dll"), settings}, std::pair{QStringLiteral("dJSON.dll"), devices}}) {
      QFile f(folder + QStringLiteral("Lst/") + name);
      if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
  }
};

// The demo installation with `drives` drives (stations 1..drives) of a type
// with 5,000 parameters, every panel open, the drives on the SIM port.
bool makeInstallation(Installation& in, int drives) {
  const QString folder = in.folder;
  QDir(folder).mkpath(QStringLiteral("Lst"));
  const QString lst = folder + QStringLiteral("Lst/");
  if (!QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), lst + QStringLiteral("InverterD.jpg"))) return false;
  QFile shipped(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"));
  if (!shipped.open(QIODevice::ReadOnly)) return false;
  QByteArray ini = shipped.readAll();
  ini.replace("V7111X General drive=V7111X", QByteArray("V7111X General drive=V7111X\r\nV5000 big=") + kType);
  ini += QByteArray("\r\n[") + kType + "]\r\n01037000=000C59\r\n01033000=000159\r\n01038000=000166\r\n";
  in.settings = ini;
  QString devs = QStringLiteral("{\"Devs\":[");
  for (int d = 1; d <= drives; ++d)
    devs += QStringLiteral("%1{\"Name\":\"drive %2\",\"Data\":\"%3\"}")
                .arg(d > 1 ? QStringLiteral(",") : QString())
                .arg(d)
                .arg(QString::asprintf("%02X0300009F06", d) + QString(108, QLatin1Char('0')));
  devs += QStringLiteral("]}");
  in.devices = devs.toUtf8();
  in.restore();
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
    db.setDatabaseName(lst + QStringLiteral("InverterD.jpg"));
    ok = db.open() && db.transaction();
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO V7111 (FunctNo,ID,Name,Default1,MaxValue,MinValue,DotPosition,DevType,"
                       "Unit,WriteProperty) VALUES (:f,:id,:n,0,'65535','0',0,:t,'',0)"));
    for (int k = 0; ok && k < kParameters; ++k) {
      q.bindValue(QStringLiteral(":f"), QStringLiteral("P%1.%2").arg(k / 100).arg(k % 100, 2, 10, QLatin1Char('0')));
      q.bindValue(QStringLiteral(":id"), 0xA000 + k);
      q.bindValue(QStringLiteral(":n"), QStringLiteral("parameter %1").arg(k));
      q.bindValue(QStringLiteral(":t"), QLatin1String(kType));
      ok = q.exec();
    }
    ok = ok && db.commit();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
  return ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 4 && qstrcmp(argv[1], "--make") == 0) {
    Installation in;
    in.folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/');
    if (makeInstallation(in, QString::fromLocal8Bit(argv[3]).toInt())) return 0;
    std::fprintf(stderr, "startup_bench: cannot make the installation in %s\n", argv[2]);
    return 1;
  }
  if (argc == 4 && qstrcmp(argv[1], "--shot") == 0) {
    TMainF w(QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/'));
    w.show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000 || (w.panelsPending() && t.elapsed() < 60000))
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return w.grab().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  }
  const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
  const int sizes[] = {8, 247};
  QTemporaryDir dir;
  std::vector<Installation> installations;
  for (const int drives : sizes) {
    Installation& in = installations.emplace_back();
    in.folder = dir.path() + QStringLiteral("/%1/").arg(drives);
    if (!makeInstallation(in, drives)) {
      std::fprintf(stderr, "startup_bench: cannot make the installation in %s\n", qPrintable(in.folder));
      return 1;
    }
  }

  // The virtual drives alone, the way start-up builds them and the way it
  // did before, each type's parameters read again for every drive.
  std::vector<double> perType, perDrive;
  {
    MessageList messages;
    ParamDatabase db(installations[0].folder + QStringLiteral("Lst/InverterD.jpg"), messages);
    const auto clock = [] { return int64_t{0}; };
    for (int r = 0; r < rounds; ++r) {
      QElapsedTimer t;
      t.start();
      std::vector<std::unique_ptr<sim::VirtualDrive>> a;
      sim::TypeParams params(db);
      for (int d = 1; d <= sizes[0]; ++d)
        a.push_back(
            sim::MakeDrive({static_cast<uint8_t>(d), QLatin1String(kType)}, params.of(QLatin1String(kType)), clock));
      perType.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      t.restart();
      std::vector<std::unique_ptr<sim::VirtualDrive>> b;
      for (int d = 1; d <= sizes[0]; ++d)
        b.push_back(sim::MakeDrive({static_cast<uint8_t>(d), QLatin1String(kType)}, db, clock));
      perDrive.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
  }

  std::vector<double> bare;
  std::vector<std::vector<Shown>> kelvara(std::size(sizes));
  for (int r = 0; r < rounds; ++r) {
    bare.push_back(show([] {
                     auto* w = new QMainWindow;
                     w->resize(1280, 800);
                     return w;
                   }).paintMs);
    for (size_t i = 0; i < std::size(sizes); ++i) {
      installations[i].restore();  // the close before wrote the panels' places
      kelvara[i].push_back(show([&] { return new TMainF(installations[i].folder); }));
    }
  }
  const double b = median(bare);
  std::printf("first painted window, %d rounds (median), platform %s:\n", rounds, qPrintable(app.platformName()));
  std::printf("  bare Qt main window                                %7.1f ms\n", b);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::vector<double> paint, made, all, stall;
    for (const Shown& s : kelvara[i]) {
      paint.push_back(s.paintMs);
      made.push_back(s.madeMs);
      all.push_back(s.allMs);
      stall.push_back(s.stallMs);
    }
    std::printf("  kelvara, %3d SIM drives, every panel open          %7.1f ms = %.2fx bare\n", sizes[i], median(paint),
                median(paint) / std::max(0.001, b));
    std::printf("    of which the start-up steps (window created)     %7.1f ms\n", median(made));
    std::vector<double> painted;
    for (size_t k = 0; k < paint.size(); ++k) painted.push_back(paint[k] - made[k]);
    std::printf("    and then shown and painted                       %7.1f ms = %.2fx bare\n", median(painted),
                median(painted) / std::max(0.001, b));
    std::printf("    every panel built                                %7.1f ms\n", median(all));
    std::printf("    longest event-loop turn meanwhile                %7.1f ms (worst round %.1f ms)\n", median(stall),
                *std::max_element(stall.begin(), stall.end()));
  }
  std::printf("virtual drives of the SIM port (%d of one type, %d parameters):\n", sizes[0], kParameters);
  std::printf("  each type read once                                %7.1f ms\n", median(perType));
  std::printf("  read again for every drive                         %7.1f ms = %.1fx\n", median(perDrive),
              median(perDrive) / std::max(0.001, median(perType)));
  return 0;
}
