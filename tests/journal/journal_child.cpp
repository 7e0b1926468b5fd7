// A process that writes entries through the journal until it is killed:
// after each entry is in the file it prints the entry's id, so the test
// that kills it knows which entries the journal promised to keep.
#include <QCoreApplication>
#include <cstdio>

#include "journal/Journal.h"

using namespace kelvara;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  Journal journal;
  QString why;
  if (!journal.open(QString::fromLocal8Bit(argv[1]), Journal::Mode::ReadWrite, {}, &why)) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
  }
  const int count = QByteArray(argv[2]).toInt();
  for (int i = 0; i < count; ++i) {
    JournalEntry e;
    e.station = static_cast<uint8_t>(1 + i % 3);
    e.driveName = QStringLiteral("pump %1").arg(i);
    e.reg = static_cast<uint16_t>(0xF000 + i % 64);
    e.code = QStringLiteral("P0.%1").arg(i % 64, 2, 10, QLatin1Char('0'));
    e.name = QStringLiteral("预置频率");
    e.before = static_cast<uint32_t>(i);
    e.beforeText = QString::number(i);
    e.after = static_cast<uint32_t>(i + 1);
    e.afterText = QString::number(i + 1);
    e.source = JournalSource::Command;
    e.origin = QStringLiteral("restore");
    if (!journal.add(e, &why)) {
      std::fprintf(stderr, "%s\n", qPrintable(why));
      return 1;
    }
    std::printf("%lld\n", static_cast<long long>(e.id));
    std::fflush(stdout);
  }
  return 0;
}
