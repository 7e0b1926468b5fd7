// The oscilloscope's channel-definition file (Lst/OscillRec.dll). The input
// is the file. Checked: what is read stays in its fields' ranges, a failed
// read names the file and the file is not written over at the next save,
// and the definitions written back read the same.
// Every definition read is drawn and measured as the window does.
#include <QFile>
#include <cmath>

#include "FuzzSupport.h"
#include "scope/ChannelDefs.h"
#include "scope/WaveView.h"

using namespace kelvara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QString file = fuzz::ScratchFile(data, size, QStringLiteral("OscillRec.dll"));

  std::vector<TOsc_Rec> defs;
  QString error;
  const bool whole = ReadOscillDefinitions(file, defs, &error);
  FUZZ_CHECK(whole || error.contains(file), "a failed read does not name the file: %s", qPrintable(error));
  if (!whole) {
    ChannelDefsFile kept(file);
    std::vector<TOsc_Rec> loaded;
    FUZZ_CHECK(!kept.load(loaded) && !kept.readWhole(), "the file reads whole the second time");
    loaded.push_back(TOsc_Rec{});
    FUZZ_CHECK(!kept.save(loaded), "a file not read whole is written over");
    QFile f(file);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly) &&
                   f.readAll() == QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
               "a file not read whole changed");
  }
  for (const TOsc_Rec& d : defs) {
    FUZZ_CHECK(d.level == 2, "level %d", d.level);
    for (const uint16_t sample : {uint16_t{0}, uint16_t{1}, uint16_t{0x7FFF}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
      const double v = CurveValue(sample, d);
      FUZZ_CHECK(std::isfinite(v), "sample %u of scale %u draws as %g", sample, d.scale, v);
      DriveUnitText(v, d);
    }
  }
  if (defs.empty()) return 0;

  const QString copy = fuzz::ScratchPath(QStringLiteral("OscillRec-copy.dll"));
  FUZZ_CHECK(WriteOscillDefinitions(copy, defs, &error), "cannot write: %s", qPrintable(error));
  std::vector<TOsc_Rec> again;
  FUZZ_CHECK(ReadOscillDefinitions(copy, again, &error), "the written file does not read: %s", qPrintable(error));
  FUZZ_CHECK(again.size() == defs.size(), "%zu definitions written, %zu read", defs.size(), again.size());
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const TOsc_Rec &a = defs[i], &b = again[i];
    FUZZ_CHECK(a.name1 == b.name1 && a.unit1 == b.unit1 && a.dot == b.dot && a.Addr == b.Addr && a.scale == b.scale,
               "definition %zu reads back as another", i);
  }
  return 0;
}
