// The decoder's words for any bytes: frames on their own, answers against
// requests, lost answers, refusals, damaged answers and stray bytes, in both
// languages, against a drive whose value list holds definitions of any
// format, limits and write property. The input: the drive's model, station
// and definitions, then what to say and the bytes, split into a request and
// what came back. Checked besides memory and undefined behaviour: every
// text is said, in bounds of the bytes given; "CRC ok" is said only where
// some whole frame has a correct CRC, and a frame whose CRC is correct is
// never called damaged.
#include <memory>

#include "FuzzSupport.h"
#include "device/DeviceClass.h"
#include "link/Crc16.h"
#include "link/DevListClass.h"
#include "link/FrameWords.h"

using namespace kelvara;

namespace {

const char* const kModels[] = {"V7111", "MV411X", "RW911X", "K8111DJX", "YR711X", ""};
const char* const kLimits[] = {"0", "320.00", "-5", "", "abc", "1e308", "65535", "-0.01"};

// Whether some run of the bytes is a frame with a correct CRC: the CRC of
// each run from each start, grown byte by byte.
bool someCrcOk(Bytes b) {
  for (size_t at = 0; at + 4 <= b.size(); ++at) {
    uint16_t crc = 0xFFFF;
    for (size_t i = at; i + 2 <= b.size(); ++i) {
      if (i - at >= 2 && crc == static_cast<uint16_t>(b[i] | b[i + 1] << 8)) return true;
      crc ^= b[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
  }
  return false;
}

void checkSaid(const QString& words, size_t bytes, const char* what) {
  FUZZ_CHECK(!words.isEmpty(), "%s said nothing", what);
  // Long reads list every value; nothing grows faster than the bytes.
  FUZZ_CHECK(static_cast<size_t>(words.size()) <= 2000 + 400 * bytes, "%s runs away: %lld characters for %zu bytes",
             what, static_cast<long long>(words.size()), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::EnsureQtApp();
  fuzz::Input in(data, size);
  CommLayer comm;
  TDevList line(comm);
  auto drive = std::make_unique<TDeviceClass>(comm, QStringLiteral("drive"), QStringLiteral("01"));
  drive->setsType(QLatin1String(kModels[in.below(6)]));
  drive->setDevID(in.byte());
  for (int k = in.below(5); k > 0; --k) {
    const uint16_t reg = in.word();
    drive->updateVL(reg, in.word(), 0);
    TValRec& e = drive->vL[static_cast<size_t>(drive->getAddrInd(reg))];
    e.FNo = in.flag() ? QStringLiteral("P0.%1").arg(reg & 0xFF) : QString();
    e.nam = in.flag() ? QStringLiteral("name") : QString();
    e.uni = in.flag() ? QStringLiteral("Hz") : QString();
    e.dot = in.byte();
    e.min = QLatin1String(kLimits[in.below(8)]);
    e.max = QLatin1String(kLimits[in.below(8)]);
    e.Pro = in.byte();
  }
  line.AddDevice(std::move(drive));
  const LineNames names(line);
  const bool english = in.flag();
  const FrameWords words(names, english);
  const int mode = in.below(8);
  const int waited = in.word();
  const size_t split = in.byte();
  const std::vector<uint8_t> rest = in.rest();
  const Bytes all(rest);
  const Bytes request = all.first(std::min(split, all.size()));
  const Bytes came = all.subspan(request.size());

  switch (mode) {
    case 0: {
      const QString said = words.frame(all);
      checkSaid(said, all.size(), "frame");
      if (all.size() <= 600 && said.contains(english ? QStringLiteral("CRC ok") : QStringLiteral("CRC 正确")))
        FUZZ_CHECK(someCrcOk(all), "a CRC called correct where none is: %s", qPrintable(said));
      break;
    }
    case 1: checkSaid(words.frameNoCrc(all), all.size(), "frame without CRC words"); break;
    case 2: {
      const QString said = words.answer(request, came);
      checkSaid(said, all.size(), "answer");
      // An answer whose CRC holds, to the station and function asked, is
      // never called damaged.
      if (request.size() >= 2 && came.size() >= 4 && came[0] == request[0] && came[1] == request[1] &&
          Crc16(came.data(), came.size() - 2) == static_cast<uint16_t>(came[came.size() - 2] | came.back() << 8)) {
        const bool exact = (came[1] == 0x03 && came.size() == size_t{came[2]} + 5) ||
                           ((came[1] == 0x06 || came[1] == 0x10) && came.size() == 8);
        if (exact)
          FUZZ_CHECK(!said.contains(english ? QStringLiteral("damaged") : QStringLiteral("已损坏")),
                     "a whole answer called damaged: %s", qPrintable(said));
      }
      break;
    }
    case 3: checkSaid(words.lost(request, waited, came), all.size(), "lost"); break;
    case 4: checkSaid(words.refused(request, came), all.size(), "refused"); break;
    case 5: checkSaid(words.badCrc(request, came), all.size(), "bad CRC"); break;
    case 6: checkSaid(words.notAnswer(request, came), all.size(), "not an answer"); break;
    case 7: checkSaid(words.look(came, request), all.size(), "look"); break;
  }
  // What a request asks reads no further than its bytes, whatever they are.
  words.asked(request);
  return 0;
}
