// A drive's fault records as the fault log reads them: the reads it
// queues and what it makes of each answer the scheduler dispatches, as the
// link leaves them in its buffers. The input is a script of steps: answers
// to the read waiting in the command queue (true to the read, or bent:
// another station, another length), answers nobody asked for, restarts, a
// full queue, lost reads. Checked: only record reads of the drive are
// queued; a record is added only for the reads of the sequence, with the
// codes the drive named, latest first, and the latest record's words.
#include <array>
#include <optional>

#include "FuzzSupport.h"
#include "device/DeviceClass.h"
#include "device/FaultRecords.h"
#include "link/CommLayer.h"
#include "link/MessageList.h"
#include "support/link_internals.h"

using namespace kelvara;

namespace {

const char* const kModels[] = {"V7111", "V7111X", "MV411X", "RW911X", "K8111DJX", "YR711X"};
constexpr uint8_t kStation = 5;

bool isRecordRead(const CommandItem& item) {
  if (item.isWrite32() || item.station() != kStation || item.function() != 0x03) return false;
  const int count = item.bytes[4] << 8 | item.bytes[5];
  switch (item.reg()) {
    case FaultRegs::Codes: return count == 11;
    case FaultRegs::Second:
    case FaultRegs::Third: return count == 8;
    case FaultRegs::ThreeDigitFirst: return count == FaultRegs::ThreeDigitCount;
    default: return false;
  }
}

class Script {
 public:
  explicit Script(fuzz::Input& in) : FIn(in) {
    const QString model = QLatin1String(kModels[in.below(6)]);
    FDevice.setsType(model);
    FOther.setsType(model);
    FEnglish = in.flag();
    start();
  }

  void run() {
    while (!FIn.empty()) {
      switch (FIn.below(6)) {
        case 0: answerHead(); break;
        case 1: answerAnything(); break;
        case 2: start(); break;
        case 3:
          for (int i = FIn.below(12); i > 0; --i) FComm.QueueCommand(FIn.byte(), 0x03, FIn.word(), 1, 0);
          break;
        case 4:
          if (!FComm.queuedCommands().empty()) test::LinkInternals::commandQueue(FComm).pop_front();  // lost
          break;
        case 5: FSequence.stop(); break;
      }
      check();
    }
    grid();
  }

 private:
  void start() {
    FAwaitingCodes = FSequence.start(FDevice, FComm, FEnglish);
    FCodes.reset();
    FRecords = 0;
  }

  // The read at the head of the queue answered, as the drive would or bent.
  void answerHead() {
    if (FComm.queuedCommands().empty()) return;
    const CommandItem item = FComm.queuedCommands().front();
    test::LinkInternals::commandQueue(FComm).pop_front();
    int count = item.bytes[4] << 8 | item.bytes[5];
    const int bend = FIn.below(4);
    std::vector<uint16_t> words;
    for (int k = 0; k < (bend == 2 ? count + 1 : count) && k < 125; ++k) words.push_back(FIn.word());
    deliver(bend == 1 ? static_cast<uint8_t>(kStation + 1) : item.station(), item.reg(), static_cast<uint16_t>(count),
            words);
  }

  void answerAnything() {
    static const uint16_t kRegs[] = {FaultRegs::Codes, FaultRegs::Second, FaultRegs::Third, FaultRegs::ThreeDigitFirst};
    const int pick = FIn.below(5);
    const uint16_t reg = pick < 4 ? kRegs[pick] : FIn.word();
    const int count = FIn.below(16);
    std::vector<uint16_t> words;
    for (int k = 0; k < count; ++k) words.push_back(FIn.word());
    deliver(FIn.flag() ? kStation : FIn.byte(), reg, static_cast<uint16_t>(count), words);
  }

  // The answer as the link hands it to the receive events, decoded: the
  // read asked for and the words that came, however many.
  void deliver(uint8_t station, uint16_t reg, uint16_t count, const std::vector<uint16_t>& words) {
    LinkAnswer answer;
    const uint8_t request[] = {0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                               static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    DecodeRequest(station, request, 5, answer.request);
    answer.request.what = InFlight::Command;
    std::vector<uint8_t> frame{station, 0x03, static_cast<uint8_t>(2 * words.size())};
    for (uint16_t w : words) {
      frame.push_back(static_cast<uint8_t>(w >> 8));
      frame.push_back(static_cast<uint8_t>(w));
    }
    DecodeAnswer(station, frame.data() + 1, static_cast<int>(frame.size()) - 1, frame, answer);
    const bool true_ = station == kStation && words.size() == count;
    // The codes the drive names: what every record of this sequence must show.
    if (true_ && FAwaitingCodes && FSequence.active() && reg == FaultRegs::Codes && count == 11 &&
        !FDevice.traits().threeDigitCodes) {
      FCodes = std::array<uint16_t, 3>{static_cast<uint16_t>(words[2] & 0xFF), static_cast<uint16_t>(words[1] & 0xFF),
                                       static_cast<uint16_t>(words[0] & 0xFF)};
      FLatestWords.assign(words.begin() + 3, words.end());
      FAwaitingCodes = false;
    }
    TDeviceClass* device = station == kStation ? &FDevice : &FOther;
    const int before = FSequence.recordsAdded();
    // The link hands a read on only with the words it asked for; the drive's
    // values take nothing else (the sequence must still ignore bent ones).
    if (device == &FDevice && words.size() == count) FDevice.RecePro(answer);
    FSequence.onAnswer(device, FComm, answer);
    const int added = FSequence.recordsAdded() - before;
    FUZZ_CHECK(added == 0 || true_, "a record added from a bent answer");
    FUZZ_CHECK(added <= 1, "%d records from one answer", added);
  }

  void check() {
    // The script's own reads ask for one register; every other read of the
    // drive is the sequence's.
    for (const CommandItem& item : FComm.queuedCommands())
      if (item.station() == kStation && item.function() == 0x03 && (item.bytes[4] << 8 | item.bytes[5]) != 1)
        FUZZ_CHECK(isRecordRead(item), "read of %04X x %d queued", item.reg(), item.bytes[4] << 8 | item.bytes[5]);
    // The message list holds the records of this sequence, nothing else.
    const int shown = FComm.messages.Count();
    FUZZ_CHECK(shown == FSequence.recordsAdded() && shown <= 3, "%d entries, %d records added", shown,
               FSequence.recordsAdded());
    FUZZ_CHECK(shown == 0 || !FDevice.traits().threeDigitCodes, "records of a drive whose layout is not known");
    for (int k = FRecords; k < shown; ++k) {
      const TMess& m = *FComm.messages.GetMessage(k);
      FUZZ_CHECK(FCodes && m.bFault == (*FCodes)[static_cast<std::size_t>(k)],
                 "record %d has code %d, the drive named %d", k, m.bFault, FCodes ? (*FCodes)[k] : -1);
      if (k == 0)
        for (int i = 0; i < 8; ++i)
          FUZZ_CHECK(m.w_Val[static_cast<std::size_t>(i)] == FLatestWords[static_cast<std::size_t>(i)],
                     "latest record's word %d differs from the answer", i);
    }
    FRecords = shown;
  }

  // What the fault log window and kelvara-cli show.
  void grid() {
    FaultLogHeaders(FEnglish);
    for (const QStringList& row : FaultLogRows(FComm.messages, FEnglish))
      FUZZ_CHECK(row.size() == FaultCol::kFaultColumns || row.size() == FaultCol::kMessageColumns, "row of %lld cells",
                 static_cast<long long>(row.size()));
    ToggleFaultLogEntry(FComm.messages, FIn.below(6) - 1);
    FaultRecord r;
    r.code = FIn.word();
    for (uint16_t& w : r.words) w = FIn.word();
    FaultRecordLine(FDevice, 1, r, FEnglish);
    FDevice.AddFaultArr(r.fault(), !FEnglish);
  }

  fuzz::Input& FIn;
  CommLayer FComm;
  TDeviceClass FDevice{FComm, QStringLiteral("drive"), QStringLiteral("05")};
  TDeviceClass FOther{FComm, QStringLiteral("other"), QStringLiteral("06")};
  bool FEnglish = false;
  FaultReadSequence FSequence;
  bool FAwaitingCodes = false;
  std::optional<std::array<uint16_t, 3>> FCodes;
  std::vector<uint16_t> FLatestWords;
  int FRecords = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  fuzz::Input in(data, size);
  Script script(in);
  script.run();
  return 0;
}
