/*
 * Writes and reads the JSON trigger file kept beside a capture's wave file. TriggerOfCapture
 * gathers the fields and TriggerFileBytes serializes them as one compact line. ParseTriggerFile
 * checks every field before anything reaches its output, and ReadTriggerFile adds the lookup
 * beside the wave and a match of sample counts. WriteCaptureFiles writes the wave first, then its
 * trigger file. Enum values map to their file words by position in the tables, so the tables'
 * order must follow the enums' declared order.
 */
#include "scope/TriggerFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "link/Texts.h"
#include "link/WholeFile.h"
#include "scope/Recorder.h"
#include "scope/WaveFile.h"

namespace kelvara {

namespace {

// Reordering these or the enums changes how files already written read back.
const char* const kModes[] = {"auto", "single", "normal"};
const char* const kSources[] = {"level", "fault", "stop"};
const char* const kEdges[] = {"rising", "falling", "either"};

// Exact, case-sensitive match; -1 for anything else, which the parser refuses.
template <size_t N>
int nameIndex(const char* const (&names)[N], const QString& text) {
  for (size_t i = 0; i < N; ++i)
    if (text == QLatin1String(names[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

WaveTrigger TriggerOfCapture(const ScopeCapture& capture) {
  WaveTrigger t;
  t.index = capture.triggerIndex;
  t.samples = capture.size();
  t.intervalMs = capture.intervalMs();
  t.settings = capture.trigger;
  t.timesUs = capture.timesUs;
  return t;
}

QString TriggerFilePath(const QString& wavePath) {
  QString base = wavePath;
  // The suffix test ignores case: "a.DLL" becomes "a.trg", while "a.wav" becomes "a.wav.trg".
  if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive)) base.chop(4);
  return base + QStringLiteral(".trg");
}

QByteArray TriggerFileBytes(const WaveTrigger& trigger) {
  const TriggerSettings& s = trigger.settings;
  QJsonObject settings{
      {QStringLiteral("mode"), QLatin1String(kModes[static_cast<int>(s.mode)])},
      {QStringLiteral("source"), QLatin1String(kSources[static_cast<int>(s.source)])},
      {QStringLiteral("channel"), s.channel},
      {QStringLiteral("level"), s.level},
      {QStringLiteral("hysteresis"), s.hysteresis},
      {QStringLiteral("edge"), QLatin1String(kEdges[static_cast<int>(s.edge)])},
      {QStringLiteral("fault"), s.faultCode},
      {QStringLiteral("pre"), s.prePercent},
  };
  QJsonArray times;
  for (int64_t t : trigger.timesUs) times.append(static_cast<qint64>(t));
  const QJsonObject root{
      {QStringLiteral("index"), trigger.index},
      {QStringLiteral("samples"), trigger.samples},
      {QStringLiteral("interval_ms"), trigger.intervalMs},
      {QStringLiteral("trigger"), settings},
      {QStringLiteral("times_us"), times},
  };
  return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

bool ParseTriggerFile(const QByteArray& bytes, WaveTrigger& out, QString* error, bool english) {
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
  // Both unparsable text and a top level that is not an object, such as an array, end here.
  if (!doc.isObject()) return fail(ZhEn(english, "不是有效的 JSON 文本", "is not valid JSON"));
  const QJsonObject root = doc.object();
  // A missing "trigger" gives an empty object, whose absent fields then fail the checks below.
  const QJsonObject s = root.value(QStringLiteral("trigger")).toObject();
  // A whole number within its range, or nothing.
  const auto whole = [](const QJsonValue& v, double lo, double hi, int& to) {
    // NaN as the default makes an absent or non-numeric field fail the range test, because every
    // comparison with NaN is false; the floor test refuses 2.5.
    const double d = v.toDouble(std::nan(""));
    if (!(d >= lo && d <= hi) || std::floor(d) != d) return false;
    to = static_cast<int>(d);
    return true;
  };
  WaveTrigger t;
  int fault = 0;
  const int mode = nameIndex(kModes, s.value(QStringLiteral("mode")).toString());
  const int source = nameIndex(kSources, s.value(QStringLiteral("source")).toString());
  const int edge = nameIndex(kEdges, s.value(QStringLiteral("edge")).toString());
  t.settings.level = s.value(QStringLiteral("level")).toDouble(std::nan(""));
  t.settings.hysteresis = s.value(QStringLiteral("hysteresis")).toDouble(std::nan(""));
  t.intervalMs = root.value(QStringLiteral("interval_ms")).toDouble(std::nan(""));
  // "samples" is read before "index", whose upper bound samples - 1 uses it; the || chain stops at
  // the first failure. An interval of 0 passes, and channel is held to 0..3.
  if (mode < 0 || source < 0 || edge < 0 || !whole(s.value(QStringLiteral("channel")), 0, 3, t.settings.channel) ||
      !whole(s.value(QStringLiteral("fault")), 0, 0xFFFF, fault) ||
      !whole(s.value(QStringLiteral("pre")), 0, kMaxPreTriggerPercent, t.settings.prePercent) ||
      !std::isfinite(t.settings.level) || !(t.settings.hysteresis >= 0 && std::isfinite(t.settings.hysteresis)) ||
      !(t.intervalMs >= 0 && std::isfinite(t.intervalMs)) ||
      !whole(root.value(QStringLiteral("samples")), 1, 1e9, t.samples) ||
      !whole(root.value(QStringLiteral("index")), 0, t.samples - 1, t.index))
    return fail(
        ZhEn(english, "触发设置不完整或超出范围", "holds no whole trigger (a field is missing or out of range)"));
  t.settings.mode = static_cast<TriggerMode>(mode);
  t.settings.source = static_cast<TriggerSource>(source);
  t.settings.edge = static_cast<TriggerEdge>(edge);
  t.settings.faultCode = static_cast<uint16_t>(fault);
  const QJsonArray times = root.value(QStringLiteral("times_us")).toArray();
  // Times are optional: an empty array means they are not known. Otherwise there is one per
  // sample, whole, under 1e15 in magnitude and never decreasing; equal neighbours pass, but 0,
  // 30000, 29990 fails at the third.
  if (!times.isEmpty()) {
    if (times.size() != t.samples)
      return fail(ZhEn(english, "有 %1 个采样时间，波形有 %2 个采样", "holds %1 sample times for %2 samples")
                      .arg(times.size())
                      .arg(t.samples));
    t.timesUs.reserve(static_cast<size_t>(times.size()));
    for (const QJsonValue v : times) {
      const double d = v.toDouble(std::nan(""));
      if (!(std::abs(d) < 1e15) || std::floor(d) != d || (!t.timesUs.empty() && d < t.timesUs.back()))
        return fail(ZhEn(english, "采样时间无效或倒退", "holds a sample time that is no number or goes backwards"));
      t.timesUs.push_back(static_cast<int64_t>(d));
    }
  }
  // `out` changes only here, after every check passed.
  out = std::move(t);
  return true;
}

bool ReadTriggerFile(const QString& wavePath, int samples, WaveTrigger& trigger, QString* error, bool english) {
  // The cleared error lets a caller tell "no trigger file" (false, empty error) from one that is
  // broken.
  if (error) error->clear();
  const QString path = TriggerFilePath(wavePath);
  if (!QFileInfo::exists(path)) return false;
  QByteArray bytes;
  if (!ReadFileWhole(path, kMaxTriggerFileBytes, bytes, error, english)) return false;
  QString why;
  WaveTrigger t;
  if (!ParseTriggerFile(bytes, t, &why, english)) {
    if (error) *error = path + QLatin1Char(' ') + why;
    return false;
  }
  // A trigger file for 5000 samples beside a wave of 4000 belongs to another wave and is refused.
  if (t.samples != samples) {
    if (error)
      *error = ZhEn(english, "%1 属于 %2 个采样的波形，而波形文件有 %3 个采样",
                    "%1 belongs to a wave of %2 samples, the wave file holds %3")
                   .arg(path)
                   .arg(t.samples)
                   .arg(samples);
    return false;
  }
  trigger = std::move(t);
  return true;
}

bool WriteCaptureFiles(const QString& wavePath, const ScopeCapture& capture, SampleRing& scratch, QString* error,
                       bool english) {
  // The scratch ring is overwritten with the capture. The wave is written before the trigger file,
  // so a failed trigger write leaves a wave that opens as a plain recording.
  LoadCapture(scratch, capture);
  if (!WriteWaveFile(wavePath, scratch, capture.channels, error, english)) return false;
  return WriteFileWhole(TriggerFilePath(wavePath), TriggerFileBytes(TriggerOfCapture(capture)), error, english);
}

}  // namespace kelvara
