#include "scope/WaveFile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "link/ValueFormat.h"
#include "scope/WaveView.h"

namespace kelvara {

namespace {

constexpr int kRecordBytes = 12;
constexpr int kHiddenChannel = 99;
// A channel value above this reads as hidden.
constexpr int kLastDefinitionIndex = 89;

const char* const kChannelNames[kScopeChannels] = {"CH1", "CH2", "CH3", "CH4"};

int shownCount(const ScopeChannels& channels) {
  int n = 0;
  for (bool b : channels.shown) n += b ? 1 : 0;
  return n;
}

// Why the header cannot describe these channels; empty when it can.
QString unwritableReason(const ScopeChannels& channels) {
  if (shownCount(channels) == 0) return QStringLiteral("no channel is shown");
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    const int d = channels.defIndex[ch];
    if (channels.shown[ch] && (d < 0 || d > kLastDefinitionIndex))
      return QStringLiteral("CH%1 uses channel definition %2; a wave file names definitions 0 to %3 only")
          .arg(ch + 1)
          .arg(d)
          .arg(kLastDefinitionIndex);
  }
  return {};
}

// The records are built in one 12-byte buffer, as the files in the field
// were: a shorter name leaves the tail of the one before ("CH1" keeps the
// "e" of "Type" in byte 4).
void appendRecord(QByteArray& out, char (&rec)[kRecordBytes], const char* name, int32_t value) {
  const auto n = static_cast<int>(std::strlen(name));
  rec[0] = static_cast<char>(n);
  std::memcpy(rec + 1, name, static_cast<std::size_t>(n));
  qToLittleEndian<qint32>(value, rec + 8);
  out.append(rec, kRecordBytes);
}

// What a header says, checked against the file's size before anything of
// the ring or the channels changes.
struct WavePlan {
  ScopeChannels channels;
  float interval = 30.0f;
  int shown = 0;
  qint64 blockBytes = 0;
  int samples = 0;
};

bool planWave(const char* header, qint64 size, int definitions, const SampleRing& ring, const ScopeChannels& current,
              WavePlan& plan, QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (size < kWaveHeaderSize)
    return fail(QStringLiteral("is %1 bytes, shorter than its %2-byte header").arg(size).arg(kWaveHeaderSize));
  plan.channels = current;
  plan.channels.shown = {false, false, false, false};
  plan.interval = ring.interval;
  for (int pos = 0; pos < kWaveHeaderSize; pos += kRecordBytes) {
    const char* rec = header + pos;
    const int n = static_cast<unsigned char>(rec[0]);
    const qint32 value = qFromLittleEndian<qint32>(rec + 8);
    const auto is = [rec, n](const char* name) {
      return n == static_cast<int>(std::strlen(name)) && std::memcmp(rec + 1, name, static_cast<std::size_t>(n)) == 0;
    };
    if (is("Time")) {
      plan.interval = static_cast<float>(value / 10.0);
      continue;
    }
    for (int ch = 0; ch < kScopeChannels; ++ch) {
      if (!is(kChannelNames[ch])) continue;
      plan.channels.shown[ch] = value <= kLastDefinitionIndex;
      if (plan.channels.shown[ch]) plan.channels.defIndex[ch] = value & 0xFF;
    }
  }
  if (!(plan.interval >= 2.0f && plan.interval <= 200.0f)) plan.interval = 30.0f;

  plan.shown = shownCount(plan.channels);
  if (plan.shown == 0) return fail(QStringLiteral("shows no channel"));
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (plan.channels.shown[ch] && plan.channels.defIndex[ch] >= definitions)
      return fail(QStringLiteral("shows CH%1 with channel definition %2, but %3 definitions are loaded")
                      .arg(ch + 1)
                      .arg(plan.channels.defIndex[ch])
                      .arg(definitions));
  }
  const qint64 data = size - kWaveHeaderSize;
  if (data % (2 * plan.shown) != 0)
    return fail(
        QStringLiteral("holds %1 bytes of samples, which do not split into 16-bit samples for the channels shown (%2)")
            .arg(data)
            .arg(plan.shown));
  plan.blockBytes = data / plan.shown;
  plan.samples = static_cast<int>(std::min<qint64>(plan.blockBytes / 2, kRingSamples));
  return true;
}

// Takes the planned recording: `blocks[k]` holds the samples of the k-th
// shown channel (plan.samples of them, little-endian).
void applyWave(const WavePlan& plan, const char* const* blocks, qint64 fileSize, SampleRing& ring,
               ScopeChannels& channels, WaveFileInfo& info) {
  int k = 0;
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (!plan.channels.shown[ch]) continue;
    const char* p = blocks[k++];
    for (int i = 0; i < plan.samples; ++i) ring.set(ch, i, qFromLittleEndian<quint16>(p + 2 * i));
  }
  channels = plan.channels;
  ring.interval = plan.interval;
  ring.w = plan.samples;
  ring.s = 0;
  ring.state = RingState::Growing;
  ring.wrappedOnce = false;
  ring.stepFlag = true;
  ring.counter = 0;
  info.fileSize = fileSize;
  info.blockBytes = plan.blockBytes;
  info.samples = plan.samples;
  info.elapsedMs = RoundHalfEven(static_cast<double>(plan.samples) * plan.interval);
}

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

}  // namespace

QByteArray WaveFileBytes(const SampleRing& ring, const ScopeChannels& channels) {
  if (!unwritableReason(channels).isEmpty()) return {};
  const int count = ring.recordedCount();
  QByteArray out;
  out.reserve(kWaveHeaderSize + shownCount(channels) * count * 2);
  char rec[kRecordBytes] = {};
  // The interval is measured or read from a file; the clamp only keeps a
  // value set by hand inside the record.
  const double tenths = static_cast<double>(ring.interval) * 10;
  const double time = tenths >= 0 ? std::min(tenths, 1e9) : 0.0;
  appendRecord(out, rec, "Time", static_cast<int32_t>(RoundHalfEven(time)));
  appendRecord(out, rec, "Type", 2000);
  for (int ch = 0; ch < kScopeChannels; ++ch)
    appendRecord(out, rec, kChannelNames[ch], channels.shown[ch] ? channels.defIndex[ch] : kHiddenChannel);

  // Oldest first: from slot w once the ring has wrapped, else from slot 0.
  const int first = ring.wrappedOnce ? ring.w : 0;
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (!channels.shown[ch]) continue;
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(count) * 2);
    char* p = out.data() + at;
    for (int i = 0; i < count; ++i, p += 2) {
      int slot = first + i;
      if (slot >= kRingSamples) slot -= kRingSamples;
      qToLittleEndian<quint16>(ring.at(ch, slot), p);
    }
  }
  return out;
}

bool WriteWaveFile(const QString& path, const SampleRing& ring, const ScopeChannels& channels, QString* error) {
  const QString why = unwritableReason(channels);
  if (!why.isEmpty()) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return false;
  }
  QSaveFile f(path);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(WaveFileBytes(ring, channels));
    if (f.commit()) return true;
  }
  if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
  return false;
}

bool ReadWaveBytes(const QByteArray& bytes, int definitions, SampleRing& ring, ScopeChannels& channels,
                   WaveFileInfo& info, QString* error) {
  WavePlan plan;
  QString why;
  if (!planWave(bytes.constData(), bytes.size(), definitions, ring, channels, plan, &why)) {
    if (error) *error = QStringLiteral("the wave file %1").arg(why);
    return false;
  }
  const char* blocks[kScopeChannels] = {};
  for (int k = 0; k < plan.shown; ++k) blocks[k] = bytes.constData() + kWaveHeaderSize + k * plan.blockBytes;
  applyWave(plan, blocks, bytes.size(), ring, channels, info);
  return true;
}

bool ReadWaveFile(const QString& path, int definitions, SampleRing& ring, ScopeChannels& channels, WaveFileInfo& info,
                  QString* error) {
  const auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("%1 %2").arg(path, why);
    return false;
  };
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
    return false;
  }
  // Only the header and the samples the ring takes are read: a file of any
  // size costs at most 4 x 340000 bytes.
  const qint64 size = f.size();
  const QByteArray header = f.read(kWaveHeaderSize);
  WavePlan plan;
  QString why;
  if (!planWave(header.constData(), header.size() < kWaveHeaderSize ? header.size() : size, definitions, ring, channels,
                plan, &why))
    return fail(why);
  const qint64 blockRead = static_cast<qint64>(plan.samples) * 2;
  QByteArray data(static_cast<qsizetype>(plan.shown * blockRead), Qt::Uninitialized);
  const char* blocks[kScopeChannels] = {};
  for (int k = 0; k < plan.shown; ++k) {
    char* to = data.data() + k * blockRead;
    if (!f.seek(kWaveHeaderSize + k * plan.blockBytes) || f.read(to, blockRead) != blockRead)
      return fail(QStringLiteral("could not be read to its end: %1").arg(f.errorString()));
    blocks[k] = to;
  }
  applyWave(plan, blocks, size, ring, channels, info);
  return true;
}

QString WaveSizeText(const WaveFileInfo& info) {
  return QStringLiteral("Size=%1 Len= %2").arg(info.fileSize).arg(info.blockBytes);
}

bool WriteScopeCsv(const QString& path, const SampleRing& ring, const ScopeChannels& channels,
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

}  // namespace kelvara
