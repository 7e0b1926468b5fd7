// kelvara-cli report of eight drives beside the line time of its reads,
// measured side by side in one run on the simulator's line with the timing
// of a real one, at 115200 and 9600 baud. The line time is a client that
// sends the report's own requests (taken from one run through a wire tap)
// each the moment the previous answer is complete. Beside it, whole
// processes: the report as HTML only (start, reads, content) and as PDF
// (the same plus laying out and drawing the pages); their difference is
// what the PDF costs beyond the reads.
//
//   build/bin/cli_report_bench            three rounds a baud rate
//   build/bin/cli_report_bench 5          five
//   build/bin/cli_report_bench 3 OTHER    another build's kelvara-cli, to compare
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/drivesim_process.h"
#include "support/wire_tap.h"

using kelvara::test::DriveSim;
using kelvara::test::WireTap;

namespace {

constexpr int kDrives = 8;

// The kelvara-cli measured: this build's, or another one named.
QString cliProgram = QStringLiteral(KELVARA_CLI);

QString binFolder() {
  return QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath();
}

QString stationList() {
  QStringList s;
  for (int i = 1; i <= kDrives; ++i) s << QString::number(i);
  return s.join(QLatin1Char(','));
}

// The build's program folder with eight drives: the demo's three types in
// turn at stations 1..8.
bool makeHome(const QString& home) {
  const QString lst = binFolder() + QStringLiteral("/Lst/");
  if (!QDir().mkpath(home + QStringLiteral("/Lst")) || !QDir().mkpath(home + QStringLiteral("/Data"))) return false;
  for (const QString& name : QDir(lst).entryList(QDir::Files))
    if (!QFile::copy(lst + name, home + QStringLiteral("/Lst/") + name)) return false;
  QFile list(home + QStringLiteral("/Lst/dJSON.dll"));
  if (!list.open(QIODevice::ReadOnly)) return false;
  QByteArray text = list.readAll();
  list.close();
  const bool bom = text.startsWith("\xEF\xBB\xBF");
  if (bom) text.remove(0, 3);
  QJsonObject root = QJsonDocument::fromJson(text).object();
  const QJsonArray demo = root.value(QStringLiteral("Devs")).toArray();
  if (demo.isEmpty()) return false;
  QJsonArray devs;
  for (int station = 1; station <= kDrives; ++station) {
    QJsonObject d = demo.at((station - 1) % demo.size()).toObject();
    const QString data = d.value(QStringLiteral("Data")).toString();
    d.insert(QStringLiteral("Data"), QString::asprintf("%02X", station) + data.mid(2));
    d.insert(QStringLiteral("Name"), QStringLiteral("Drive %1").arg(station));
    devs.append(d);
  }
  root.insert(QStringLiteral("Devs"), devs);
  const QByteArray out = (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + QJsonDocument(root).toJson();
  return list.open(QIODevice::WriteOnly | QIODevice::Truncate) && list.write(out) == out.size();
}

struct Run {
  int code = -1;
  double seconds = -1;
  QString err;
};

Run report(const QString& home, const QString& port, int baud, const QStringList& documents) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KELVARA_HOME"), home);
  p.setProcessEnvironment(env);
  QElapsedTimer timer;
  timer.start();
  p.start(cliProgram, QStringList{QStringLiteral("report"), port, stationList(), QStringLiteral("--baud"),
                                  QString::number(baud), QStringLiteral("--english")} +
                          documents);
  Run r;
  if (!p.waitForFinished(300000)) {
    p.kill();
    p.waitForFinished(1000);
    return r;
  }
  r.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  r.code = p.exitCode();
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// The simulator's terminal, raw, at `baud` without parity; -1 when it cannot
// be opened.
int openRawTerminal(const QString& path, int baud) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, baud == 115200 ? B115200 : B9600);
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIFLUSH);
  return fd;
}

// How many bytes the answer to a read request holds once its head is in:
// a read's data, or an exception's five.
size_t answerLength(const std::vector<uint8_t>& q, const uint8_t* head, size_t got) {
  if (got >= 2 && (head[1] & 0x80)) return 5;
  return 5 + 2 * static_cast<size_t>(q[5]);
}

// Seconds a client takes for `requests` sent back to back; -1 when the
// line stopped answering.
double lineSeconds(const QString& path, const std::vector<std::vector<uint8_t>>& requests, int baud) {
  const int fd = openRawTerminal(path, baud);
  if (fd < 0) return -1;
  QElapsedTimer timer;
  timer.start();
  uint8_t buf[512];
  for (const std::vector<uint8_t>& q : requests) {
    if (::write(fd, q.data(), q.size()) != static_cast<ssize_t>(q.size())) break;
    size_t got = 0;
    while (got < 2 || got < answerLength(q, buf, got)) {
      pollfd p{fd, POLLIN, 0};
      const ssize_t n = ::poll(&p, 1, 2000) > 0 ? ::read(fd, buf + got, sizeof buf - got) : -1;
      if (n <= 0) {
        ::close(fd);
        return -1;
      }
      got += static_cast<size_t>(n);
    }
  }
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  ::close(fd);
  return seconds;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  if (argc > 2) cliProgram = QString::fromLocal8Bit(argv[2]);
  QTemporaryDir home, files;
  if (!makeHome(home.path())) {
    std::fprintf(stderr, "cannot make a program folder in %s\n", qPrintable(home.path()));
    return 1;
  }
  const QString pdf = files.filePath(QStringLiteral("report.pdf"));
  const QString html = files.filePath(QStringLiteral("report.html"));
  int failures = 0;
  for (const int baud : {115200, 9600}) {
    DriveSim sim({QStringLiteral("--home"), home.path(), QStringLiteral("--line-timing"), QStringLiteral("--baud"),
                  QString::number(baud)});
    if (!sim.path.startsWith('/')) return 1;
    // The report's requests, as it sends them.
    std::vector<std::vector<uint8_t>> requests;
    {
      WireTap tap(sim.path);
      const Run r = report(home.path(), tap.path, baud, {QStringLiteral("--html"), html});
      requests = tap.requests();
      if (r.code != 0 || requests.empty()) {
        std::printf("%6d baud: the report through the tap failed (exit %d): %s\n", baud, r.code,
                    qPrintable(r.err.trimmed()));
        ++failures;
        continue;
      }
    }
    std::vector<double> line, onlyHtml, withPdf;
    for (int round = 0; round < rounds; ++round) {
      const double l = lineSeconds(sim.path, requests, baud);
      const Run h = report(home.path(), sim.path, baud, {QStringLiteral("--html"), html});
      const Run p = report(home.path(), sim.path, baud, {QStringLiteral("--pdf"), pdf});
      if (l <= 0 || h.code != 0 || p.code != 0) {
        std::printf("  round %d: line %.3f s, html exit %d, pdf exit %d: %s\n", round, l, h.code, p.code,
                    qPrintable((h.err + p.err).trimmed()));
        ++failures;
        continue;
      }
      line.push_back(l);
      onlyHtml.push_back(h.seconds);
      withPdf.push_back(p.seconds);
      std::printf("  %6d baud, round %d: line %.3f s, report --html %.3f s, report --pdf %.3f s = %.2fx the line\n",
                  baud, round, l, h.seconds, p.seconds, p.seconds / l);
    }
    if (!line.empty()) {
      const double l = median(line), h = median(onlyHtml), p = median(withPdf);
      std::printf(
          "%6d baud, %d drives, %zu requests (medians of %zu rounds): line time of the reads %.3f s; whole "
          "report --html %.3f s (%.2fx); whole report --pdf %.3f s (%.2fx the line, limit 1.30x); the PDF beyond "
          "the HTML %.3f s\n",
          baud, kDrives, requests.size(), line.size(), l, h, h / l, p, p / l, p - h);
    }
  }
  return failures == 0 ? 0 : 1;
}
