#include "journal/JournalRecorder.h"

#include <algorithm>

#include "device/DeviceClass.h"
#include "link/RequestEngine.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

// The value-list entry of `reg`, looked up without moving the list's
// cursors (the windows step with them).
const TValRec* listed(const TDeviceClass* d, uint16_t reg) {
  if (!d) return nullptr;
  const auto it =
      std::lower_bound(d->vL.begin(), d->vL.end(), reg, [](const TValRec& e, uint16_t r) { return e.a < r; });
  return it != d->vL.end() && it->a == reg ? &*it : nullptr;
}

}  // namespace

QString JournalValueText(uint32_t raw, uint16_t dot) {
  if (raw != kNoValue) return FormatValue(static_cast<int32_t>(raw), dot);
  // A written 17779 is a value like any other, not the value list's marker.
  if (dot <= 4) return DecimalText(raw, dot);
  if (IsBitPatternCode(dot)) return BitsText(raw, dot);
  if (dot <= 49) return QString::number(raw);
  if (Is32BitCode(dot)) return DecimalText(raw, dot - 50);
  if (IsHexCode(dot)) return QStringLiteral("H.4573");
  if (IsSignedCode(dot)) return DecimalText(raw, dot - 90);
  return QStringLiteral("0.0");
}

QString RegisterText(uint16_t reg) {
  return QStringLiteral("0x") + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

std::optional<EndedWrite> EndedWriteOf(const RequestEnd& end, bool english) {
  const SentRequest& r = end.request;
  // A write dropped with the line, or taken back for a stop, never left.
  if ((r.function != 0x06 && r.function != 0x10) || end.end == CommandEnd::LineFailed ||
      end.end == CommandEnd::Withdrawn)
    return std::nullopt;
  EndedWrite w;
  w.station = r.station;
  w.function = r.function;
  w.reg = r.reg;
  // The link writes 0x10 only for one 32-bit value.
  w.value = r.function == 0x10 ? r.value32 : r.value;
  switch (end.end) {
    case CommandEnd::Answered: w.outcome = JournalOutcome::Confirmed; break;
    case CommandEnd::Refused:
      w.outcome = JournalOutcome::Refused;
      w.detail = ExceptionText(end.answer ? end.answer->exception : 0, english);
      break;
    case CommandEnd::BadCrc:
      w.outcome = JournalOutcome::Unconfirmed;
      w.detail =
          ZhEn(english, "应答校验错误：可能已写入", "answer failed its CRC: the write may have been carried out");
      break;
    case CommandEnd::Lost:
      w.outcome = JournalOutcome::Unconfirmed;
      w.detail = ZhEn(english, "无应答：可能已写入", "no answer: the write may have been carried out");
      break;
    case CommandEnd::LineFailed:
    case CommandEnd::Withdrawn: return std::nullopt;
  }
  return w;
}

std::optional<EndedWrite> EndedWriteOf(const LinkRequest& request, const LinkResult& result, bool english) {
  if (request.kind != LinkRequest::Kind::Write && request.kind != LinkRequest::Kind::Write32) return std::nullopt;
  // Nothing went out: nothing reached the drive.
  if (result.tries == 0 && result.outcome != LinkOutcome::Answered && result.outcome != LinkOutcome::Refused)
    return std::nullopt;
  EndedWrite w;
  w.station = request.station;
  w.function = request.kind == LinkRequest::Kind::Write32 ? 0x10 : 0x06;
  w.reg = request.reg;
  w.value = request.kind == LinkRequest::Kind::Write32 ? request.value : request.value & 0xFFFF;
  switch (result.outcome) {
    case LinkOutcome::Answered: w.outcome = JournalOutcome::Confirmed; break;
    case LinkOutcome::Refused:
      w.outcome = JournalOutcome::Refused;
      w.detail = ExceptionText(result.exception, english);
      break;
    default:
      w.outcome = JournalOutcome::Unconfirmed;
      w.detail = result.error + ZhEn(english, "：可能已写入", ": the write may have been carried out");
      break;
  }
  return w;
}

std::optional<EndedWrite> LeavingWriteOf(const SentRequest& r) {
  if (r.function != 0x06 && r.function != 0x10) return std::nullopt;
  EndedWrite w;
  w.station = r.station;
  w.function = r.function;
  w.reg = r.reg;
  w.value = r.function == 0x10 ? r.value32 : r.value;
  w.outcome = JournalOutcome::Sent;
  return w;
}

namespace {

// What the drive's family decides of a write: by the type the entry names,
// else by the drive; a write to nobody's drive by the general family's.
DriveTraits traitsOf(const TDeviceClass* values, const QString& type) {
  if (!type.isEmpty()) return DriveTraits::Of(type);
  return values ? values->traits() : DriveTraits::Of(QStringLiteral("V7111"));
}

}  // namespace

ParamName JournalRecorder::nameOf(const TDeviceClass* values, const QString& type, uint16_t reg) {
  if (const TValRec* e = listed(values, reg); e && !(e->FNo.isEmpty() && e->nam.isEmpty()))
    return {reg, e->FNo, e->nam, e->uni, e->dot};
  if (FDefinitions && !type.isEmpty()) {
    auto it = FTypes.find(type);
    if (it == FTypes.end()) {
      std::map<uint16_t, ParamName> byReg;
      for (ParamName& p : FDefinitions(type)) byReg[p.reg] = std::move(p);
      it = FTypes.emplace(type, std::move(byReg)).first;
    }
    if (const auto p = it->second.find(reg); p != it->second.end()) return p->second;
  }
  ParamName bare;
  bare.reg = reg;
  if (traitsOf(values, type).isControlWrite(reg)) bare.name = ZhEn(FEnglish, "控制命令", "control word");
  return bare;
}

std::optional<uint32_t> JournalRecorder::listedValue(const TDeviceClass* values, const ParamName& p) const {
  const TValRec* low = listed(values, p.reg);
  if (!low || low->v == kNoValue) return std::nullopt;
  if (!Is32BitCode(p.dot)) return low->v;
  const TValRec* high = listed(values, static_cast<uint16_t>(p.reg + 1));
  if (!high || high->v == kNoValue) return std::nullopt;
  return static_cast<uint32_t>(high->v) << 16 | low->v;
}

JournalEntry JournalRecorder::entry(const EndedWrite& w, const TDeviceClass* drive, JournalSource source,
                                    const QString& origin) {
  return entry(w, drive, drive ? drive->DevName() : QString(), drive ? drive->sType() : QString(), source, origin);
}

JournalEntry JournalRecorder::entry(const EndedWrite& w, const TDeviceClass* values, const QString& driveName,
                                    const QString& driveType, JournalSource source, const QString& origin) {
  const ParamName p = nameOf(values, driveType, w.reg);
  JournalEntry e;
  e.time = Journal::clock();
  e.station = w.station;
  e.driveName = driveName;
  e.driveType = driveType;
  e.reg = w.reg;
  e.function = w.function;
  e.code = p.code;
  e.name = p.name;
  e.unit = p.unit;
  // A 16-bit write to a 32-bit parameter changes only its low word: shown
  // as the word it is, not as the parameter's value.
  const uint16_t dot = (w.function == 0x10) == Is32BitCode(p.dot) ? p.dot : 0;
  const std::optional<uint32_t> shown = dot == p.dot ? listedValue(values, p) : std::nullopt;
  // The value list changes with reads only: after a confirmed write it
  // still shows the value before it, until the next read.
  const auto key = std::make_pair(w.station, w.reg);
  const auto was = FWritten.find(key);
  if (was != FWritten.end() && was->second.hadListed == shown.has_value() && (!shown || *shown == was->second.listed))
    e.before = was->second.value;
  else
    e.before = shown;
  if (e.before) e.beforeText = JournalValueText(*e.before, dot);
  e.after = w.value;
  e.afterText = JournalValueText(w.value, dot);
  // A command says which: "6（减速停机）", "3 (stop)" as the drive's table names it.
  if (const DriveTraits traits = traitsOf(values, driveType); w.function == 0x06 && traits.isControlWrite(w.reg))
    if (const QString command = traits.controlCommandName(w.reg, static_cast<uint16_t>(w.value), FEnglish);
        !command.isEmpty())
      e.afterText += ZhEn(FEnglish, "（%1）", " (%1)").arg(command);
  e.source = source;
  e.origin = origin;
  e.outcome = w.outcome;
  e.detail = w.detail;
  if (w.outcome == JournalOutcome::Confirmed)
    FWritten[key] = {w.value, shown.value_or(0), shown.has_value()};
  else if (w.outcome == JournalOutcome::Unconfirmed)
    FWritten.erase(key);  // what the drive holds now is not known
  return e;
}

}  // namespace kelvara
