// Texts a person types: the serial monitor's hand frames (hexadecimal and
// decimal entry), the frequency field of a device panel, and parameter
// values by format code. The input is a few setting bytes (format code,
// options, the drive's maximum frequency and frequency source), then the
// text as UTF-8. Checked: what is accepted is what was typed, nothing
// typed wraps into another number, and nothing refused is sent.
#include <cmath>

#include "FuzzSupport.h"
#include "desktop/DisplayLogic.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/Crc16.h"
#include "link/HexText.h"
#include "link/ManualSend.h"
#include "link/ValueFormat.h"
#include "paramedit/ParamValue.h"

using namespace kelvara;

namespace {

const char* const kModels[] = {"V7111", "MV411X", "K8111DJX", "RW911X", "G6111X", "YR711X", "V7111X", "MV411"};

bool crcOk(const std::vector<uint8_t>& b) {
  if (b.size() < 3) return false;
  const uint16_t crc = Crc16(b.data(), b.size() - 2);
  return b[b.size() - 2] == (crc & 0xFF) && b[b.size() - 1] == (crc >> 8);
}

void handFrames(const QString& text, bool crc) {
  for (const bool decimal : {false, true}) {
    const ManualFrame f = PrepareManualFrame(text, decimal, crc);
    if (!f.ok) {
      FUZZ_CHECK(f.bytes.empty() && !f.logLine.isEmpty(), "a refused frame keeps bytes or gives no reason");
      continue;
    }
    const std::vector<uint8_t>& b = f.bytes;
    const std::size_t body = b.size() - (crc ? 2 : 0);
    FUZZ_CHECK(b.size() <= static_cast<std::size_t>(kMaxHandFrame) && body >= 6, "frame of %zu bytes", b.size());
    FUZZ_CHECK(!crc || crcOk(b), "CRC not appended");
    FUZZ_CHECK(b[1] == 0x03 || b[1] == 0x06 || b[1] == 0x10, "function %02X accepted", b[1]);
    FUZZ_CHECK(b[1] != 0x03 || b[4] == 0, "a read of more than 255 registers accepted");
    const QString bodyHex = BytesToHex(b.data(), body);
    if (decimal) {
      uint8_t six[6];
      FUZZ_CHECK(body == 6 && ParseSendText(text, six) && std::equal(six, six + 6, b.begin()),
                 "decimal frame is not the six bytes typed");
      // The numbers typed, written back in decimal, give the same frame.
      const QString again =
          QStringLiteral("%1 %2 %3 %4").arg(six[0]).arg(six[1]).arg(six[2] << 8 | six[3]).arg(six[4] << 8 | six[5]);
      uint8_t twice[6];
      FUZZ_CHECK(ParseSendText(again, twice) && std::equal(six, six + 6, twice), "decimal frame does not read back");
    } else {
      // Every digit typed is in the frame, none more.
      QString typed = text;
      typed.remove(QLatin1Char(' '));
      FUZZ_CHECK(bodyHex == typed.toUpper(), "hex frame %s is not the text typed", qPrintable(bodyHex));
    }
  }
}

void hexHelpers(const QString& text, int capacity) {
  HexTextToInt(text);
  uint8_t out[64];
  std::size_t written = 0;
  const bool ok = HexToBytes(text, out, static_cast<std::size_t>(capacity), &written);
  FUZZ_CHECK(written <= static_cast<std::size_t>(capacity), "%zu bytes written into %d", written, capacity);
  FUZZ_CHECK(ok == !text.isEmpty(), "HexToBytes result for a text of %lld characters",
             static_cast<long long>(text.size()));
  IsNumberText(text);
  IsDigitsText(text);
  IsBadFieldText(text);
  const int p = LastUnderscorePos(text);
  FUZZ_CHECK(p == 0 || (p < text.size() && text[p - 1] == QLatin1Char('_')), "underscore position %d", p);
}

// The panel's Set step: a write is queued only for a number in range, and
// it carries the frequency typed, in the drive's units.
struct PanelDrive {
  const char* model;
  uint16_t maxWord;  // the record's maximum frequency
  uint16_t source;   // frequency source parameters
  uint16_t mainSource;
  bool sentBefore;
  uint16_t last;
};

PanelDrive panelDrive(fuzz::Input& in) {
  PanelDrive d{};
  d.model = kModels[in.below(8)];
  d.maxWord = in.word();
  d.source = static_cast<uint16_t>(in.below(12));
  d.mainSource = static_cast<uint16_t>(in.below(12));
  d.sentBefore = in.flag();
  d.last = in.word();
  return d;
}

void frequencyField(const QString& text, const PanelDrive& d, bool english) {
  CommLayer comm;
  const QString model = QLatin1String(d.model);
  TDeviceClass device(comm, model, QStringLiteral("07"));
  device.setsType(model);
  const uint16_t m = d.maxWord;
  device.setMaxFrequency(m);
  device.updateVL(0x0065, d.source, 0);
  device.updateVL(0xF003, d.mainSource, 0);
  device.updateVL(0xF004, d.source, 0);

  FrequencySetter setter;
  if (d.sentBefore) setter.last = d.last;
  const FrequencySetter::Result r = setter.SetStep(text, device, comm, english);
  double f = 0;
  const bool number = ParseDecimalText(text, f);
  FUZZ_CHECK(r.inputError == !number, "input error %d for a text that %s a number", r.inputError,
             number ? "is" : "is not");
  if (r.inputError || !r.refused.isEmpty()) {
    FUZZ_CHECK(comm.queuedCommands().empty(), "a refused frequency was queued");
    return;
  }
  if (comm.queuedCommands().empty()) return;
  FUZZ_CHECK(comm.queuedCommands().size() == 1, "%zu writes for one Set", comm.queuedCommands().size());
  const CommandItem& item = comm.queuedCommands().front();
  FUZZ_CHECK(item.function() == 0x06 && item.station() == 7, "not a single write to the drive");
  const int value = item.bytes[4] << 8 | item.bytes[5];
  FUZZ_CHECK(f >= 0 && std::isfinite(f), "frequency %g written", f);
  if (item.reg() == 0x1000) {
    // Percent of the maximum, in hundredths.
    FUZZ_CHECK(m > 0 && value <= 10000, "set point %d %% of maximum %u", value, m);
    return;
  }
  const bool tenths = device.traits().pumpK || m <= 2000;
  const double units = f * (tenths ? 10.0 : 100.0);
  FUZZ_CHECK(std::fabs(units - value) <= 0.5 + 1e-6 * units, "%s written as %d", qPrintable(text), value);
  FUZZ_CHECK(device.traits().pumpK || value <= m, "%d written above the maximum %u", value, m);
  if (r.fieldText) {
    double shown = 0;
    FUZZ_CHECK(ParseDecimalText(*r.fieldText, shown), "field text %s is no number", qPrintable(*r.fieldText));
  }
}

bool formatsItsValues(uint16_t dot) {
  return dot <= 54 || (dot >= 70 && dot <= 94);
}

// A parameter value typed in its format: what is accepted fits its
// registers and reads back as shown.
void paramValue(const QString& text, uint16_t dot, bool english, bool running, const QStringList& limits) {
  const ParsedParamValue p = ParseParamValue(text, dot, english);
  FUZZ_CHECK(p.ok == p.error.isEmpty(), "result and reason disagree");
  if (!p.ok) return;
  FUZZ_CHECK(ParamIsWrittenAsTwoRegisters(dot) || p.raw <= 0xFFFF, "%u does not fit one register", p.raw);
  if (formatsItsValues(dot)) {
    const QString shown = ParamValueText(p.raw, dot);
    const ParsedParamValue back = ParseParamValue(shown, dot, english);
    FUZZ_CHECK(back.ok && back.raw == p.raw, "code %u: %s read as %u, shown as %s, which reads as %u", dot,
               qPrintable(text), p.raw, qPrintable(shown), back.raw);
  }
  TValRec def;
  def.dot = static_cast<uint8_t>(dot);
  def.min = limits.value(1);
  def.max = limits.value(2);
  def.Pro = static_cast<uint16_t>(running ? 1 : 0);
  ParamWriteRefusal(def, p, running, english);
  ParamRawFromWords(static_cast<uint16_t>(p.raw), static_cast<uint16_t>(p.raw >> 16), dot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  fuzz::Input in(data, size);
  const uint16_t dot = in.byte();
  const uint8_t options = in.byte();
  const bool english = options & 1, crc = options & 2, running = options & 4;
  const int capacity = in.below(65);
  const PanelDrive drive = panelDrive(in);
  const std::vector<uint8_t> rest = in.rest();
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(rest.data()), static_cast<qsizetype>(rest.size()));

  handFrames(text, crc);
  hexHelpers(text, capacity);
  frequencyField(text, drive, english);
  paramValue(text, dot, english, running, text.split(QLatin1Char('|')));
  return 0;
}
