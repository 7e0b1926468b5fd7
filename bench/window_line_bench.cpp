// The main window on a full line: 247 demo drives (V7111, the shipped
// polling list) on the in-process SIM port at 115200 baud with fast send,
// every panel open. While the link polls, input is posted to the window at
// irregular moments and a 10 ms timer runs: how long each waited for the
// user-interface thread (worst and 99th percentile), first with the serial
// monitor closed, then open with sent and received data shown. Also the
// exchanges per second meanwhile (the link's pace is benchmarked beside
// the line's limit by throughput_bench) and the resident memory. Prints; asserts nothing. Runs
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
// With --lines N (and --drives M, 30 unless given): N demo lines (SIM,
// SIM2 …) of M drives each polled at once by one window, each line's rate
// beside the same line polled alone by a window of one line, in one run;
// the waits and the memory are those of the window of N lines.
//
//   build/bin/window_line_bench [SECONDS] [--lines N] [--drives M]
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/ui/MainWindow.h"
#include "link/ui/SerialMonitorPanel.h"

using namespace kelvara;

namespace {

constexpr int kDrives = 247;
constexpr int kBaud = 115200;

bool makeInstallation(const QString& folder, int lines = 1, int drives = kDrives) {
  QDir(folder).mkpath(QStringLiteral("Lst"));
  const QString lst = folder + QStringLiteral("Lst/");
  if (!QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), lst + QStringLiteral("InverterD.jpg"))) return false;
  QFile shipped(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"));
  if (!shipped.open(QIODevice::ReadOnly)) return false;
  QByteArray ini = shipped.readAll();
  ini.replace("BandRate=9600", "BandRate=" + QByteArray::number(kBaud));
  ini.replace("FaseSend=0", "FaseSend=1");
  for (int l = 2; l <= lines; ++l)
    ini += "\r\n[Line" + QByteArray::number(l) + "]\r\nCOM=SIM" + QByteArray::number(l) +
           "\r\nBandRate=" + QByteArray::number(kBaud) + "\r\nTimeMs=80\r\nFaseSend=1\r\n";
  QFile out(lst + QStringLiteral("SysSet.dll"));
  if (!out.open(QIODevice::WriteOnly) || out.write(ini) != ini.size()) return false;
  out.close();
  QStringList devs;
  for (int l = 1; l <= lines; ++l)
    for (int d = 1; d <= drives; ++d)
      devs << QStringLiteral("{\"Name\":\"drive %1.%2\",\"Data\":\"%3\"%4}")
                  .arg(l)
                  .arg(d)
                  .arg(QString::asprintf("%02X0300009F00", d) + QString(108, QLatin1Char('0')))
                  .arg(l > 1 ? QStringLiteral(",\"Line\":%1").arg(l) : QString());
  QFile list(lst + QStringLiteral("dJSON.dll"));
  if (!list.open(QIODevice::WriteOnly)) return false;
  list.write((QStringLiteral("{\"Devs\":[") + devs.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8());
  return true;
}

// How long posted input and a 10 ms timer waited for the event loop.
class Probe : public QObject {
 public:
  explicit Probe(QWidget* target) : FTarget(target) {
    qApp->installEventFilter(this);
    FClock.start();
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      const qint64 now = FClock.nsecsElapsed();
      if (FLastTick > 0) timerLate.push_back(static_cast<double>(now - FLastTick) / 1e6 - 10.0);
      FLastTick = now;
    });
    FTimer.start();
    postNext();
  }
  ~Probe() override { qApp->removeEventFilter(this); }

  std::vector<double> inputWait, timerLate;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FTarget && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F24) {
      inputWait.push_back(static_cast<double>(FClock.nsecsElapsed() - FPostedAt) / 1e6);
      postNext();
      return true;
    }
    return false;
  }

 private:
  // The next key 5..25 ms after this one arrived, at no fixed rhythm.
  void postNext() {
    QTimer::singleShot(static_cast<int>(QRandomGenerator::global()->bounded(5, 26)), this, [this] {
      FPostedAt = FClock.nsecsElapsed();
      QCoreApplication::postEvent(FTarget, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F24, Qt::NoModifier));
    });
  }

  QWidget* FTarget;
  QElapsedTimer FClock;
  QTimer FTimer;
  qint64 FLastTick = 0;
  qint64 FPostedAt = 0;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

long statusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').first().toLong();
  return -1;
}

void runFor(int seconds) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 1000LL * seconds) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One phase: input and timer waits, and the exchanges meanwhile (every
// line's; `rates` receives each line's answered exchanges a second).
void phase(TMainF& w, const char* what, int seconds, std::vector<double>* rates = nullptr) {
  std::vector<uint16_t> good0, lost0;
  for (const auto& l : w.session().lines) {
    good0.push_back(l->comm.counters().goodFrame);
    lost0.push_back(l->comm.counters().timeout);
  }
  QElapsedTimer t;
  t.start();
  Probe probe(w.Tree1);
  runFor(seconds);
  const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
  double good = 0, lost = 0;
  for (size_t i = 0; i < good0.size(); ++i) {
    const LinkCounters& c = w.session().lines[i]->comm.counters();
    const double lineGood = static_cast<uint16_t>(c.goodFrame - good0[i]) / s;
    good += lineGood;
    lost += static_cast<uint16_t>(c.timeout - lost0[i]) / s;
    if (rates) rates->push_back(lineGood);
  }
  std::printf("%s, %d s:\n", what, seconds);
  std::printf("  input waited        worst %6.1f ms  p99 %6.1f ms  median %5.2f ms  (%zu keys)\n",
              percentile(probe.inputWait, 1.0), percentile(probe.inputWait, 0.99), percentile(probe.inputWait, 0.5),
              probe.inputWait.size());
  std::printf("  10 ms timer late    worst %6.1f ms  p99 %6.1f ms\n", percentile(probe.timerLate, 1.0),
              percentile(probe.timerLate, 0.99));
  std::printf("  exchanges           %6.1f /s answered, %.1f /s lost\n", good, lost);
}

// A window of `lines` lines of `drives` drives each, every panel built,
// polling: each line's answered exchanges a second over `seconds`.
std::vector<double> lineRates(int lines, int drives, int seconds, bool report) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/");
  if (!makeInstallation(folder, lines, drives)) return {};
  auto w = std::make_unique<TMainF>(folder);
  w->show();
  QElapsedTimer built;
  built.start();
  while (w->panelsPending() && built.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  runFor(2);
  std::vector<double> rates;
  const QByteArray what = QByteArray::number(lines) + " line(s) of " + QByteArray::number(drives) + " drives";
  phase(*w, what.constData(), seconds, &rates);
  if (report)
    std::printf("resident memory       %.1f MB now, %.1f MB at most\n", statusKb("VmRSS:") / 1024.0,
                statusKb("VmHWM:") / 1024.0);
  w->close();
  return rates;
}

int severalLines(int lines, int drives, int seconds) {
  std::printf("%d lines of %d drives at %d baud, fast send, on the demo lines\n", lines, drives, kBaud);
  const std::vector<double> together = lineRates(lines, drives, seconds, true);
  const std::vector<double> alone = lineRates(1, drives, seconds, false);
  if (together.empty() || alone.empty() || alone[0] <= 0) return 1;
  std::printf("line  together /s  alone /s  ratio\n");
  for (size_t i = 0; i < together.size(); ++i)
    std::printf("%4zu  %11.1f  %8.1f  %5.3f\n", i + 1, together[i], alone[0], together[i] / alone[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int seconds = 10, lines = 0, drives = 30;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QLatin1String("--lines") && i + 1 < argc)
      lines = std::clamp(QString::fromLocal8Bit(argv[++i]).toInt(), 1, 16);
    else if (a == QLatin1String("--drives") && i + 1 < argc)
      drives = std::clamp(QString::fromLocal8Bit(argv[++i]).toInt(), 1, 247);
    else
      seconds = std::max(1, a.toInt());
  }
  if (lines > 0) return severalLines(lines, drives, seconds);
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/");
  if (!makeInstallation(folder)) {
    std::fprintf(stderr, "window_line_bench: cannot make the installation in %s\n", qPrintable(folder));
    return 1;
  }
  const long rssBefore = statusKb("VmRSS:");
  auto w = std::make_unique<TMainF>(folder);
  w->show();
  QElapsedTimer built;
  built.start();
  while (w->panelsPending() && built.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  std::printf("%d drives at %d baud, fast send, platform %s; every panel built after %lld ms\n", kDrives, kBaud,
              qPrintable(app.platformName()), static_cast<long long>(built.elapsed()));
  runFor(2);  // every drive made by the line, the polling under way
  phase(*w, "serial monitor closed", seconds);
  TSerialMonitorPanel* monitor = w->serialMonitor();
  monitor->CheckSend->setChecked(true);
  monitor->CheckReceive->setChecked(true);
  monitor->show();
  phase(*w, "serial monitor open, sent and received data shown", seconds);
  std::printf("resident memory       %.1f MB now, %.1f MB at most (%.1f MB before the window)\n",
              statusKb("VmRSS:") / 1024.0, statusKb("VmHWM:") / 1024.0, rssBefore / 1024.0);
  monitor->hide();
  w->close();
  return 0;
}
