// kelvara-cli backup of a V7111 beside the line's limit for the same blocks,
// measured side by side in one run on the simulator's line with the timing
// of a real one, at 9600 and 115200 baud, with the installation's largest
// read length (30). The limit is a client that sends each request the
// moment the previous answer is complete; the backup's own time is the one
// it reports, from its first request to its last answer. Then the same
// backup with one answer in ten lost and two retries: every setting must be
// saved, each the drive's value.
//
//   build/bin/cli_backup_bench            three rounds a baud rate
//   build/bin/cli_backup_bench 5          five
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "paramlist/ParameterList.h"
#include "support/drivesim_process.h"
#include "support/line_limit.h"
#include "support/param_records.h"

using namespace kelvara;
using kelvara::test::BackToBackSeconds;
using kelvara::test::Block;
using kelvara::test::DriveSim;
using kelvara::test::ParamTextRecords;

namespace {

constexpr int kReadLength = 30;

QString binFolder() {
  return QFileInfo(QStringLiteral(KELVARA_CLI)).absolutePath();
}

// The blocks backup reads, in its order: read-all's blocks of at most
// kReadLength consecutive registers from each first unread setting.
std::vector<Block> backupBlocks() {
  MessageList messages;
  ParamDatabase db(binFolder() + QStringLiteral("/Lst/InverterD.jpg"), messages);
  CommLayer comm;
  TDeviceClass drive(comm, QStringLiteral("bench"), QStringLiteral("01"));
  drive.setsType(QStringLiteral("V7111"));
  db.LoadParamList(drive);
  std::vector<Block> blocks;
  while (const std::optional<ReadBlock> b = NextReadBlock(drive, kReadLength)) {
    blocks.push_back({b->reg, b->count});
    for (int k = 0; k < b->count; ++k) drive.updateVL(static_cast<uint16_t>(b->reg + k), 0, 1);
  }
  return blocks;
}

// A program folder whose settings ask for reads of kReadLength registers.
bool makeHome(const QString& home) {
  const QString lst = binFolder() + QStringLiteral("/Lst/");
  if (!QDir().mkpath(home + QStringLiteral("/Lst")) || !QDir().mkpath(home + QStringLiteral("/Data"))) return false;
  for (const QString& name : QDir(lst).entryList(QDir::Files))
    if (!QFile::copy(lst + name, home + QStringLiteral("/Lst/") + name)) return false;
  QFile settings(home + QStringLiteral("/Lst/SysSet.dll"));
  if (!settings.open(QIODevice::ReadOnly)) return false;
  QByteArray text = settings.readAll();
  settings.close();
  text.replace(QByteArray("MaxLen=12"), QByteArray("MaxLen=") + QByteArray::number(kReadLength));
  return settings.open(QIODevice::WriteOnly | QIODevice::Truncate) && settings.write(text) == text.size();
}

struct Backup {
  int code = -1;
  double seconds = -1;  // as the backup reports it
  int blocks = 0;
  QString err;
};

Backup backup(const QString& home, const QString& port, int baud, int periodMs, const QString& file,
              const QStringList& more = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KELVARA_HOME"), home);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELVARA_CLI),
          QStringList{QStringLiteral("backup"), port, QStringLiteral("1"), QStringLiteral("V7111"), file,
                      QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--period-ms"),
                      QString::number(periodMs)} +
              more);
  Backup b;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(1000);
    return b;
  }
  b.code = p.exitCode();
  b.err = QString::fromUtf8(p.readAllStandardError());
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("read (\\d+) of (\\d+) settings in (\\d+) blocks in ([0-9.]+) s")).match(b.err);
  if (m.hasMatch()) {
    b.blocks = m.captured(3).toInt();
    b.seconds = m.captured(4).toDouble();
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  QTemporaryDir home, files;
  if (!makeHome(home.path())) {
    std::fprintf(stderr, "cannot make a program folder in %s\n", qPrintable(home.path()));
    return 1;
  }
  const std::vector<Block> blocks = backupBlocks();
  int registers = 0, longest = 0;
  for (const Block& b : blocks) {
    registers += b.count;
    longest = std::max(longest, b.count);
  }
  std::printf("backup of a V7111: %d registers in %zu blocks of at most %d (longest %d)\n", registers, blocks.size(),
              kReadLength, longest);
  int failures = 0;
  for (const auto& [baud, periodMs] : {std::pair{9600, 200}, std::pair{115200, 50}}) {
    const QStringList timing{QStringLiteral("--drive"), QStringLiteral("1:V7111"), QStringLiteral("--line-timing"),
                             QStringLiteral("--baud"), QString::number(baud)};
    DriveSim sim(timing);
    if (!sim.path.startsWith('/')) return 1;
    std::vector<double> ratios;
    std::map<uint16_t, QString> reference;
    for (int round = 0; round < rounds; ++round) {
      const double limit = BackToBackSeconds(sim.path, blocks, baud);
      const QString file = files.filePath(QStringLiteral("b%1-%2.txt").arg(baud).arg(round));
      const Backup b = backup(home.path(), sim.path, baud, periodMs, file);
      if (limit <= 0 || b.code != 0 || b.seconds <= 0 || b.blocks != static_cast<int>(blocks.size())) {
        std::printf("  round %d: line limit %.3f s, backup exit %d, %d blocks: %s\n", round, limit, b.code, b.blocks,
                    qPrintable(b.err.trimmed()));
        ++failures;
        continue;
      }
      if (reference.empty()) reference = ParamTextRecords(file);
      ratios.push_back(limit / b.seconds);
      std::printf("  %6d baud, round %d: line limit %.3f s, backup %.3f s = %.1f%% of the limit\n", baud, round, limit,
                  b.seconds, 100.0 * limit / b.seconds);
    }
    if (!ratios.empty()) {
      std::sort(ratios.begin(), ratios.end());
      std::printf("%6d baud: backup at %.1f%% of the line's limit (median of %zu rounds)\n", baud,
                  100.0 * ratios[ratios.size() / 2], ratios.size());
    }
    // The same backup with the shipped read length of 12, for comparison.
    const Backup shipped = backup(binFolder(), sim.path, baud, periodMs, files.filePath(QStringLiteral("b12.txt")));
    std::printf("%6d baud: with the shipped read length of 12: %d blocks, %.3f s\n", baud, shipped.blocks,
                shipped.seconds);
    sim.stop();

    // One answer in ten lost; two retries each.
    DriveSim lossy(timing + QStringList{QStringLiteral("--drop"), QStringLiteral("0.1")});
    if (!lossy.path.startsWith('/')) return 1;
    const QString file = files.filePath(QStringLiteral("drop%1.txt").arg(baud));
    const Backup b =
        backup(home.path(), lossy.path, baud, periodMs, file, {QStringLiteral("--retries"), QStringLiteral("2")});
    const std::map<uint16_t, QString> saved = ParamTextRecords(file);
    const bool whole = b.code == 0 && !reference.empty() && saved == reference;
    std::printf("%6d baud, --drop 0.1 --retries 2: exit %d, %zu of %zu settings saved, %s, %.3f s\n", baud, b.code,
                saved.size(), reference.size(), whole ? "every one the drive's value" : "NOT all saved and correct",
                b.seconds);
    failures += !whole;
  }
  return failures == 0 ? 0 : 1;
}
