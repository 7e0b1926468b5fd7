// The report's PDF drawn three ways from the same report of eight drives,
// with few and with many settings that differ from their defaults:
// - one document: the whole report laid out as one text document;
// - per drive, at the end: a document per drive, all handed over once the
//   reads are done;
// - per drive, while reading: each drive's section handed over as it would
//   be read (a pause between drives stands for its reads), and only what
//   is left after the last drive timed: the head, the tail, the pages.
// Prints medians; asserts nothing. Offscreen unless QT_QPA_PLATFORM says
// otherwise.
//
//   build/bin/report_pdf_bench [ROUNDS]
#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "print/ReportPdf.h"
#include "report/Report.h"

using namespace kelvara;

namespace {

constexpr int kDrives = 8;

Report makeReport(int differing, int changes) {
  Report r;
  r.made = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
  r.port = QStringLiteral("/dev/ttyUSB0");
  r.parity = QStringLiteral("none");
  r.stopBits = QStringLiteral("1");
  r.handover = {QStringLiteral("Acme Water"), QStringLiteral("Pump house 3"), QStringLiteral("L. Chen"), {}};
  for (int i = 1; i <= kDrives; ++i) {
    r.installation.push_back(
        {static_cast<uint8_t>(i), QStringLiteral("Pump %1").arg(i), QStringLiteral("V7111"), true});
    ReportDrive d;
    d.station = static_cast<uint8_t>(i);
    d.name = QStringLiteral("Pump %1").arg(i);
    d.type = QStringLiteral("V7111");
    d.identification = {{QStringLiteral("P6.06"), QStringLiteral("Software version"), QStringLiteral("1.05"), {}, {}}};
    for (int k = 0; k < differing; ++k)
      d.differing.push_back({QStringLiteral("P%1.%2").arg(k / 100).arg(k % 100, 2, 10, QLatin1Char('0')),
                             QStringLiteral("Setting number %1 of the drive").arg(k), QString::number(k * 3),
                             QString::number(k), QStringLiteral("Hz")});
    d.settingsRead = d.settingsTotal = std::max(differing, 100);
    for (int k = 0; k < 10; ++k)
      d.faults.push_back({QString::number(k + 1), QStringLiteral("14"), QStringLiteral("Power module overheated"),
                          QStringLiteral("50.00"), QStringLiteral("1.0"), QStringLiteral("540"), QStringLiteral("2"),
                          QStringLiteral("10"), QStringLiteral("5")});
    d.faultsRead = true;
    for (int k = 0; k < changes; ++k) {
      JournalEntry e;
      e.time = r.made.addSecs(-k * 60);
      e.reg = static_cast<uint16_t>(0xF000 + k);
      e.code = QStringLiteral("P0.%1").arg(k, 2, 10, QLatin1Char('0'));
      e.name = QStringLiteral("Setting %1").arg(k);
      e.afterText = QString::number(k);
      e.before = true;
      e.beforeText = QString::number(k + 1);
      d.changes.push_back(e);
    }
    r.drives.push_back(d);
  }
  return r;
}

double ms(const QElapsedTimer& t) {
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const QString title = ReportTitle(true), words = ReportPageFooter(true);
  {  // the font database, once, outside the times
    auto warm = NewReportPdf(title, words);
    warm->finish(QStringLiteral("<p>Kelvara</p>"), {});
  }
  for (const auto& [differing, changes] : {std::pair{5, 5}, std::pair{300, 40}}) {
    const Report r = makeReport(differing, changes);
    const QString head = ReportHeadHtml(r, true), tail = ReportTailHtml(r, true);
    std::vector<QString> sections;
    QString whole = head;
    for (const ReportDrive& d : r.drives) {
      sections.push_back(ReportDriveHtml(r, d, true));
      whole += sections.back();
    }
    whole += tail;
    std::vector<double> one, atEnd, whileReading, building;
    qsizetype bytes[3] = {};
    for (int round = 0; round < rounds; ++round) {
      QElapsedTimer t;
      t.start();
      const QString html = ReportHtml(r, true);
      building.push_back(ms(t));
      if (html.isEmpty()) return 1;

      t.restart();
      bytes[0] = NewReportPdf(title, words)->finish(whole, {}).size();
      one.push_back(ms(t));

      t.restart();
      {
        auto pdf = NewReportPdf(title, words);
        for (const QString& s : sections) pdf->add(s);
        bytes[1] = pdf->finish(head, tail).size();
      }
      atEnd.push_back(ms(t));

      auto pdf = NewReportPdf(title, words);
      for (const QString& s : sections) {
        pdf->add(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the next drive's reads
      }
      t.restart();
      bytes[2] = pdf->finish(head, tail).size();
      whileReading.push_back(ms(t));
    }
    std::printf(
        "%d drives, %d differing settings and %d changes each (medians of %d): the HTML %.1f ms; one document "
        "%.1f ms (%lld bytes); per drive at the end %.1f ms (%lld bytes); per drive while reading, after the last "
        "drive %.1f ms (%lld bytes)\n",
        kDrives, differing, changes, rounds, median(building), median(one), static_cast<long long>(bytes[0]),
        median(atEnd), static_cast<long long>(bytes[1]), median(whileReading), static_cast<long long>(bytes[2]));
  }
  return 0;
}
