// The first painted main window of the demo with eight simulated drives of a
// type with 5,000 parameters on the in-process SIM port, beside a bare Qt
// window's first paint, in the same run and alternately. Also the virtual
// line's drives built as start-up builds them (each type's parameters read
// once) beside reading them again for every drive. Prints medians; asserts
// nothing. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
//
//   build/bin/startup_bench [ROUNDS]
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

using namespace kelvara;

namespace {

constexpr int kDrives = 8;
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

// Milliseconds from `make` to the first paint of the window it returns;
// `madeMs` (when given) receives the part `make` took.
double firstPaintMs(const std::function<QWidget*()>& make, double* madeMs = nullptr) {
  FirstPaint watch;
  qApp->installEventFilter(&watch);
  QElapsedTimer t;
  t.start();
  std::unique_ptr<QWidget> w(make());
  if (madeMs) *madeMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
  watch.window = w.get();
  w->show();
  while (!watch.painted && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 1);
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  qApp->removeEventFilter(&watch);
  w->hide();
  return watch.painted ? ms : -1;
}

// The demo installation with eight drives of a type with 5,000 parameters,
// every panel open, the drives on the SIM port.
bool makeInstallation(const QString& folder) {
  QDir(folder).mkpath(QStringLiteral("Lst"));
  const QString lst = folder + QStringLiteral("Lst/");
  if (!QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), lst + QStringLiteral("InverterD.jpg"))) return false;
  QFile in(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"));
  if (!in.open(QIODevice::ReadOnly)) return false;
  QByteArray ini = in.readAll();
  ini.replace("V7111X General drive=V7111X", QByteArray("V7111X General drive=V7111X\r\nV5000 big=") + kType);
  ini += QByteArray("\r\n[") + kType + "]\r\n01037000=000C59\r\n01033000=000159\r\n01038000=000166\r\n";
  QFile out(lst + QStringLiteral("SysSet.dll"));
  if (!out.open(QIODevice::WriteOnly) || out.write(ini) != ini.size()) return false;
  out.close();
  QString devs = QStringLiteral("{\"Devs\":[");
  for (int d = 1; d <= kDrives; ++d)
    devs += QStringLiteral("%1{\"Name\":\"drive %2\",\"Data\":\"%3\"}")
                .arg(d > 1 ? QStringLiteral(",") : QString())
                .arg(d)
                .arg(QString::asprintf("%02X0300009F06", d) + QString(108, QLatin1Char('0')));
  devs += QStringLiteral("]}");
  QFile list(lst + QStringLiteral("dJSON.dll"));
  if (!list.open(QIODevice::WriteOnly)) return false;
  list.write(devs.toUtf8());
  list.close();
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
  const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/");
  if (!makeInstallation(folder)) {
    std::fprintf(stderr, "startup_bench: cannot make the installation in %s\n", qPrintable(folder));
    return 1;
  }

  // The virtual drives alone, the way start-up builds them and the way it
  // did before, each type's parameters read again for every drive.
  std::vector<double> perType, perDrive;
  {
    MessageList messages;
    ParamDatabase db(folder + QStringLiteral("Lst/InverterD.jpg"), messages);
    const auto clock = [] { return int64_t{0}; };
    for (int r = 0; r < rounds; ++r) {
      QElapsedTimer t;
      t.start();
      std::vector<std::unique_ptr<sim::VirtualDrive>> a;
      sim::TypeParams params(db);
      for (int d = 1; d <= kDrives; ++d)
        a.push_back(
            sim::MakeDrive({static_cast<uint8_t>(d), QLatin1String(kType)}, params.of(QLatin1String(kType)), clock));
      perType.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      t.restart();
      std::vector<std::unique_ptr<sim::VirtualDrive>> b;
      for (int d = 1; d <= kDrives; ++d)
        b.push_back(sim::MakeDrive({static_cast<uint8_t>(d), QLatin1String(kType)}, db, clock));
      perDrive.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
  }

  std::vector<double> bare, kelvara, built;
  for (int r = 0; r < rounds; ++r) {
    bare.push_back(firstPaintMs([] {
      auto* w = new QMainWindow;
      w->resize(1280, 800);
      return w;
    }));
    double made = 0;
    kelvara.push_back(firstPaintMs([&] { return new TMainF(folder); }, &made));
    built.push_back(made);
  }
  std::printf("first painted window, %d rounds (median), platform %s:\n", rounds, qPrintable(app.platformName()));
  std::printf("  bare Qt main window                          %7.1f ms\n", median(bare));
  std::printf("  kelvara, %d SIM drives of %d parameters     %7.1f ms = bare + %.1f ms\n", kDrives, kParameters,
              median(kelvara), median(kelvara) - median(bare));
  std::printf("    of which the start-up steps (main window created)  %5.1f ms\n", median(built));
  std::printf("virtual drives of the SIM port (%d of one type, %d parameters):\n", kDrives, kParameters);
  std::printf("  each type read once                          %7.1f ms\n", median(perType));
  std::printf("  read again for every drive                   %7.1f ms = %.1fx\n", median(perDrive),
              median(perDrive) / std::max(0.001, median(perType)));
  return 0;
}
