// The parameter text file (Data/paramet_….txt) as batch modification and
// kelvara-cli read it. The input is the file. Checked: a file refused for
// holding nothing is refused by the batch window too, which keeps its rows;
// the rows the batch window makes of it write exactly the file's register
// values to the file's registers, each as the row shows it, never a record
// refused or named again later, and Execute counts what the rows write;
// records written back read as the same registers and values.
#include <QDateTime>

#include "BatchDrive.h"
#include "FuzzSupport.h"
#include "link/CommLayer.h"
#include "paramlist/ParamFile.h"

using namespace kelvara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QString file = fuzz::ScratchFile(data, size, QStringLiteral("paramet.txt"));

  std::vector<TextRecord> records;
  QString error;
  const bool read = ReadParamTextFile(file, records, &error);

  CommLayer comm;
  TDeviceClass device(comm, QStringLiteral("V7111"), QStringLiteral("01"));
  fuzz::AddDefinitions(device, size % 2 == 1);
  BatchModify batch;
  if (!read) {
    // Nothing to take: said, and the rows shown stay as they were.
    FUZZ_CHECK(!error.isEmpty() && records.empty(), "a refused file gives no reason or keeps records");
    batch.grid.setCell(1, BatchCol::Name, QStringLiteral("kept"));
    FUZZ_CHECK(
        !batch.ReadFile(device, file, false, &error) && batch.grid.cell(1, BatchCol::Name) == QLatin1String("kept"),
        "the batch window takes a file the reader refuses");
    return 0;
  }
  ParamFile paramFile;
  FUZZ_CHECK(ReadParamFile(file, paramFile, false, &error), "the file reader refuses it: %s", qPrintable(error));
  FUZZ_CHECK(batch.ReadFile(device, file, false, &error), "the batch window cannot read it: %s", qPrintable(error));
  FUZZ_CHECK(batch.grid.rowCount() == std::max<int>(2, static_cast<int>(records.size()) + 1), "%d rows for %zu records",
             batch.grid.rowCount() - 1, records.size());
  fuzz::CheckBatchWrites(batch, device);
  for (int r = 1; r < batch.grid.rowCount(); ++r) {
    const BatchWrite w = batch.WriteOf(device, r, false);
    if (w.kind != BatchWrite::Kind::Write) continue;
    const TextRecord& t = records[static_cast<std::size_t>(r - 1)];
    FUZZ_CHECK(t.problem.isEmpty(), "record %d is refused (%s) but written", r, qPrintable(t.problem));
    FUZZ_CHECK(!paramFile.replaced(r - 1), "record %d is named again later but written", r);
    FUZZ_CHECK(w.reg == t.reg, "record %d for register %04X writes to %04X", r, t.reg, w.reg);
    const uint32_t fileValue =
        w.function == 0x10 ? static_cast<uint32_t>(t.value) : static_cast<uint32_t>(t.value) & 0xFFFF;
    FUZZ_CHECK(w.value == fileValue, "record %d holds %d, the row writes %u", r, t.value, w.value);
  }

  // The records as the export writes them: same registers, same values.
  std::vector<ExportRow> rows;
  for (const TextRecord& t : records) {
    if (t.command != QLatin1String("06")) continue;
    rows.push_back({QStringLiteral("p%1").arg(rows.size()), QString::number(t.value & 0xFFFF), t.reg, 0});
  }
  if (rows.empty()) return 0;  // a file without records is refused, tested above
  const QString copy = fuzz::ScratchPath(QStringLiteral("paramet-copy.txt"));
  FUZZ_CHECK(WriteParamTextFile(copy, QStringLiteral("V7111"), QDateTime(), rows, &error), "cannot write: %s",
             qPrintable(error));
  std::vector<TextRecord> again;
  FUZZ_CHECK(ReadParamTextFile(copy, again, &error) && again.size() == rows.size(), "written records do not read back");
  for (std::size_t i = 0; i < rows.size(); ++i)
    FUZZ_CHECK(again[i].command == QLatin1String("06") && again[i].reg == rows[i].reg &&
                   again[i].value == rows[i].value.toInt(),
               "record %zu reads back as %04X=%d", i, again[i].reg, again[i].value);
  return 0;
}
