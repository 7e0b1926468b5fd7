// The oscilloscope's data work: one scrolling refresh tick at the widest
// zoom, wave files of a full wrapped ring saved and opened, and the CSV
// export of a full ring beside the export as it was before it moved off the
// window's thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "link/ValueFormat.h"
#include "link/WholeFile.h"
#include "scope/ScopeCsv.h"
#include "scope/WaveFile.h"
#include "scope/WaveView.h"

using namespace kelvara;

namespace {

constexpr std::array<bool, kScopeChannels> kAll{true, true, true, true};

// A recording that has wrapped: 170000 + 1234 samples on every channel.
std::unique_ptr<SampleRing> wrappedRing() {
  auto ring = std::make_unique<SampleRing>();
  ring->startRecording(0);
  for (int k = 0; k < kRingSamples + 1234; ++k) {
    const auto v = static_cast<uint16_t>(k * 7);
    ring->record(kAll, {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v ^ 0x8000), 17779});
  }
  ring->interval = 30.0f;
  return ring;
}

std::vector<TOsc_Rec> definitions() {
  std::vector<TOsc_Rec> defs(4);
  defs[0].dot = 2;
  defs[1].dot = 1;
  defs[1].scale = 10;
  defs[2].dot = 91;
  defs[3].dot = 0;
  return defs;
}

ScopeChannels allShown() {
  ScopeChannels c;
  c.defIndex = {0, 1, 2, 3};
  return c;
}

}  // namespace

// What the window hands to the chart on one tick while scrolling: the plan,
// then four curves of 5000 points rewritten from s.
static void BM_ScrollingRefreshTick(benchmark::State& state) {
  auto ring = wrappedRing();
  ring->N = 5000;
  const std::vector<TOsc_Rec> defs = definitions();
  std::vector<double> y[kScopeChannels];
  for (auto _ : state) {
    ring->record(kAll, {1, 2, 3, 4});  // a new sample since the last tick
    const RefreshMode mode = ring->planRefresh();
    for (int ch = 0; ch < kScopeChannels; ++ch) FillCurve(*ring, mode, ch, defs[ch], y[ch]);
    benchmark::DoNotOptimize(y[3].data());
  }
  if (y[0].size() != 5000) state.SkipWithError("not a full rewrite");
  state.SetItemsProcessed(state.iterations() * kScopeChannels * 5000);
}
BENCHMARK(BM_ScrollingRefreshTick)->Unit(benchmark::kMicrosecond);

static void BM_SaveWaveFullRing(benchmark::State& state) {
  auto ring = wrappedRing();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wave.dll"));
  for (auto _ : state) {
    if (!WriteWaveFile(path, *ring, allShown())) state.SkipWithError("not written");
  }
  state.SetBytesProcessed(state.iterations() * (72 + 4 * kRingSamples * 2));
}
BENCHMARK(BM_SaveWaveFullRing)->Unit(benchmark::kMillisecond);

static void BM_OpenWaveFullRing(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wave.dll"));
  if (!WriteWaveFile(path, *wrappedRing(), allShown())) state.SkipWithError("not written");
  auto ring = std::make_unique<SampleRing>();
  for (auto _ : state) {
    ScopeChannels channels;
    WaveFileInfo info;
    if (!ReadWaveFile(path, 4, *ring, channels, info)) state.SkipWithError("not read");
  }
  state.SetBytesProcessed(state.iterations() * (72 + 4 * kRingSamples * 2));
}
BENCHMARK(BM_OpenWaveFullRing)->Unit(benchmark::kMillisecond);

// The CSV export as it was (verbatim): on the window's thread, each
// distinct sample formatted once through QString and Latin-1, the whole
// file in one buffer. Kept here only to be measured beside the export that
// replaced it.
namespace former {

// One CSV field, quoted when it holds a comma, a quote or a line break.
QByteArray csvField(const QString& text) {
  QByteArray f = text.toUtf8();
  if (!f.contains(',') && !f.contains('"') && !f.contains('\n') && !f.contains('\r')) return f;
  f.replace("\"", "\"\"");
  return '"' + f + '"';
}

// Milliseconds given in tenths, with one decimal: 325 -> "32.5".
void appendTenths(QByteArray& out, int64_t tenths) {
  char buf[24];
  char* p = buf + sizeof buf;
  const bool negative = tenths < 0;
  uint64_t v = negative ? 0 - static_cast<uint64_t>(tenths) : static_cast<uint64_t>(tenths);
  *--p = static_cast<char>('0' + v % 10);
  *--p = '.';
  v /= 10;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) *--p = '-';
  out.append(p, buf + sizeof buf - p);
}

bool formerScopeCsv(const QString& path, const SampleRing& ring, const ScopeChannels& channels,
                    const std::vector<TOsc_Rec>& defs, QString* error) {
  const auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return false;
  };
  std::vector<int> shown;
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (!channels.shown[ch]) continue;
    const int d = channels.defIndex[ch];
    if (d < 0 || static_cast<std::size_t>(d) >= defs.size())
      return fail(QStringLiteral("CH%1 uses channel definition %2, but %3 definitions are loaded")
                      .arg(ch + 1)
                      .arg(d)
                      .arg(defs.size()));
    shown.push_back(ch);
  }
  if (shown.empty()) return fail(QStringLiteral("no channel is shown"));

  QByteArray out = "\xEF\xBB\xBFtime_ms";
  for (int ch : shown) {
    const TOsc_Rec& def = defs[static_cast<std::size_t>(channels.defIndex[ch])];
    out += ',' + csvField(QStringLiteral("%1 (%2)").arg(def.name1, def.unit1));
  }
  out += "\r\n";
  const int count = ring.recordedCount();
  const int first = ring.wrappedOnce ? ring.w : 0;
  out.reserve(out.size() + static_cast<qsizetype>(count) * (12 + 10 * static_cast<qsizetype>(shown.size())));
  // A value's text depends only on the raw sample and the definition: each
  // distinct sample of a channel is formatted once (a full ring would
  // otherwise format 680000 values, far too long for the window's thread).
  std::vector<std::vector<QByteArray>> texts(shown.size());
  for (auto& t : texts) t.resize(65536);
  for (int i = 0; i < count; ++i) {
    int slot = first + i;
    if (slot >= kRingSamples) slot -= kRingSamples;
    appendTenths(out, RoundHalfEven(static_cast<double>(i) * ring.interval * 10));
    for (std::size_t c = 0; c < shown.size(); ++c) {
      const int ch = shown[c];
      const uint16_t sample = ring.at(ch, slot);
      QByteArray& text = texts[c][sample];
      if (text.isNull()) {
        const TOsc_Rec& def = defs[static_cast<std::size_t>(channels.defIndex[ch])];
        // Format codes give digits, signs, points, blanks, "H." or "-.-":
        // nothing a CSV field must quote.
        text = ',' + DriveUnitText(CurveValue(sample, def), def).toLatin1();
      }
      out += text;
    }
    out += "\r\n";
  }

  QSaveFile f(path);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(out);
    if (f.commit()) return true;
  }
  return fail(f.errorString());
}

}  // namespace former

// The rings of the CSV benchmarks. Arg 0: the ring above, where three
// channels run through all 65536 values (every text formatted); arg 1:
// drive-like curves of a few thousand distinct values; arg 2: the longest
// lines, four 19-bit patterns of distinct values.
struct CsvCase {
  std::unique_ptr<SampleRing> ring = wrappedRing();
  std::vector<TOsc_Rec> defs = definitions();
  explicit CsvCase(int64_t which) {
    if (which == 1) {
      for (int k = 0; k < kRingSamples; ++k) {
        const auto v = static_cast<uint16_t>(5000 + 2000 * std::sin(k / 500.0));
        ring->record(kAll, {v, static_cast<uint16_t>(v / 2), static_cast<uint16_t>(v - 5000), 17779});
      }
    }
    if (which == 2)
      for (TOsc_Rec& d : defs) d.dot = 19;
  }
};

// Today's export: what the window's thread does (the copy of the ring and
// the file opened), then the writing thread's work.
static void BM_CsvExportWindowPart(benchmark::State& state) {
  const CsvCase c(state.range(0));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wave.csv"));
  for (auto _ : state) {
    ScopeCsvSnapshot snapshot;
    WholeFileWriter out(path);
    if (!TakeScopeCsvSnapshot(*c.ring, allShown(), c.defs, snapshot) || !out.open()) state.SkipWithError("not taken");
    benchmark::DoNotOptimize(snapshot.columns.data());
  }
}
BENCHMARK(BM_CsvExportWindowPart)->Arg(0)->Unit(benchmark::kMillisecond);

static void BM_CsvExportFullRing(benchmark::State& state) {
  const CsvCase c(state.range(0));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wave.csv"));
  for (auto _ : state) {
    if (!WriteScopeCsv(path, *c.ring, allShown(), c.defs)) state.SkipWithError("not written");
  }
  state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}
BENCHMARK(BM_CsvExportFullRing)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The export it replaced, all of it on the window's thread.
static void BM_CsvExportFullRingFormer(benchmark::State& state) {
  const CsvCase c(state.range(0));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wave.csv"));
  for (auto _ : state) {
    if (!former::formerScopeCsv(path, *c.ring, allShown(), c.defs, nullptr)) state.SkipWithError("not written");
  }
  state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}
BENCHMARK(BM_CsvExportFullRingFormer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
