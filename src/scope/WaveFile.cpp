#include "scope/WaveFile.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "link/WholeFile.h"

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
QString unwritableReason(const ScopeChannels& channels, bool english) {
  if (shownCount(channels) == 0) return ZhEn(english, "没有显示的通道", "no channel is shown");
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    const int d = channels.defIndex[ch];
    if (channels.shown[ch] && (d < 0 || d > kLastDefinitionIndex))
      return ZhEn(english, "通道 CH%1 使用通道定义 %2，波形文件只能记录 0 到 %3 号定义",
                  "CH%1 uses channel definition %2; a wave file names definitions 0 to %3 only")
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
              WavePlan& plan, QString* error, bool english) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (size < kWaveHeaderSize)
    return fail(ZhEn(english, "只有 %1 字节，比 %2 字节的文件头还短", "is %1 bytes, shorter than its %2-byte header")
                    .arg(size)
                    .arg(kWaveHeaderSize));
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
  if (plan.shown == 0) return fail(ZhEn(english, "没有显示任何通道", "shows no channel"));
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (plan.channels.shown[ch] && plan.channels.defIndex[ch] >= definitions)
      return fail(ZhEn(english, "显示的通道 CH%1 使用通道定义 %2，但只载入了 %3 个定义",
                       "shows CH%1 with channel definition %2, but %3 definitions are loaded")
                      .arg(ch + 1)
                      .arg(plan.channels.defIndex[ch])
                      .arg(definitions));
  }
  // Each shown channel has a block of L bytes; what is left over after the
  // blocks (fewer bytes than channels) is not read. An odd L would start
  // every block after the first inside a sample.
  const qint64 data = size - kWaveHeaderSize;
  plan.blockBytes = data / plan.shown;
  if (plan.shown > 1 && plan.blockBytes % 2 != 0)
    return fail(ZhEn(english, "有 %1 字节的采样数据，按显示的 %2 个通道分块后，采样会错位",
                     "holds %1 bytes of samples, which do not split into whole 16-bit samples for the %2 channels "
                     "shown")
                    .arg(data)
                    .arg(plan.shown));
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
  ring.trigger = -1;  // a trigger is in the file beside the wave, if anywhere
  info.fileSize = fileSize;
  info.blockBytes = plan.blockBytes;
  info.samples = plan.samples;
  info.elapsedMs = RoundHalfEven(static_cast<double>(plan.samples) * plan.interval);
}

}  // namespace

QByteArray WaveFileBytes(const SampleRing& ring, const ScopeChannels& channels) {
  if (!unwritableReason(channels, true).isEmpty()) return {};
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

QString WaveChannelsRefusal(const ScopeChannels& channels, bool english) {
  return unwritableReason(channels, english);
}

bool WriteWaveFile(const QString& path, const SampleRing& ring, const ScopeChannels& channels, QString* error,
                   bool english) {
  const QString why = unwritableReason(channels, english);
  if (!why.isEmpty()) {
    if (error) *error = CannotWriteText(path, why, english);
    return false;
  }
  return WriteFileWhole(path, WaveFileBytes(ring, channels), error, english);
}

bool ReadWaveBytes(const QByteArray& bytes, int definitions, SampleRing& ring, ScopeChannels& channels,
                   WaveFileInfo& info, QString* error, bool english) {
  WavePlan plan;
  QString why;
  if (!planWave(bytes.constData(), bytes.size(), definitions, ring, channels, plan, &why, english)) {
    if (error) *error = ZhEn(english, "波形文件%1", "the wave file %1").arg(why);
    return false;
  }
  const char* blocks[kScopeChannels] = {};
  for (int k = 0; k < plan.shown; ++k) blocks[k] = bytes.constData() + kWaveHeaderSize + k * plan.blockBytes;
  applyWave(plan, blocks, bytes.size(), ring, channels, info);
  return true;
}

bool ReadWaveFile(const QString& path, int definitions, SampleRing& ring, ScopeChannels& channels, WaveFileInfo& info,
                  QString* error, bool english) {
  FileReader f(path, english);
  if (!f.open(error)) return false;
  // Only the header and the samples the ring takes are read: a file of any
  // size costs at most 4 x 340000 bytes.
  const qint64 size = f.size();
  char header[kWaveHeaderSize] = {};
  WavePlan plan;
  QString why;
  if (size >= kWaveHeaderSize && !f.readAt(0, header, kWaveHeaderSize, error)) return false;
  if (!planWave(header, size, definitions, ring, channels, plan, &why, english)) {
    if (error) *error = path + QLatin1Char(' ') + why;
    return false;
  }
  const qint64 blockRead = static_cast<qint64>(plan.samples) * 2;
  QByteArray data(static_cast<qsizetype>(plan.shown * blockRead), Qt::Uninitialized);
  const char* blocks[kScopeChannels] = {};
  for (int k = 0; k < plan.shown; ++k) {
    char* to = data.data() + k * blockRead;
    if (!f.readAt(kWaveHeaderSize + k * plan.blockBytes, to, blockRead, error)) return false;
    blocks[k] = to;
  }
  applyWave(plan, blocks, size, ring, channels, info);
  return true;
}

QString WaveSizeText(const WaveFileInfo& info) {
  return QStringLiteral("Size=%1 Len= %2").arg(info.fileSize).arg(info.blockBytes);
}

}  // namespace kelvara
