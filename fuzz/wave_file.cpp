// Wave files (Data/wave_….dll) as the oscilloscope opens them. The input is
// the file. Checked: the file reader and the reader of bytes agree; a
// refused file leaves the recording and the channels as they were; a read
// one holds the file's samples, block by block, every block after the first
// starting on a whole sample; and the recording saved again reads back as
// the same recording.
#include <cmath>

#include "FuzzSupport.h"
#include "scope/WaveFile.h"

using namespace kelvara;

namespace {

// A recording and channel choice that a read must not touch when it refuses.
void prepare(SampleRing& ring, ScopeChannels& channels) {
  for (int ch = 0; ch < kScopeChannels; ++ch)
    for (int i = 0; i < 8; ++i) ring.set(ch, i, static_cast<uint16_t>(0x1234 * (ch + 1) + i));
  ring.w = 7;
  ring.s = 0;
  ring.wrappedOnce = false;
  ring.interval = 12.5f;
  channels.shown = {true, false, true, false};
  channels.defIndex = {1, 2, 3, 4};
}

// The rings are large (four channels of 170000 samples); each input reuses
// them, as the window does, after prepare().
SampleRing& sharedRing(int k) {
  static SampleRing rings[4];
  return rings[k];
}

bool sameRecording(const SampleRing& a, const SampleRing& b, const ScopeChannels& channels) {
  if (a.w != b.w || a.interval != b.interval || a.wrappedOnce != b.wrappedOnce) return false;
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (!channels.shown[ch]) continue;
    for (int i = 0; i < a.recordedCount(); ++i)
      if (a.at(ch, i) != b.at(ch, i)) return false;
  }
  return true;
}

bool sameChannels(const ScopeChannels& a, const ScopeChannels& b) {
  for (int ch = 0; ch < kScopeChannels; ++ch)
    if (a.shown[ch] != b.shown[ch] || (a.shown[ch] && a.defIndex[ch] != b.defIndex[ch])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString file = fuzz::ScratchFile(data, size, QStringLiteral("wave.dll"));
  // As many definitions as a wave file can name, or a short list.
  const int definitions = size % 3 == 0 ? 4 : 90;

  SampleRing &fromFile = sharedRing(0), &fromBytes = sharedRing(1), &untouched = sharedRing(2);
  ScopeChannels fileChannels, byteChannels, untouchedChannels;
  prepare(fromFile, fileChannels);
  prepare(fromBytes, byteChannels);
  prepare(untouched, untouchedChannels);
  WaveFileInfo fileInfo, byteInfo;
  QString fileError, byteError;
  const bool fileOk = ReadWaveFile(file, definitions, fromFile, fileChannels, fileInfo, &fileError);
  const bool bytesOk = ReadWaveBytes(bytes, definitions, fromBytes, byteChannels, byteInfo, &byteError);
  FUZZ_CHECK(fileOk == bytesOk, "file read %d, bytes read %d (%s / %s)", fileOk, bytesOk, qPrintable(fileError),
             qPrintable(byteError));
  if (!fileOk) {
    FUZZ_CHECK(!fileError.isEmpty() && !byteError.isEmpty(), "a refused file gives no reason");
    FUZZ_CHECK(sameRecording(fromFile, untouched, untouchedChannels) &&
                   sameRecording(fromBytes, untouched, untouchedChannels) &&
                   sameChannels(fileChannels, untouchedChannels) && sameChannels(byteChannels, untouchedChannels),
               "a refused file changed the recording");
    return 0;
  }
  FUZZ_CHECK(sameChannels(fileChannels, byteChannels) && sameRecording(fromFile, fromBytes, fileChannels),
             "the file and its bytes read as different recordings");
  FUZZ_CHECK(fileInfo.samples == byteInfo.samples && fileInfo.blockBytes == byteInfo.blockBytes &&
                 fileInfo.fileSize == static_cast<qint64>(size),
             "the file and its bytes read with different sizes");

  // Block k of the samples belongs to the k-th channel shown.
  FUZZ_CHECK(fromFile.w == fileInfo.samples && fileInfo.samples <= kRingSamples, "%d samples", fileInfo.samples);
  int shown = 0;
  for (bool on : fileChannels.shown) shown += on ? 1 : 0;
  FUZZ_CHECK(shown == 1 || fileInfo.blockBytes % 2 == 0, "%d channels in blocks of %lld bytes", shown,
             static_cast<long long>(fileInfo.blockBytes));
  int k = 0;
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (!fileChannels.shown[ch]) continue;
    FUZZ_CHECK(fileChannels.defIndex[ch] >= 0 && fileChannels.defIndex[ch] < definitions, "CH%d uses definition %d",
               ch + 1, fileChannels.defIndex[ch]);
    const qint64 start = kWaveHeaderSize + k++ * fileInfo.blockBytes;
    for (int i = 0; i < fileInfo.samples; ++i) {
      const qint64 at = start + 2 * i;
      const uint16_t sample = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
      FUZZ_CHECK(fromFile.at(ch, i) == sample, "CH%d sample %d is %u, the file holds %u", ch + 1, i, fromFile.at(ch, i),
                 sample);
    }
  }
  FUZZ_CHECK(fromFile.interval >= 2.0f && fromFile.interval <= 200.0f, "interval %g ms", fromFile.interval);

  // Saved again, the recording reads back as it is.
  const QByteArray saved = WaveFileBytes(fromFile, fileChannels);
  FUZZ_CHECK(!saved.isEmpty(), "a recording read from a file cannot be saved");
  SampleRing& reread = sharedRing(3);
  ScopeChannels rereadChannels;
  WaveFileInfo rereadInfo;
  QString error;
  FUZZ_CHECK(ReadWaveBytes(saved, definitions, reread, rereadChannels, rereadInfo, &error),
             "the saved recording "
             "does not read: %s",
             qPrintable(error));
  FUZZ_CHECK(sameChannels(rereadChannels, fileChannels) && sameRecording(reread, fromFile, fileChannels),
             "the saved recording reads back as another");
  return 0;
}
