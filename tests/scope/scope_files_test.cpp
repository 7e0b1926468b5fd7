/*
 * Tests reading and writing the oscilloscope's three file kinds: channel-definition JSON files,
 * binary wave files, and CSV exports. The wave format is a 72-byte header of six 12-byte records,
 * followed by one block of little-endian 16-bit samples for each shown channel. Each test works in
 * a fresh temporary directory from the fixture, then compares bytes, parsed fields, error texts,
 * or the resulting SampleRing and ScopeChannels state. The anonymous-namespace helpers build wave
 * files straight from the record layout, so the reader is checked against bytes the writer did not
 * produce. Failure cases check that the message names the file, comes in English or Chinese as
 * asked, and leaves the old file or the in-memory state as it was.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <functional>

#include "link/WholeFile.h"
#include "scope/ChannelDefs.h"
#include "scope/ScopeCsv.h"
#include "scope/WaveFile.h"
#include "scope/WaveView.h"
#include "support/full_disk.h"

using namespace kelvara;

namespace {

// The path comes from a compile-time macro, and the round-trip test compares written definitions
// against this file byte for byte, so the file must exist there when the tests run.
QString shippedDefinitions() {
  return QStringLiteral(KELVARA_LST_SOURCE "/OscillRec.dll");
}

// Each test gets its own QTemporaryDir, which is removed with the fixture, so file names can
// repeat across tests without clashing.
class ScopeFiles : public ::testing::Test {
 protected:
  QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  // ASSERT_TRUE inside this void helper returns only from the helper, so a failed open is reported
  // but the calling test goes on.
  void write(const char* name, const QByteArray& bytes) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read(const QString& file) const {
    QFile f(file);
    // A missing or unreadable file gives an empty array, so byte comparisons fail cleanly instead
    // of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

// --- wave files, built here from the format's table ---

// One 12-byte header record: length, name, unused bytes, signed 32-bit
// little-endian value at bytes 8..11.
QByteArray headerRecord(const char* name, int32_t value, char byte4 = 0) {
  // The record starts zero-filled, so the bytes after the name and in the value's gaps stay zero.
  // For example, ("CH1", 2, 'e') gives 03 'C' 'H' '1' 'e' 00 00 00 02 00 00 00.
  QByteArray r(12, '\0');
  const int n = static_cast<int>(qstrlen(name));
  r[0] = static_cast<char>(n);
  for (int i = 0; i < n; ++i) r[1 + i] = name[i];
  // A four-character name such as "Time" already fills bytes 1..4, so byte4 is written only for
  // shorter names.
  if (n < 4) r[4] = byte4;
  // A value of -1 lands as FF FF FF FF, and the broken-file table expects the reader to report it
  // as channel definition 255.
  qToLittleEndian<qint32>(value, r.data() + 8);
  return r;
}

// A header as the program writes it: the channel records keep the "e" of
// "Type" in byte 4.
QByteArray header(int32_t time, int32_t ch1, int32_t ch2, int32_t ch3, int32_t ch4) {
  // The tests pass 99 for a hidden channel. The "Type" record always carries 2000.
  return headerRecord("Time", time) + headerRecord("Type", 2000) + headerRecord("CH1", ch1, 'e') +
         headerRecord("CH2", ch2, 'e') + headerRecord("CH3", ch3, 'e') + headerRecord("CH4", ch4, 'e');
}

// Values run first, first+1, …, and the cast makes them wrap at 65536; the result is count*2
// bytes.
QByteArray samplesLE(int count, int first) {
  QByteArray b(count * 2, '\0');
  for (int i = 0; i < count; ++i) qToLittleEndian<quint16>(static_cast<quint16>(first + i), b.data() + 2 * i);
  return b;
}

// 250 samples on CH1 (definition 2, values 100..349) and CH3 (definition 5,
// values 5000..5249), CH2 and CH4 hidden, 32.5 ms per sample.
QByteArray fixtureWave() {
  // The size is 72 + 2 blocks × 250 samples × 2 bytes = 1072, and the time value 325 means 32.5 ms
  // per sample.
  return header(325, 2, 99, 5, 99) + samplesLE(250, 100) + samplesLE(250, 5000);
}

constexpr std::array<bool, kScopeChannels> kAll{true, true, true, true};

}  // namespace

// --- channel definitions ---

TEST_F(ScopeFiles, ShippedDefinitionsRead) {
  // The shipped file holds 14 definitions. Code 91 in dot marks a signed value, as the CSV test
  // shows by printing 0xFFFF as -0.1.
  std::vector<TOsc_Rec> defs;
  QString error;
  ASSERT_TRUE(ReadOscillDefinitions(shippedDefinitions(), defs, &error)) << error.toStdString();
  ASSERT_EQ(defs.size(), 14u);
  EXPECT_EQ(defs[0].name1, QStringLiteral("运行频率"));
  EXPECT_EQ(defs[0].unit1, QStringLiteral("Hz"));
  EXPECT_EQ(defs[0].dot, 2);
  EXPECT_EQ(defs[0].Addr, 0x7000);
  EXPECT_EQ(defs[0].scale, 1);
  EXPECT_EQ(defs[0].level, 2);
  EXPECT_EQ(defs[6].dot, 91);  // torque: signed
  EXPECT_EQ(defs[10].Addr, 3);
}

// Equal bytes mean the writer reproduces the shipped file's BOM, key order, value forms and line
// ending exactly.
TEST_F(ScopeFiles, DefinitionsWrittenBackAreTheShippedFileByteForByte) {
  std::vector<TOsc_Rec> defs;
  ASSERT_TRUE(ReadOscillDefinitions(shippedDefinitions(), defs));
  ASSERT_TRUE(WriteOscillDefinitions(path("OscillRec.dll"), defs));
  EXPECT_EQ(read(path("OscillRec.dll")), read(shippedDefinitions()));
}

// The name mixes a quote, a backslash, CJK text and a newline to exercise JSON escaping both ways.
TEST_F(ScopeFiles, DefinitionsRoundTripWithLevelReadAsTwo) {
  TOsc_Rec a;
  a.name1 = QStringLiteral("say \"hi\"\\ 电流\n");
  a.unit1 = QStringLiteral("A");
  a.dot = 91;
  a.Addr = 65535;
  a.scale = 0;
  a.level = 5;
  ASSERT_TRUE(WriteOscillDefinitions(path("d.dll"), {a, TOsc_Rec{}}));
  const QByteArray bytes = read(path("d.dll"));
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF{\"Devs\":[{\"name1\":"));
  EXPECT_TRUE(bytes.endsWith("]}\r\n"));
  // The newline inside name1 is escaped, so the only real line break is the trailing CRLF.
  EXPECT_EQ(bytes.count('\n'), 1);  // one line
  EXPECT_TRUE(bytes.contains("\"level\":\"5\""));

  std::vector<TOsc_Rec> back;
  ASSERT_TRUE(ReadOscillDefinitions(path("d.dll"), back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name1, a.name1);
  EXPECT_EQ(back[0].dot, 91);
  EXPECT_EQ(back[0].Addr, 65535);
  EXPECT_EQ(back[0].scale, 0);
  // The file holds "5", yet the reader always sets level to 2.
  EXPECT_EQ(back[0].level, 2);
}

TEST_F(ScopeFiles, DefinitionsTakeNumbersTextsAndEscapes) {
  write("d.dll",
        "{\"Devs\":[{\"name1\":\"\\u8f6c\\u77e9\",\"unit1\":\"%\",\"dot\":91,\"Addr\":\" 28678 \",\"scale\":10.0},"
        "{\"name1\":\"x\",\"dot\":\"0\",\"Addr\":\"1\",\"scale\":\"1\",\"level\":\"junk\"}]}");
  // Reading appends to the vector, so the default element stays at index 0 and the file's two
  // definitions become indices 1 and 2.
  std::vector<TOsc_Rec> defs(1);  // appended after what is there
  ASSERT_TRUE(ReadOscillDefinitions(path("d.dll"), defs));
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[1].name1, QStringLiteral("转矩"));
  EXPECT_EQ(defs[1].dot, 91);
  EXPECT_EQ(defs[1].Addr, 28678);
  EXPECT_EQ(defs[1].scale, 10);
  // A missing unit1 is allowed and reads as empty, and an unparsable level falls back to 2. A
  // missing scale, by contrast, is an error in the table below.
  EXPECT_EQ(defs[2].unit1, QString());  // no unit: empty
  EXPECT_EQ(defs[2].level, 2);
}

TEST_F(ScopeFiles, BrokenDefinitionFilesStopWithAReasonAndKeepWhatCameBefore) {
  // A complete, valid definition, reused so that a failure can be placed after one good entry.
  const QByteArray g = "{\"name1\":\"a\",\"unit1\":\"V\",\"dot\":\"1\",\"Addr\":\"2\",\"scale\":\"1\"}";
  // content (null: no file), definitions read before the failure, reason
  const std::vector<std::tuple<QByteArray, std::size_t, const char*>> table = {
      {QByteArray(), 0, "cannot read"},
      {"", 0, "not valid JSON"},
      {"{\"Devs\":[" + g, 0, "not valid JSON"},
      {"{\"Dev\":[]}", 0, "no \"Devs\" array"},
      {"{\"Devs\":{}}", 0, "no \"Devs\" array"},
      {"[1,2]", 0, "no \"Devs\" array"},
      {"{\"Devs\":[" + g + ",5," + g + "]}", 1, "definition 2 of"},
      {"{\"Devs\":[" + g + ",{\"name1\":\"b\",\"dot\":\"x\",\"Addr\":\"2\",\"scale\":\"1\"}]}", 1, "\"dot\""},
      {"{\"Devs\":[{\"name1\":\"b\",\"dot\":\"256\",\"Addr\":\"2\",\"scale\":\"1\"}]}", 0, "\"dot\""},
      {"{\"Devs\":[{\"name1\":\"b\",\"dot\":2.5,\"Addr\":\"2\",\"scale\":\"1\"}]}", 0, "\"dot\""},
      {"{\"Devs\":[{\"name1\":\"b\",\"dot\":\"1\",\"Addr\":\"70000\",\"scale\":\"1\"}]}", 0, "\"Addr\""},
      {"{\"Devs\":[{\"name1\":\"b\",\"dot\":\"1\",\"Addr\":\"-1\",\"scale\":\"1\"}]}", 0, "\"Addr\""},
      {"{\"Devs\":[{\"name1\":\"b\",\"dot\":\"1\",\"Addr\":\"2\"}]}", 0, "\"scale\""},
      {"{\"Devs\":[{\"name1\":7,\"dot\":\"1\",\"Addr\":\"2\",\"scale\":\"1\"}]}", 0, "\"name1\""},
  };
  // The file is removed first, so a null content entry tests a missing file, while the empty but
  // non-null "" writes a zero-byte file that fails as invalid JSON.
  for (const auto& [content, count, reason] : table) {
    QFile::remove(path("d.dll"));
    if (!content.isNull()) write("d.dll", content);
    std::vector<TOsc_Rec> defs;
    QString error;
    // Per row, the call returns false, keeps the definitions parsed before the bad one (the count
    // column), and names both the path and the reason. The rows show that dot rejects 256 and 2.5,
    // and Addr rejects 70000 and -1 while accepting 65535 elsewhere.
    EXPECT_FALSE(ReadOscillDefinitions(path("d.dll"), defs, &error)) << content.constData();
    EXPECT_EQ(defs.size(), count) << content.constData();
    EXPECT_TRUE(error.contains(path("d.dll"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(reason))) << error.toStdString();
  }
}

TEST_F(ScopeFiles, WritingDefinitionsFailsWithoutTouchingAnything) {
  // An empty list succeeds without creating a file.
  EXPECT_TRUE(WriteOscillDefinitions(path("empty.dll"), {}));
  EXPECT_FALSE(QFile::exists(path("empty.dll")));  // an empty list writes nothing

  QString error;
  const QString missing = path("no/such/folder/OscillRec.dll");
  EXPECT_FALSE(WriteOscillDefinitions(missing, {TOsc_Rec{}}, &error));
  // A folder that does not exist makes the write fail, with a message that starts "cannot write "
  // followed by the full path.
  EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write ") + missing)) << error.toStdString();
}

// --- wave files ---

TEST_F(ScopeFiles, SavedRecordingIsTheFormatsBytes) {
  // Hidden channels are recorded with the value 1 here. Their samples must not reach the file, and
  // the definition 7 given for hidden CH2 must not appear in the header.
  SampleRing ring;
  ring.startRecording(0);
  for (int i = 0; i < 250; ++i)
    ring.record({true, false, true, false}, {static_cast<uint16_t>(100 + i), 1, static_cast<uint16_t>(5000 + i), 1});
  // 32.5 ms must come out as the time record 325, matching fixtureWave.
  ring.interval = 32.5f;
  ScopeChannels channels;
  channels.shown = {true, false, true, false};
  channels.defIndex = {2, 7, 5, 0};
  const QByteArray bytes = WaveFileBytes(ring, channels);
  EXPECT_EQ(bytes, fixtureWave());
  EXPECT_EQ(bytes.size(), 1072);

  // Written as named: the window adds the ".dll".
  ASSERT_TRUE(WriteWaveFile(path("wave_250814_093015.dll"), ring, channels));
  // The file on disk holds exactly the bytes WaveFileBytes returned, under the name as given, with
  // no extension added.
  EXPECT_EQ(read(path("wave_250814_093015.dll")), bytes);
}

TEST_F(ScopeFiles, FixtureWaveOpens) {
  write("w.dll", fixtureWave());
  SampleRing ring;
  ring.startRecording(0);
  // The ring is pre-filled and marked Full with a running counter and stepFlag off, so the asserts
  // below show that reading resets all of these.
  for (int i = 0; i < 3000; ++i) ring.record(kAll, {1, 2, 3, 4});
  ring.s = 500;
  ring.state = RingState::Full;
  ring.counter = 3000;
  ring.stepFlag = false;
  ScopeChannels channels;
  channels.defIndex = {0, 8, 0, 9};
  WaveFileInfo info;
  QString error;
  // 6 is the number of loaded definitions, so CH3's definition 5 is in range.
  ASSERT_TRUE(ReadWaveFile(path("w.dll"), 6, ring, channels, info, &error)) << error.toStdString();
  // Len is the block length in bytes: 250 samples × 2 = 500.
  EXPECT_EQ(WaveSizeText(info), QStringLiteral("Size=1072 Len= 500"));
  EXPECT_EQ(info.samples, 250);
  // elapsedMs = 250 samples × 32.5 ms = 8125.
  EXPECT_EQ(info.elapsedMs, 8125);
  EXPECT_EQ(channels.shown, (std::array<bool, 4>{true, false, true, false}));
  EXPECT_EQ(channels.defIndex, (std::array<int, 4>{2, 8, 5, 9}));  // hidden channels keep theirs
  EXPECT_FLOAT_EQ(ring.interval, 32.5f);
  // After reading, the ring holds just the file's samples: w is the sample count, s is 0, the
  // state is Growing, and the ring has not wrapped.
  EXPECT_EQ(ring.w, 250);
  EXPECT_EQ(ring.s, 0);
  EXPECT_EQ(ring.state, RingState::Growing);
  EXPECT_TRUE(ring.stepFlag);
  EXPECT_FALSE(ring.wrappedOnce);
  EXPECT_EQ(ring.counter, 0);
  EXPECT_EQ(ring.at(0, 0), 100);
  EXPECT_EQ(ring.at(0, 249), 349);
  EXPECT_EQ(ring.at(2, 0), 5000);
  EXPECT_EQ(ring.at(2, 249), 5249);
  // CH2 is hidden in the file, so its slot keeps the pre-filled 2.
  EXPECT_EQ(ring.at(1, 0), 2);  // hidden: untouched
}

TEST_F(ScopeFiles, WrappedRecordingRoundTripsOldestFirstEvenAfterAZoomOut) {
  SampleRing ring;
  ring.startRecording(0);
  // Writing kRingSamples + 1234 samples wraps the ring once, leaving the write index at 1234 on
  // the oldest sample.
  const int total = kRingSamples + 1234;
  for (int k = 0; k < total; ++k)
    ring.record(kAll, {static_cast<uint16_t>(k), static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 2),
                       static_cast<uint16_t>(k + 3)});
  // The save must still start at the oldest sample even though the state no longer says Wrapped.
  ring.state = RingState::Growing;  // as a zoom-out leaves it
  ScopeChannels channels;
  channels.defIndex = {0, 1, 2, 3};
  const QByteArray bytes = WaveFileBytes(ring, channels);
  // Four shown channels, each a full ring of 2-byte samples, after the 72-byte header.
  ASSERT_EQ(bytes.size(), 72 + 4 * kRingSamples * 2);
  // The first saved sample is the one at the write index.
  EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 72), ring.at(0, ring.w));
  EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 72), 1234);

  SampleRing back;
  ScopeChannels read;
  WaveFileInfo info;
  // Reading back unrolls the ring: index 0 holds the oldest sample (k = 1234) and index
  // kRingSamples-1 holds the newest (k = total-1), each offset by the channel number.
  ASSERT_TRUE(ReadWaveBytes(bytes, 4, back, read, info));
  EXPECT_EQ(info.samples, kRingSamples);
  EXPECT_EQ(back.w, kRingSamples);
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    EXPECT_EQ(back.at(ch, 0), static_cast<uint16_t>(1234 + ch)) << ch;
    EXPECT_EQ(back.at(ch, kRingSamples - 1), static_cast<uint16_t>(total - 1 + ch)) << ch;
  }
  // The reloaded ring and the wrapped original give the same oldest-first sequence.
  EXPECT_EQ(back.oldestFirst(3), ring.oldestFirst(3));
}

TEST_F(ScopeFiles, IntervalOfTheTimeRecord) {
  // The time record is in tenths of a millisecond: 325→32.5, 20→2.0 and 2000→200.0 are kept, while
  // 10, 2001, 2500, 0 and -300 all fall back to 30.0.
  const std::pair<int32_t, float> cases[] = {{325, 32.5f},  {20, 2.0f},    {2000, 200.0f}, {10, 30.0f},
                                             {2500, 30.0f}, {2001, 30.0f}, {0, 30.0f},     {-300, 30.0f}};
  for (auto [time, interval] : cases) {
    SampleRing ring;
    ScopeChannels channels;
    WaveFileInfo info;
    // Only CH1 is shown, with definition 0 and one loaded definition, followed by a 4-sample
    // block.
    ASSERT_TRUE(ReadWaveBytes(header(time, 0, 99, 99, 99) + samplesLE(4, 0), 1, ring, channels, info)) << time;
    EXPECT_FLOAT_EQ(ring.interval, interval) << time;
  }
  SampleRing ring;
  ring.interval = 30.04f;
  ScopeChannels channels;
  channels.shown = {true, false, false, false};
  // On writing, 30.04 ms is stored as 300 in the time record at offset 8.
  EXPECT_EQ(qFromLittleEndian<qint32>(WaveFileBytes(ring, channels).constData() + 8), 300);
}

TEST_F(ScopeFiles, ChannelRecordsAreMatchedByExactName) {
  // "CH10" and "ch2" are not channel records; CH3's record says 90: hidden.
  const QByteArray h = headerRecord("Time", 300) + headerRecord("CH10", 1) + headerRecord("CH1", 0, 'x') +
                       headerRecord("ch2", 0) + headerRecord("CH3", 90) + headerRecord("CH4", 1);
  SampleRing ring;
  ScopeChannels channels;
  WaveFileInfo info;
  // Two blocks of 10 samples follow for the two shown channels, CH1 and CH4, and 2 definitions
  // cover their indices 0 and 1.
  ASSERT_TRUE(ReadWaveBytes(h + samplesLE(10, 0) + samplesLE(10, 50), 2, ring, channels, info));
  EXPECT_EQ(channels.shown, (std::array<bool, 4>{true, false, false, true}));
  // CH4's block starts right after CH1's 20 bytes, so its first sample is 50.
  EXPECT_EQ(ring.at(3, 0), 50);
}

TEST_F(ScopeFiles, LongBlocksFillTheRingAndTheNextBlockStartsLBytesOn) {
  // Ten samples more than the ring holds, so each block is longer than what fits.
  const int samples = kRingSamples + 10;
  SampleRing ring;
  ScopeChannels channels;
  WaveFileInfo info;
  ASSERT_TRUE(ReadWaveBytes(header(300, 0, 0, 99, 99) + samplesLE(samples, 0) + samplesLE(samples, 7), 1, ring,
                            channels, info));
  // blockBytes is the full file block, (kRingSamples+10)×2, not what was kept.
  EXPECT_EQ(info.blockBytes, samples * 2);
  EXPECT_EQ(info.samples, kRingSamples);
  EXPECT_EQ(ring.w, kRingSamples);
  // CH2's block is found at 72 + L, past CH1's 10 extra samples, so it starts with 7 and not with
  // CH1's leftovers.
  EXPECT_EQ(ring.at(1, 0), 7);
  EXPECT_EQ(ring.at(1, kRingSamples - 1), static_cast<uint16_t>(kRingSamples - 1 + 7));
}

TEST_F(ScopeFiles, BrokenWaveFilesChangeNothing) {
  const std::vector<std::pair<QByteArray, const char*>> table = {
      {QByteArray(), "shorter than its 72-byte header"},
      {header(300, 0, 99, 99, 99).left(71), "shorter than its 72-byte header"},
      {header(300, 99, 99, 99, 99) + samplesLE(10, 0), "shows no channel"},
      {header(300, 0, 3, 99, 99) + samplesLE(20, 0), "CH2 with channel definition 3, but 3 definitions"},
      {header(300, -1, 99, 99, 99) + samplesLE(10, 0), "CH1 with channel definition 255"},
      // L = 3 and L = 21: the second block would start inside a sample.
      {header(300, 0, 1, 99, 99) + samplesLE(3, 0), "16-bit samples for the 2 channels shown"},
      {header(300, 0, 1, 2, 99) + samplesLE(30, 0) + "xyz", "16-bit samples for the 3 channels shown"},
  };
  for (const auto& [bytes, reason] : table) {
    SampleRing ring;
    // The ring and channels get unusual values so that each row can prove a failed read changed
    // none of them.
    ring.w = 77;
    ring.s = 11;
    ring.state = RingState::Wrapped;
    ring.wrappedOnce = true;
    ring.set(0, 0, 4242);
    ScopeChannels channels;
    channels.defIndex = {1, 2, 2, 1};
    WaveFileInfo info;
    QString error;
    // 3 definitions are loaded, so CH2's index 3 is out of range.
    EXPECT_FALSE(ReadWaveBytes(bytes, 3, ring, channels, info, &error)) << reason;
    EXPECT_TRUE(error.contains(QString::fromUtf8(reason))) << error.toStdString();
    EXPECT_EQ(ring.w, 77);
    EXPECT_EQ(ring.s, 11);
    EXPECT_TRUE(ring.wrappedOnce);
    EXPECT_EQ(ring.at(0, 0), 4242);
    EXPECT_EQ(channels.shown, kAll);
    EXPECT_EQ(channels.defIndex, (std::array<int, 4>{1, 2, 2, 1}));
    // info is left unfilled too, so fileSize stays 0.
    EXPECT_EQ(info.fileSize, 0);
  }
}

// Bytes after the blocks (fewer than there are shown channels) do not move
// any block: L = (size - 72) div shown, samples = L div 2, the rest unread.
TEST_F(ScopeFiles, StrayBytesAfterTheSamplesAreLeftUnread) {
  struct Case {
    int shown;
    int stray;
  };
  const Case cases[] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shown << " channels, " << c.stray << " stray bytes");
    // Channels beyond the shown count are hidden with 99.
    int idx[4] = {99, 99, 99, 99};
    QByteArray blocks;
    for (int k = 0; k < c.shown; ++k) {
      idx[k] = k;
      blocks += samplesLE(25, 1000 * (k + 1));
    }
    // Each block is 25 samples (50 bytes), followed by fewer 0x7F bytes than there are shown
    // channels. For example, 3 channels and 2 stray bytes give L = 152 / 3 = 50.
    const QByteArray file = header(300, idx[0], idx[1], idx[2], idx[3]) + blocks + QByteArray(c.stray, '\x7F');
    write("w.dll", file);
    SampleRing ring;
    ScopeChannels channels;
    WaveFileInfo info;
    QString error;
    // 4 definitions are loaded, covering indices 0..3.
    ASSERT_TRUE(ReadWaveFile(path("w.dll"), 4, ring, channels, info, &error)) << error.toStdString();
    // For example, 1 channel and 1 stray byte give L = 51 and 25 samples, which is accepted
    // because no later block could be misaligned.
    const int block = (50 * c.shown + c.stray) / c.shown;  // a lone channel's block takes the odd byte
    EXPECT_EQ(info.samples, 25);
    EXPECT_EQ(info.blockBytes, block);
    EXPECT_EQ(info.fileSize, file.size());
    for (int k = 0; k < c.shown; ++k) {
      EXPECT_EQ(ring.at(k, 0), 1000 * (k + 1));
      EXPECT_EQ(ring.at(k, 24), 1000 * (k + 1) + 24);
    }
    // Len reports L including the stray bytes taken into the block.
    EXPECT_EQ(WaveSizeText(info), QStringLiteral("Size=%1 Len= %2").arg(file.size()).arg(block));
  }
}

// In Chinese mode the whole message is Chinese, the reason included.
TEST_F(ScopeFiles, WaveFileMessagesInTheProgramsLanguage) {
  struct Case {
    const char* file;
    // A null array means no file is written, so the read fails on a missing file.
    QByteArray bytes;  // null: no file
    QString chinese;
  };
  const Case cases[] = {
      {"none.dll", QByteArray(), QStringLiteral("无法读取 %1：文件或文件夹不存在")},
      {"short.dll", "abc", QStringLiteral("%1 只有 3 字节，比 72 字节的文件头还短")},
      {"none-shown.dll", header(300, 99, 99, 99, 99), QStringLiteral("%1 没有显示任何通道")},
      {"unknown.dll", header(300, 7, 99, 99, 99),
       QStringLiteral("%1 显示的通道 CH1 使用通道定义 7，但只载入了 4 个定义")},
      {"shifted.dll", header(300, 0, 1, 99, 99) + "abc",
       QStringLiteral("%1 有 3 字节的采样数据，按显示的 2 个通道分块后，采样会错位")},
  };
  for (const Case& c : cases) {
    // Each case uses its own name in the shared directory, so nothing needs removing between
    // cases.
    if (!c.bytes.isNull()) write(c.file, c.bytes);
    SampleRing ring;
    ScopeChannels channels;
    WaveFileInfo info;
    QString error;
    // The final false selects Chinese messages, and the expected text is compared in full with the
    // path filled in.
    EXPECT_FALSE(ReadWaveFile(path(c.file), 4, ring, channels, info, &error, false));
    EXPECT_EQ(error.toStdString(), c.chinese.arg(path(c.file)).toStdString());
  }
  ScopeChannels none;
  none.shown = {false, false, false, false};
  QString error;
  // Saving with no shown channel fails in Chinese as well.
  EXPECT_FALSE(WriteWaveFile(path("w.dll"), SampleRing(), none, &error, false));
  EXPECT_EQ(error, QStringLiteral("无法写入 %1：没有显示的通道").arg(path("w.dll")));
}

TEST_F(ScopeFiles, WaveFileErrorsNameTheFile) {
  SampleRing ring;
  ScopeChannels channels;
  WaveFileInfo info;
  QString error;
  EXPECT_FALSE(ReadWaveFile(path("missing.dll"), 4, ring, channels, info, &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read ") + path("missing.dll"))) << error.toStdString();
  write("short.dll", "abc");
  EXPECT_FALSE(ReadWaveFile(path("short.dll"), 4, ring, channels, info, &error));
  // The short-file message states the file's actual size.
  EXPECT_EQ(error, path("short.dll") + QStringLiteral(" is 3 bytes, shorter than its 72-byte header"));
}

TEST_F(ScopeFiles, SavingRefusesChannelsTheHeaderCannotName) {
  SampleRing ring;
  ScopeChannels channels;
  channels.shown = {false, false, false, false};
  QString error;
  // With no shown channel, WaveFileBytes returns empty and WriteWaveFile fails with a reason.
  EXPECT_TRUE(WaveFileBytes(ring, channels).isEmpty());
  EXPECT_FALSE(WriteWaveFile(path("a.dll"), ring, channels, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("no channel is shown"))) << error.toStdString();
  // Index 90 would read back as a hidden channel and shift every block.
  channels.shown = {true, true, false, false};
  channels.defIndex = {0, 90, 0, 0};
  EXPECT_TRUE(WaveFileBytes(ring, channels).isEmpty());
  EXPECT_FALSE(WriteWaveFile(path("a.dll"), ring, channels, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("CH2 uses channel definition 90"))) << error.toStdString();
  // None of the refused saves created the file.
  EXPECT_FALSE(QFile::exists(path("a.dll")));
}

// --- CSV ---

TEST_F(ScopeFiles, CsvHoldsTheShownChannelsInDriveUnits) {
  // defs[1] stays default and is unused, because CH2 and CH4 are hidden.
  std::vector<TOsc_Rec> defs(3);
  defs[0].name1 = QStringLiteral("运行频率");
  defs[0].unit1 = QStringLiteral("Hz");
  defs[0].dot = 2;
  // The comma and quotes force CSV quoting with doubled quotes, as the expected header shows.
  defs[2].name1 = QStringLiteral("torque, \"rel\"");
  defs[2].unit1 = QStringLiteral("%");
  defs[2].dot = 91;
  defs[2].scale = 10;
  SampleRing ring;
  ring.startRecording(0);
  ring.interval = 32.5f;
  // Under code 91 with scale 10, samples read as signed: 0xFFFF is -1 → -0.1 and 0x8000 is -32768
  // → -3276.8. Code 2 prints 1234 as 12.34.
  ring.record(kAll, {1234, 9, 0xFFFF, 9});
  ring.record(kAll, {17779, 9, 25, 9});
  ring.record(kAll, {0, 9, 0x8000, 9});
  ScopeChannels channels;
  channels.shown = {true, false, true, false};
  channels.defIndex = {0, 0, 2, 0};
  ASSERT_TRUE(WriteScopeCsv(path("rec.csv"), ring, channels, defs));
  // Expected output: a UTF-8 BOM, CRLF line ends, and a time column of n × interval with one
  // decimal (0.0, 32.5, 65.0).
  EXPECT_EQ(read(path("rec.csv")),
            "\xEF\xBB\xBF" + QStringLiteral("time_ms,运行频率 (Hz),\"torque, \"\"rel\"\" (%)\"\r\n"
                                            "0.0,12.34,-0.1\r\n"
                                            "32.5,-.-,2.5\r\n"
                                            "65.0,0.00,-3276.8\r\n")
                                 .toUtf8());
}

TEST_F(ScopeFiles, CsvOfAWrappedRingStartsAtTheOldestSample) {
  std::vector<TOsc_Rec> defs(1);
  SampleRing ring;
  ring.startRecording(0);
  // The ring wraps by 5 samples, so the oldest kept sample is k = 5, with value 5.
  for (int k = 0; k < kRingSamples + 5; ++k) ring.record(kAll, {static_cast<uint16_t>(k % 1000), 0, 0, 0});
  ring.state = RingState::Growing;
  ring.interval = 30.0f;
  ScopeChannels channels;
  channels.shown = {true, false, false, false};
  ASSERT_TRUE(WriteScopeCsv(path("rec.csv"), ring, channels, defs));
  const QList<QByteArray> lines = read(path("rec.csv")).split('\n');
  ASSERT_EQ(lines.size(), kRingSamples + 2);  // header, samples, nothing after the last break
  EXPECT_EQ(lines[1], "0.0,5\r");
  // The last row is the newest sample, k = kRingSamples+4, with value 4; its time is
  // (kRingSamples−1) × 30 ms, starting from 0 at the oldest row.
  EXPECT_EQ(lines[kRingSamples], "5099970.0,4\r");
}

TEST_F(ScopeFiles, CsvRefusesChannelsWithoutADefinition) {
  std::vector<TOsc_Rec> defs(2);
  SampleRing ring;
  ScopeChannels channels;
  // With default visibility CH3 is shown, and its index 2 is past the two definitions, so the
  // export refuses and names CH3.
  channels.defIndex = {0, 1, 2, 0};
  QString error;
  EXPECT_FALSE(WriteScopeCsv(path("rec.csv"), ring, channels, defs, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("CH3"))) << error.toStdString();
  channels.shown = {false, false, false, false};
  EXPECT_FALSE(WriteScopeCsv(path("rec.csv"), ring, channels, defs, &error));
  // Neither refused export created the file.
  EXPECT_FALSE(QFile::exists(path("rec.csv")));
}

// The export formats straight into bytes: every sample of every kind of
// format code gives the text the measurement grid shows for it.
TEST_F(ScopeFiles, CsvValuesAreTheGridsTextsForEverySample) {
  // 26 codes are tested four at a time. The last group is padded by repeating the final code
  // through std::min.
  const uint8_t codes[] = {0,  1,  2,  3,  4,  5,  8,  13, 16, 17, 19, 20,  49,
                           50, 52, 54, 55, 69, 70, 89, 90, 91, 94, 95, 200, 255};
  const uint16_t scales[] = {1, 10, 0, 7, 65535};
  SampleRing ring;
  ring.startRecording(0);
  // Across the four channels, the 65536 records give every 16-bit value in plain, top-bit-flipped
  // and reversed order.
  for (int k = 0; k < 65536; ++k) {
    const auto v = static_cast<uint16_t>(k);
    ring.record(kAll, {v, static_cast<uint16_t>(v ^ 0x8000), static_cast<uint16_t>(65535 - k), v});
  }
  ring.interval = 10.0f;
  ScopeChannels channels;
  channels.defIndex = {0, 1, 2, 3};
  // Seven rounds cover the codes, with scales 1, 10, 0, 7 and 65535 cycling across the channels.
  for (std::size_t first = 0; first < std::size(codes); first += 4) {
    std::vector<TOsc_Rec> defs(4);
    for (std::size_t c = 0; c < 4; ++c) {
      defs[c].dot = codes[std::min(first + c, std::size(codes) - 1)];
      defs[c].scale = scales[(first + c) % std::size(scales)];
    }
    ASSERT_TRUE(WriteScopeCsv(path("all.csv"), ring, channels, defs));
    const QList<QByteArray> lines = read(path("all.csv")).split('\n');
    ASSERT_EQ(lines.size(), 65536 + 2);
    for (int k = 0; k < 65536; ++k) {
      // chopped(1) drops the '\r'. Five fields means the time plus four values, so no value text
      // may contain a comma.
      const QList<QByteArray> fields = lines[k + 1].chopped(1).split(',');
      ASSERT_EQ(fields.size(), 5) << k;
      for (int c = 0; c < 4; ++c) {
        const uint16_t sample = ring.at(c, k);
        const TOsc_Rec& def = defs[static_cast<std::size_t>(c)];
        // Each cell must equal the grid's own formatting of the same sample, so the export and the
        // grid cannot drift apart.
        ASSERT_EQ(fields[c + 1], DriveUnitText(CurveValue(sample, def), def).toLatin1())
            << "code " << int(def.dot) << " sample " << sample;
      }
    }
  }
}

// Written in chunks on another thread: progress grows to 100, and a cancel
// stops the write with the old file as it was.
TEST_F(ScopeFiles, CsvReportsProgressAndCanBeCancelled) {
  std::vector<TOsc_Rec> defs(1);
  SampleRing ring;
  ring.startRecording(0);
  for (int k = 0; k < kRingSamples; ++k) ring.record(kAll, {static_cast<uint16_t>(k), 0, 0, 0});
  ScopeChannels channels;
  channels.shown = {true, false, false, false};
  ScopeCsvSnapshot snapshot;
  // The snapshot gathers the shown columns from the ring. With one full, unwrapped ring it holds
  // exactly kRingSamples rows.
  ASSERT_TRUE(TakeScopeCsvSnapshot(ring, channels, defs, snapshot));
  EXPECT_EQ(snapshot.samples(), kRingSamples);

  std::vector<int> seen;
  WholeFileWriter out(path("p.csv"));
  ASSERT_TRUE(out.open());
  // The options brace-list holds a progress callback and a cancel flag pointer; here only progress
  // is given.
  ASSERT_TRUE(WriteScopeCsv(out, snapshot, {[&seen](int p) { seen.push_back(p); }, nullptr}));
  // More than two reports shows the rows are written in several chunks, with non-decreasing
  // progress that ends at 100.
  ASSERT_GT(seen.size(), 2u);  // more than one chunk
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);

  write("c.csv", "old");
  // The flag is set before the call, so the export stops at its first check.
  std::atomic<bool> cancel{true};
  WholeFileWriter again(path("c.csv"));
  ASSERT_TRUE(again.open());
  QString error;
  EXPECT_FALSE(WriteScopeCsv(again, snapshot, {nullptr, &cancel}, &error));
  EXPECT_EQ(error, QStringLiteral("cannot write %1: the export was cancelled").arg(path("c.csv")));
  EXPECT_EQ(read(path("c.csv")), QByteArray("old"));
  // No leftover file with ".tmp" in its name remains, hidden files included.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
}

// A capture's rows are at their measured times from the trigger, to the
// microsecond, negative before it.
TEST_F(ScopeFiles, CsvOfACaptureKeepsItsMeasuredTimes) {
  ScopeCsvSnapshot snapshot;
  // A column takes a name, a unit, a format code (2 here) and raw samples, so 2500 prints as
  // 25.00.
  snapshot.columns.push_back({QStringLiteral("f"), QStringLiteral("Hz"), 2, {2500, 2510, 0, 0}});
  // Times are microseconds from the trigger and are printed as milliseconds with three decimals:
  // -1 → -0.001, 1234567 → 1234.567.
  snapshot.timesUs = {-1500, -1, 0, 1234567};
  WholeFileWriter out(path("cap.csv"));
  ASSERT_TRUE(out.open());
  ASSERT_TRUE(WriteScopeCsv(out, snapshot, {}));
  EXPECT_EQ(read(path("cap.csv")),
            QByteArray("\xEF\xBB\xBFtime_ms,f (Hz)\r\n-1.500,25.00\r\n-0.001,25.10\r\n0.000,0.00\r\n"
                       "1234.567,0.00\r\n"));
}

// Every file of the oscilloscope on a full disk: the old file as it was and
// the reason, in the program's language.
TEST_F(ScopeFiles, AFullDiskKeepsEveryOldFile) {
  // FullDisk offers a directory that can be filled up, along with helpers to put, read and list
  // files and to build the expected "cannot write" message.
  test::FullDisk disk;
  SampleRing ring;
  ring.startRecording(0);
  for (int k = 0; k < 5000; ++k) ring.record(kAll, {static_cast<uint16_t>(k), 1, 2, 3});
  ScopeChannels channels;
  channels.defIndex = {0, 1, 0, 1};
  std::vector<TOsc_Rec> defs(2);
  defs[0].name1 = QStringLiteral("运行频率");
  struct Writer {
    const char* file;
    std::function<bool(const QString&, QString*, bool)> write;
  };
  // The lambdas give the three writers one signature: path, error output, and English or Chinese.
  const Writer writers[] = {
      {"OscillRec.dll", [&](const QString& p, QString* e, bool en) { return WriteOscillDefinitions(p, defs, e, en); }},
      {"wave.dll", [&](const QString& p, QString* e, bool en) { return WriteWaveFile(p, ring, channels, e, en); }},
      {"rec.csv", [&](const QString& p, QString* e, bool en) { return WriteScopeCsv(p, ring, channels, defs, e, en); }},
  };
  // The old files are placed before the disk is filled, so each write must fail while replacing an
  // existing file.
  for (const Writer& w : writers) ASSERT_TRUE(disk.put(QString::fromLatin1(w.file), "old"));
  disk.fill();
  for (const Writer& w : writers) {
    for (const bool english : {true, false}) {
      const QString file = disk.path(QString::fromLatin1(w.file));
      QString error;
      EXPECT_FALSE(w.write(file, &error, english)) << w.file;
      EXPECT_EQ(error, disk.cannotWrite(file, english));
      EXPECT_EQ(disk.read(QString::fromLatin1(w.file)), QByteArray("old")) << w.file;
    }
  }
  // After the failed writes, only the three original names remain, with no temporary files left
  // behind.
  EXPECT_EQ(disk.entries(),
            (QStringList{QStringLiteral("OscillRec.dll"), QStringLiteral("rec.csv"), QStringLiteral("wave.dll")}));
}

// One bad definition loses every definition after it at the next save
// unless a file that was not read whole is kept as it is.
TEST_F(ScopeFiles, ADefinitionFileNotReadWholeIsNotWrittenOver) {
  const QByteArray g = "{\"name1\":\"a\",\"unit1\":\"V\",\"dot\":\"1\",\"Addr\":\"2\",\"scale\":\"1\"}";
  struct Case {
    const char* what;
    QByteArray content;  // null: no file
    std::size_t read;
    bool readWhole;
    bool saved;
  };
  // In the third copy, dot's "1" is replaced by "x", so the read stops after two definitions.
  const Case cases[] = {
      {"third of four has a bad dot",
       "{\"Devs\":[" + g + "," + g + "," + QByteArray(g).replace("\"1\",\"Addr\"", "\"x\",\"Addr\"") + "," + g + "]}",
       2, false, false},
      {"no file yet: created", QByteArray(), 0, false, true},
      {"whole", "{\"Devs\":[" + g + "]}", 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path("OscillRec.dll"));
    if (!c.content.isNull()) write("OscillRec.dll", c.content);
    ChannelDefsFile file(path("OscillRec.dll"));
    std::vector<TOsc_Rec> defs;
    // load returns true only when the whole file was read. A missing file also gives false, yet
    // its save is allowed.
    EXPECT_EQ(file.load(defs), c.readWhole);
    EXPECT_EQ(defs.size(), c.read);
    defs.push_back(TOsc_Rec{});  // a definition saved in the dialog
    QString error;
    // Saving is refused only when an existing file was read partly. Writing the shorter list would
    // drop the unread definitions.
    EXPECT_EQ(file.save(defs, &error), c.saved);
    if (c.saved) {
      // The saved file has one brace for each definition (those read plus the one added) and one
      // for the outer object.
      EXPECT_EQ(read(path("OscillRec.dll")).count('{'), static_cast<qsizetype>(c.read + 2));  // and the outer one
      continue;
    }
    EXPECT_EQ(read(path("OscillRec.dll")), c.content);
    EXPECT_TRUE(error.contains(QStringLiteral("not read whole"))) << error.toStdString();
    // The refusal message names the failing definition by its 1-based position, here the third.
    EXPECT_TRUE(error.contains(QStringLiteral("channel definition 3"))) << error.toStdString();
  }
}
