#include "paramedit/SingleEditor.h"

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/HexText.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/KeyboardBrowse.h"
#include "paramedit/ParamValue.h"

namespace kelvara {

namespace {

bool isStep(const QString& text) {
  return text == QLatin1String("<") || text == QLatin1String(">");
}

// The entry before or after `from` that has a code, wrapping at the ends;
// kNotFound when no entry has one.
int stepIndex(const TDeviceClass& device, int from, bool back) {
  const int n = static_cast<int>(device.vL.size());
  if (n == 0) return kNotFound;
  int i = from;
  if (i >= n) i = back ? 0 : n - 1;  // a cursor past the list starts at an end
  for (int step = 0; step < n; ++step) {
    i = back ? (i == 0 ? n - 1 : i - 1) : (i + 1 >= n ? 0 : i + 1);
    if (!device.vL[static_cast<size_t>(i)].FNo.isEmpty()) return i;
  }
  return kNotFound;
}

QString frameText(const std::vector<uint8_t>& frame) {
  return BytesToHexSpaced(frame.data(), frame.size());
}

}  // namespace

QString EditorDriveText(const QString& name, int station, bool english) {
  return english ? QStringLiteral("Drive: %1, station %2").arg(name).arg(station)
                 : QStringLiteral("变频器：%1，站号 %2").arg(name).arg(station);
}

void SingleEditor::Reset() {
  iDot = 0;
  w_CMDA = 0;
  sFun.clear();
  sVal.clear();
  ButReturn = false;
  FFound = false;
  FFoundReg = 0;
  FWriteFunction = 0;
  FWriteReg = 0;
  FReadText.clear();
}

std::vector<NamedParameter> SingleEditor::FindByName(const TDeviceClass& device, const QString& text) {
  std::vector<NamedParameter> out;
  const QString wanted = text.trimmed();
  if (wanted.isEmpty()) return out;
  for (const TValRec& e : device.vL)
    if (!e.FNo.isEmpty() && e.nam.contains(wanted, Qt::CaseInsensitive)) out.push_back({e.FNo, e.nam});
  return out;
}

ShownParameter SingleEditor::Lookup(TDeviceClass& device, const QString& text, bool english) {
  ShownParameter p;
  int index = kNotFound;
  if (isStep(text)) {
    // Registers read for the first time join the list and move the entries
    // after them: step from where the shown parameter is now.
    int from = device.Ind;
    if (FFound) {
      const int shown = device.getAddrInd(FFoundReg);
      if (shown != kNotFound) from = shown;
    }
    index = stepIndex(device, from, text == QLatin1String("<"));
    if (index != kNotFound) {
      device.Ind = static_cast<uint16_t>(index);
      p.code = device.vL[static_cast<size_t>(index)].FNo;
    }
  } else {
    p.code = text;
    index = device.findVL(QStringLiteral("FNo"), text);
  }
  if (index != kNotFound) {
    const TValRec& e = device.vL[static_cast<size_t>(index)];
    p.found = true;
    iDot = e.dot;
    p.defaultText = ZhEn(english, "默认值：", "default : ") + DefaultValueText(device, index);
    p.description = e.Des;
    w_CMDA = e.a;
    p.min = e.min;
    p.unit = e.uni;
    p.name = e.nam;
    p.max = e.max;
    p.marker = TDeviceClass::GetSymbol(e.Pro);
    p.writable = p.marker == QStringLiteral("☆") || (p.marker == QStringLiteral("★") && device.RunHz() == 0);
    FFound = true;
    FFoundReg = e.a;
  } else {
    iDot = 0;
    FFound = false;
  }
  sFun = p.code;
  return p;
}

EditorRead SingleEditor::ReadTarget(TDeviceClass& device, const QString& codeText) {
  EditorRead r;
  if (FFound && codeText == sFun) {
    r.valid = true;
    r.reg = FFoundReg;
    r.count = ParamRegisterCount(iDot);
    return r;
  }
  if (codeText.size() < 4) return r;
  const uint16_t base = device.GetKeyIndex(codeText.left(2));
  if (base >= 0xFFFE) return r;
  const QString offset = codeText.size() > 4 ? codeText.mid(3, 2) : codeText.mid(2, 2);
  bool ok = false;
  const int o = offset.toInt(&ok);
  // "1." passes as a number text but names no register.
  if (!IsNumberText(offset) || !ok || o < 0) return r;
  r.valid = true;
  r.reg = static_cast<uint16_t>(base + o);
  r.count = ParamRegisterCount(iDot);
  return r;
}

bool SingleEditor::ReadTick(TDeviceClass& device, const QString& codeText) {
  const EditorRead r = ReadTarget(device, codeText);
  if (!r.valid) return false;
  w_CMDA = r.reg;
  return device.QueueRead(r.reg, static_cast<uint16_t>(r.count));
}

EditorAnswer SingleEditor::Receive(const TDeviceClass& device, const LinkAnswer& answer) {
  EditorAnswer a;
  if (answer.station != device.DevID()) return a;
  if (answer.isRead()) {
    if (answer.reg != w_CMDA) return a;
    const int count = ParamRegisterCount(iDot);
    // An answer to another window's shorter read of this register does not
    // hold the high word.
    if (static_cast<int>(answer.words.size()) < count) return a;
    a.kind = EditorAnswer::Value;
    const uint16_t low = answer.words[0];
    const uint16_t high = count == 2 ? answer.words[1] : uint16_t(0);
    const uint32_t raw = ParamRawFromWords(low, high, iDot);
    a.text = FFound ? ParamValueText(raw, iDot) : QString::number(raw);
    sVal = a.text;
    FReadText = a.text;
    return a;
  }
  // The editor's own write: its echo, or the drive's refusal of it.
  if (FWriteFunction == 0 || answer.reg != FWriteReg || answer.function != FWriteFunction) return a;
  // Refused: the same text may be sent again.
  if (answer.refused) sVal = FReadText;
  a.kind = EditorAnswer::Status;
  a.text = (answer.refused ? QStringLiteral("Fail ") : QStringLiteral("Success ")) + frameText(answer.frame);
  return a;
}

EditorAnswer SingleEditor::Timeout(const TDeviceClass& device, const SentRequest& lost) {
  EditorAnswer a;
  if (FWriteFunction == 0 || lost.station != device.DevID() || lost.function != FWriteFunction || lost.reg != FWriteReg)
    return a;
  sVal = FReadText;
  a.kind = EditorAnswer::Status;
  a.text = QStringLiteral("Fail ") + frameText(lost.wire);
  return a;
}

EditorWrite SingleEditor::Write(TDeviceClass& device, const QString& codeText, const QString& valueText, bool english) {
  EditorWrite w;
  // The write goes to the parameter shown, not to a code typed since.
  if (codeText != sFun) {
    w.message =
        ZhEn(english, "功能码已改变：请先按回车显示该参数", "The code was changed: press Enter to show it first");
    return w;
  }
  if (valueText == sVal) {
    w.message = QStringLiteral("Same number, not modified");
    return w;
  }
  const ParsedParamValue value = ParseParamValue(valueText, iDot, english);
  if (!value.ok) {
    w.message = value.error;
    return w;
  }
  const EditorRead target = ReadTarget(device, codeText);
  if (!target.valid) {
    w.message = ZhEn(english, "功能码无效，不能修改", "Unknown parameter code: not modified");
    return w;
  }
  if (FFound) {
    const int i = device.getAddrInd(FFoundReg);
    const TValRec def = i != kNotFound ? device.vL[static_cast<size_t>(i)] : TValRec{};
    const QString refusal = ParamWriteRefusal(def, value, device.RunHz() != 0, english);
    if (!refusal.isEmpty()) {
      w.message = refusal;
      return w;
    }
  }
  w.reg = target.reg;
  w.raw = value.raw;
  if (ParamIsWrittenAsTwoRegisters(iDot)) {
    w.function = 0x10;
    w.queued = device.QueueWrite32(w.reg, w.raw);
  } else {
    w.function = 0x06;
    w.queued = device.QueueWrite(w.reg, static_cast<uint16_t>(w.raw & 0xFFFF));
  }
  if (!w.queued) {
    // Said, not lost: the user must know the drive did not get it.
    w.message = ZhEn(english, "命令队列已满或已有相同命令：未发送", "Command queue full or already holds it: not sent");
    return w;
  }
  FWriteFunction = w.function;
  FWriteReg = w.reg;
  // Until the drive answers otherwise, the text sent is what it holds: the
  // same text again (a second Enter) is not sent twice.
  sVal = valueText;
  w.message = ZhEn(english, "已发送到设备", "sent to device");
  return w;
}

}  // namespace kelvara
