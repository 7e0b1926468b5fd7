#include "scope/ScopeCsv.h"

#include <cmath>
#include <cstring>

#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

constexpr qsizetype kChunkBytes = 256 * 1024;
// More than the longest line: the time (at most 21 characters), four values
// of at most 24 (19 bits with their blanks), the commas and the line end.
constexpr qsizetype kLineRoom = 256;
constexpr uint32_t kPow10[] = {1, 10, 100, 1000, 10000};

// "00", "01" ... "99": two digits a step.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

char* putPair(char* p, uint32_t twoDigits) {
  std::memcpy(p, kPairs.text + 2 * twoDigits, 2);
  return p + 2;
}

char* putDigits(char* p, uint64_t v) {
  char tmp[20];
  char* t = tmp + sizeof tmp;
  while (v >= 100) {
    t -= 2;
    std::memcpy(t, kPairs.text + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    t -= 2;
    std::memcpy(t, kPairs.text + 2 * v, 2);
  } else {
    *--t = static_cast<char>('0' + v);
  }
  const auto n = static_cast<std::size_t>(tmp + sizeof tmp - t);
  std::memcpy(p, t, n);
  return p + n;
}

// `mag` / 10^decimals with that many places ("0.05"), as the format codes
// show a fixed-point value.
char* putDecimal(char* p, uint32_t mag, int decimals) {
  if (decimals == 0) return putDigits(p, mag);
  const uint32_t scale = kPow10[decimals];
  p = putDigits(p, mag / scale);
  *p++ = '.';
  const uint32_t fraction = mag % scale;
  switch (decimals) {
    case 1: *p++ = static_cast<char>('0' + fraction); return p;
    case 2: return putPair(p, fraction);
    case 3: *p++ = static_cast<char>('0' + fraction / 100); return putPair(p, fraction % 100);
    default: p = putPair(p, fraction / 100); return putPair(p, fraction % 100);
  }
}

char* putText(char* p, const char* text) {
  while (*text) *p++ = *text++;
  return p;
}

// What the measurement grid shows for a sample in drive units, the value
// text of FormatValue: a sample becomes the curve value sample / scale (negative
// for a signed code above 0x7FFF), and back in drive units times the scale,
// which is the sample again; so the text depends on the sample and the
// format code alone.
char* putValue(char* p, uint16_t sample, uint8_t dot) {
  if (sample == kNoValue) return putText(p, "-.-");
  if (dot <= 4) return putDecimal(p, sample, dot);
  if (dot <= 19) {
    // Groups of four bits, each followed by a blank, the first group
    // shorter when the code is no multiple of 4; bits above 15 are 0.
    static const char nibbles[16][5] = {
        {'0', '0', '0', '0', ' '}, {'0', '0', '0', '1', ' '}, {'0', '0', '1', '0', ' '}, {'0', '0', '1', '1', ' '},
        {'0', '1', '0', '0', ' '}, {'0', '1', '0', '1', ' '}, {'0', '1', '1', '0', ' '}, {'0', '1', '1', '1', ' '},
        {'1', '0', '0', '0', ' '}, {'1', '0', '0', '1', ' '}, {'1', '0', '1', '0', ' '}, {'1', '0', '1', '1', ' '},
        {'1', '1', '0', '0', ' '}, {'1', '1', '0', '1', ' '}, {'1', '1', '1', '0', ' '}, {'1', '1', '1', '1', ' '}};
    const auto nibble = [sample](int group) { return group < 4 ? (sample >> (4 * group)) & 0xF : 0; };
    int group = (dot - 1) / 4;
    const int lead = (dot - 1) % 4 + 1;
    std::memcpy(p, nibbles[nibble(group)] + 4 - lead, static_cast<std::size_t>(lead) + 1);
    p += lead + 1;
    while (group-- > 0) {
      std::memcpy(p, nibbles[nibble(group)], 5);
      p += 5;
    }
    return p;
  }
  if (dot <= 49) return putDigits(p, sample);
  if (dot <= 54) return putDecimal(p, sample, dot - 50);
  if (dot <= 69) return putText(p, "0.0");
  if (dot <= 89) {
    static const char hex[] = "0123456789ABCDEF";
    *p++ = 'H';
    *p++ = '.';
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex[(sample >> shift) & 0xF];
    return p;
  }
  if (dot <= 94) {
    if (sample <= 0x7FFF) return putDecimal(p, sample, dot - 90);
    *p++ = '-';
    return putDecimal(p, 65536u - sample, dot - 90);
  }
  return putText(p, "0.0");
}

// Milliseconds given in tenths, with one decimal: 325 -> "32.5".
char* putTenths(char* p, int64_t tenths) {
  uint64_t v = static_cast<uint64_t>(tenths);
  if (tenths < 0) {
    *p++ = '-';
    v = 0 - v;
  }
  p = putDigits(p, v / 10);
  *p++ = '.';
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// Microseconds as milliseconds with three decimals: -1500 -> "-1.500".
char* putMicros(char* p, int64_t us) {
  uint64_t v = static_cast<uint64_t>(us);
  if (us < 0) {
    *p++ = '-';
    v = 0 - v;
  }
  p = putDigits(p, v / 1000);
  *p++ = '.';
  const auto rest = static_cast<uint32_t>(v % 1000);
  *p++ = static_cast<char>('0' + rest / 100);
  return putPair(p, rest % 100);
}

}  // namespace

bool TakeScopeCsvSnapshot(const SampleRing& ring, const ScopeChannels& channels, const std::vector<TOsc_Rec>& defs,
                          ScopeCsvSnapshot& snapshot, QString* error, bool english) {
  snapshot = {};
  snapshot.interval = ring.interval;
  for (int ch = 0; ch < kScopeChannels; ++ch) {
    if (!channels.shown[ch]) continue;
    const int d = channels.defIndex[ch];
    if (d < 0 || static_cast<std::size_t>(d) >= defs.size()) {
      if (error)
        *error = ZhEn(english, "通道 CH%1 使用通道定义 %2，但只载入了 %3 个定义",
                      "CH%1 uses channel definition %2, but %3 definitions are loaded")
                     .arg(ch + 1)
                     .arg(d)
                     .arg(defs.size());
      snapshot = {};
      return false;
    }
    const TOsc_Rec& def = defs[static_cast<std::size_t>(d)];
    snapshot.columns.push_back({def.name1, def.unit1, def.dot, ring.oldestFirst(ch)});
  }
  if (snapshot.columns.empty()) {
    if (error) *error = ZhEn(english, "没有显示的通道", "no channel is shown");
    return false;
  }
  return true;
}

bool WriteScopeCsv(WholeFileWriter& out, const ScopeCsvSnapshot& snapshot, const CsvProgress& progress,
                   QString* error) {
  QByteArray header = "\xEF\xBB\xBFtime_ms";
  for (const auto& c : snapshot.columns)
    header += ',' + CsvField(QStringLiteral("%1 (%2)").arg(c.name, c.unit)).toUtf8();
  header += "\r\n";
  if (!out.write(header, error)) return false;

  const int count = snapshot.samples();
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  char* const begin = chunk.data();
  char* const full = begin + kChunkBytes - kLineRoom;
  char* p = begin;
  int reported = -1;
  for (int i = 0; i < count; ++i) {
    // nearbyint rounds halves to the even neighbour, as RoundHalfEven does,
    // in one instruction.
    if (snapshot.timesUs.size() == static_cast<std::size_t>(count))
      p = putMicros(p, snapshot.timesUs[static_cast<std::size_t>(i)]);
    else
      p = putTenths(p, static_cast<int64_t>(std::nearbyint(static_cast<double>(i) * snapshot.interval * 10)));
    for (const auto& c : snapshot.columns) {
      *p++ = ',';
      p = putValue(p, c.samples[static_cast<std::size_t>(i)], c.dot);
    }
    *p++ = '\r';
    *p++ = '\n';
    if (p < full && i + 1 < count) continue;
    if (!out.write(begin, p - begin, error)) return false;
    p = begin;
    if (progress.cancel && progress.cancel->load()) {
      out.cancel();
      if (error)
        *error =
            CannotWriteText(out.path(), ZhEn(out.english(), "导出已取消", "the export was cancelled"), out.english());
      return false;
    }
    const int percent = static_cast<int>(static_cast<int64_t>(i + 1) * 100 / count);
    if (percent != reported && progress.progress) progress.progress(percent);
    reported = percent;
  }
  return out.commit(error);
}

bool WriteScopeCsv(const QString& path, const SampleRing& ring, const ScopeChannels& channels,
                   const std::vector<TOsc_Rec>& defs, QString* error, bool english) {
  ScopeCsvSnapshot snapshot;
  QString why;
  if (!TakeScopeCsvSnapshot(ring, channels, defs, snapshot, &why, english)) {
    if (error) *error = CannotWriteText(path, why, english);
    return false;
  }
  WholeFileWriter out(path, english);
  return out.open(error) && WriteScopeCsv(out, snapshot, {}, error);
}

}  // namespace kelvara
