// The device list file (Lst/dJSON.dll) as the program reads it at start.
// The input is the file. Checked: a file read whole is written back and
// reads again as the same drives; drives made from any entry keep their
// records inside bounds; the link loads the file as the reader does and
// never writes over a file it could not read whole.
#include <QFile>

#include "FuzzSupport.h"
#include "device/DeviceClass.h"
#include "device/DeviceListFile.h"
#include "link/DevListClass.h"

using namespace kelvara;

namespace {

bool sameEntries(const std::vector<DeviceListEntry>& a, const std::vector<DeviceListEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].data != b[i].data || a[i].line != b[i].line) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QString file = fuzz::ScratchFile(data, size, QStringLiteral("dJSON.dll"));

  std::vector<DeviceListEntry> entries;
  QString error;
  DeviceKeyOrder order = DeviceKeyOrder::NameFirst;
  const bool whole = ReadDeviceList(file, entries, &error, true, &order);
  FUZZ_CHECK(whole || !error.isEmpty(), "a failed read gives no reason");
  FUZZ_CHECK(!whole || error.isEmpty(), "a whole read gives a reason: %s", qPrintable(error));

  if (whole) {
    const QString copy = fuzz::ScratchPath(QStringLiteral("dJSON-copy.dll"));
    FUZZ_CHECK(WriteDeviceList(copy, entries, &error, true, order), "cannot write the entries back: %s",
               qPrintable(error));
    std::vector<DeviceListEntry> again;
    DeviceKeyOrder againOrder = DeviceKeyOrder::NameFirst;
    FUZZ_CHECK(ReadDeviceList(copy, again, &error, true, &againOrder), "the written file does not read: %s",
               qPrintable(error));
    FUZZ_CHECK(sameEntries(entries, again), "the written file reads as other drives");
    FUZZ_CHECK(again.empty() || againOrder == order, "the written file has another key order");
  }

  // The link at start: the drives of the file, in order, with the station
  // of each record.
  CommLayer comm;
  TDevList link(comm, file);
  FUZZ_CHECK(link.DeviceCount() == static_cast<int>(entries.size()), "the link loaded %d drives, the reader read %zu",
             link.DeviceCount(), entries.size());
  FUZZ_CHECK(link.deviceFileReadWhole() == whole, "the link and the reader disagree on reading the file whole");
  for (int i = 0; i < link.DeviceCount(); ++i) {
    TDeviceClass* d = link.Device(i);
    FUZZ_CHECK(d->DevName() == entries[static_cast<std::size_t>(i)].name, "drive %d has another name", i);
    FUZZ_CHECK(d->line() == entries[static_cast<std::size_t>(i)].line, "drive %d is on another line", i);
    FUZZ_CHECK(d->DevID() == d->data()[0], "drive %d: station differs from its record", i);
    // What the panels and the tree read from every record.
    for (int h = -2; h <= TDeviceClass::kRecordSize + 2; ++h) {
      d->GetToByte(h);
      d->RightToWord(h);
      d->GetToInt(h);
    }
  }

  // A file that was not read whole is never written over.
  if (!whole && link.DeviceCount() > 0) {
    const QByteArray before = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    link.setSaveData(true);
    FUZZ_CHECK(!link.saveDeviceFile(&error), "a file not read whole was saved over");
    QFile f(file);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly) && f.readAll() == before, "a file not read whole was changed");
  }
  return 0;
}
