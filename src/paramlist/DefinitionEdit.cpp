/*
 * Does the definition editor's work on a drive's value list without its widgets: converts between
 * the write property and its controls, proposes a format code, reads address and code texts, and
 * changes, adds or deletes entries. A save runs in two steps: PlanDefinitionSave checks the fields
 * and picks Change or Add without touching the list, and after the user confirms PlanQuestion's
 * question, ApplyDefinitionPlan checks the list again and writes through WriteDefinitionFields.
 * SaveDefinitionEdit then writes the result to the parameter table.
 */
#include "paramlist/DefinitionEdit.h"

#include <algorithm>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/HexText.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

bool SaveDefinitionEdit(DefinitionEdit edit, ParamDatabase& db, TDeviceClass& device, uint16_t reg, QString* error) {
  switch (edit) {
    case DefinitionEdit::Changed: return db.SaveUpdateParam(device, reg, error);
    case DefinitionEdit::Added: return db.SaveAddParam(device, reg, error);
    case DefinitionEdit::Deleted: return db.deleteParam(device, reg, error);
    case DefinitionEdit::None: break;
  }
  // None has nothing to write and counts as success.
  return true;
}

// ---------------------------------------------------------------- write property

PropertyControls PropertyToControls(uint16_t pro) {
  PropertyControls c;
  c.factory = (pro & 0x02) != 0;
  c.study = (pro & 0x04) != 0;
  c.power = (pro & 0x08) != 0;
  // Mode and boxes are read independently: 15 gives write-only with factory, study and power all
  // ticked, and 9 gives stop-write with power.
  if (pro >= 32)
    c.mode = WriteMode::ReadOnly;
  else if (pro >= 15)
    c.mode = WriteMode::WriteOnly;
  else
    c.mode = (pro & 1) ? WriteMode::StopWrite : WriteMode::ReadWrite;
  return c;
}

uint16_t ControlsToProperty(const PropertyControls& c) {
  // Read-only and write-only return a bare value, so the class boxes are lost in these modes.
  switch (c.mode) {
    case WriteMode::ReadOnly: return 32;
    case WriteMode::WriteOnly: return 16;
    case WriteMode::ReadWrite:
    case WriteMode::StopWrite: break;
  }
  // The property holds one class; the first ticked box wins.
  const uint16_t flag = c.factory ? 2 : c.study ? 4 : c.power ? 8 : 0;
  // Study plus power in stop-write gives 4 + 1 = 5; power is dropped.
  return c.mode == WriteMode::StopWrite ? flag + 1 : flag;
}

// ---------------------------------------------------------------- format code

int DecimalPlaces(const QString& text) {
  const int n = static_cast<int>(text.size());
  if (n < 3) return 0;
  // A point in first or last place ("5.", ".55") gives no places.
  for (int i = n - 2; i >= 1; --i)
    if (text[i] == QLatin1Char('.')) return n - 1 - i;
  return 0;
}

int ProposeFormatCode(const QString& maxText, const QString& minText, const QString& defaultText) {
  if (IsNumberText(maxText)) {
    QString digits = maxText;
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const qlonglong v = digits.toLongLong(&ok);
    // The points are removed before the comparison, so "6553.7" reads as 65537 and proposes 51
    // although the value is below 65536.
    if (ok && v > 65536) return std::min(50 + DecimalPlaces(maxText), 54);
  }
  if (IsNumberText(minText)) {
    double v = 0;
    // A minimum of "-12.5" proposes 90 + 1 = 91; "-0.00001" is treated as zero.
    if (ParseDecimalText(minText, v) && v < -0.0001) return std::min(90 + DecimalPlaces(minText), 94);
  }
  return DecimalPlaces(defaultText);
}

// ---------------------------------------------------------------- address and code

QString AddressText(uint16_t reg, bool hex) {
  // "%.4x" pads to four lowercase digits: 255 gives "00ff".
  return hex ? QString::asprintf("%.4x", reg) : QString::number(reg);
}

std::optional<uint16_t> ReadAddressText(const QString& text, bool hex) {
  const QString t = text.trimmed();
  if (hex) {
    if (t.isEmpty() || t.size() > 4) return std::nullopt;
    for (QChar c : t)
      if (!IsHexDigit(c)) return std::nullopt;
    return static_cast<uint16_t>(HexTextToInt(t));
  }
  if (!IsDigitsText(t)) return std::nullopt;
  bool ok = false;
  const uint v = t.toUInt(&ok);
  // The range check stops "70000" from wrapping to register 4464.
  if (!ok || v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

std::optional<uint16_t> RegisterOfCode(TDeviceClass& device, const QString& code) {
  if (code.size() != 5) return std::nullopt;
  const uint16_t base = device.GetKeyIndex(code.left(2));
  const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
  // The character at index 2 is not checked; "P0.05" gives the base of group "P0" plus 5. Base
  // values 0xFFFE and above are refused.
  if (base >= 0xFFFE || !digit(code[3]) || !digit(code[4])) return std::nullopt;
  return static_cast<uint16_t>(base + code.mid(3, 2).toInt());
}

// ---------------------------------------------------------------- change, add, delete

std::optional<uint16_t> DefaultTextToRegister(const QString& text, int dot) {
  if (!IsNumberText(text)) return std::nullopt;
  QString digits = text;
  digits.remove(QLatin1Char('.'));
  bool ok = false;
  const qlonglong v = digits.toLongLong(&ok);
  const bool wide = Is32BitCode(dot);
  // The 32-bit format codes allow -2147483648..4294967295; others -32768..65535.
  const qlonglong low = wide ? -2147483648LL : -32768, high = wide ? 4294967295LL : 65535;
  if (!ok || v < low || v > high) return std::nullopt;
  // Only the low word is kept: with a 32-bit code "70000" is accepted and stored as 70000 & 0xFFFF
  // = 4464.
  return static_cast<uint16_t>(v & 0xFFFF);
}

DefinitionPlan PlanDefinitionSave(TDeviceClass& device, uint16_t reg, const DefinitionFields& f) {
  DefinitionPlan plan;
  const auto refuse = [&](const QString& message) {
    plan.kind = DefinitionPlan::Refused;
    plan.message = message;
    return plan;
  };
  // The checks run in this order, and only the first failing one is reported.
  if (f.address.isEmpty()) return refuse(QStringLiteral("Address not have"));
  const std::optional<uint16_t> address = ReadAddressText(f.address, f.hex);
  if (!address)
    return refuse(f.hex ? QStringLiteral("Address error: '%1' is not a hexadecimal register 0000..FFFF").arg(f.address)
                        : QStringLiteral("Address error: '%1' is not a register 0..65535").arg(f.address));
  if (!IsNumberText(f.defaultText)) return refuse(QStringLiteral("Default Value error"));
  // At most three digits and 255, so the format code fits plan.dot's eight bits.
  if (!IsDigitsText(f.dot) || f.dot.size() > 3 || f.dot.toInt() > 255)
    return refuse(QStringLiteral("decimal point error"));
  if (IsBadFieldText(f.name)) return refuse(QStringLiteral("There are spaces or carriage return line feed"));
  // Text such as "-" or "1-2" passes the character check but is no number;
  // a number too big for the register would be stored cut.
  const std::optional<uint16_t> def = DefaultTextToRegister(f.defaultText, f.dot.toInt());
  if (!def)
    return refuse(QStringLiteral("Default Value error: '%1' is no whole number that fits the register "
                                 "(the points removed)")
                      .arg(f.defaultText));

  plan.address = *address;
  plan.def = *def;
  plan.dot = static_cast<uint8_t>(f.dot.toInt());
  const bool known = device.getAddrInd(*address) != kNotFound;
  // The shown register with an entry is changed; any other register that has an entry is refused,
  // so an edit never overwrites another parameter.
  if (*address == reg && known) {
    plan.kind = DefinitionPlan::Change;
    return plan;
  }
  if (known) return refuse(QStringLiteral("CMD address same not add"));
  // Duplicate code and name are checked only when both fields are filled.
  if (!f.code.isEmpty() && !f.name.isEmpty()) {
    for (const TValRec& e : device.vL) {
      if (e.FNo == f.code) return refuse(QStringLiteral("add paramt Function.NO same Not add ") + f.code);
      if (e.nam == f.name) return refuse(QStringLiteral("add paramt name same Not add ") + f.name);
    }
  }
  plan.kind = DefinitionPlan::Add;
  return plan;
}

QString PlanQuestion(const DefinitionPlan& plan, bool english) {
  if (plan.kind == DefinitionPlan::Change) return ZhEn(english, "确定要修改吗？", "sure want to Update？");
  if (plan.kind == DefinitionPlan::Add)
    return ZhEn(english, "确定要添加录入的信息吗？", "sure want to add the following information？");
  return {};
}

void WriteDefinitionFields(TValRec& e, const DefinitionFields& f, uint16_t def, uint8_t dot) {
  e.nam = f.name;
  e.max = f.max;
  e.min = f.min;
  e.uni = f.unit;
  e.def = def;
  e.dot = dot;
  e.FNo = f.code;
  e.Des = f.description;
  // The register, the current value and the stamp of the entry are not touched.
  e.Pro = ControlsToProperty(f.property);
}

DefinitionEdit ApplyDefinitionPlan(TDeviceClass& device, const DefinitionPlan& plan, const DefinitionFields& fields,
                                   uint16_t& reg, QString* error) {
  const auto fail = [&](const QString& message) {
    if (error) *error = message;
    return DefinitionEdit::None;
  };
  if (plan.kind == DefinitionPlan::Change) {
    const int i = device.getAddrInd(plan.address);
    if (i == kNotFound) return fail(QStringLiteral("update VL except CMDA = %1").arg(plan.address));
    WriteDefinitionFields(device.vL[static_cast<size_t>(i)], fields, plan.def, plan.dot);
    reg = plan.address;
    return DefinitionEdit::Changed;
  }
  if (plan.kind != DefinitionPlan::Add) return fail(plan.message);
  // The list is checked again because it may have gained this register since the plan was made.
  if (device.getAddrInd(plan.address) != kNotFound) return fail(QStringLiteral("CMD address same not add"));
  // The empty entry is created first and then looked up, because its index is known only after it
  // is in the list.
  device.updateVL(plan.address, kNoValue, 0);
  const int i = device.getAddrInd(plan.address);
  if (i == kNotFound) return fail(QStringLiteral("add VL except CMDA = %1").arg(plan.address));
  WriteDefinitionFields(device.vL[static_cast<size_t>(i)], fields, plan.def, plan.dot);
  reg = plan.address;
  return DefinitionEdit::Added;
}

DefinitionEdit DeleteDefinition(TDeviceClass& device, uint16_t reg, QString* error) {
  // Deleted when deletVLByInd succeeds; otherwise None with "delete error".
  if (device.deletVLByInd(reg)) return DefinitionEdit::Deleted;
  if (error) *error = QStringLiteral("delete error");
  return DefinitionEdit::None;
}

}  // namespace kelvara
