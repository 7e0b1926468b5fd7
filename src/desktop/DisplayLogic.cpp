#include "desktop/DisplayLogic.h"

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "device/ModelFamilies.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"

#include <QTime>

namespace kelvara {

namespace fam = families;

bool PanelGrid::findDot(uint16_t iCMDA, bool retDot, int& iVal) const {
  for (int k = 1; k <= 12; ++k) {
    if (reg(k) != iCMDA) continue;
    iVal = retDot ? dot(k) : 2 * k - 2;
    return true;
  }
  return false;
}

QString PanelGrid::valueText(TDeviceClass& device, int k) const {
  return FormatValue(device.getvLVal(reg(k)), dot(k));
}

GridLoad LoadGridRows(ParamDatabase& db, QString& TypeS, bool english, PanelGrid& grid) {
  GridLoad result;
  if (!db.ISConnect()) return result;
  const QString fallback = english ? QStringLiteral("V7111X") : QStringLiteral("V7111");
  if (TypeS.size() < 2) TypeS = fallback;
  QString error;
  auto rows = db.GridRows(TypeS, &error);
  if (rows.empty() && error.isEmpty() && TypeS != fallback) {
    TypeS = fallback;
    rows = db.GridRows(TypeS, &error);
  }
  if (!error.isEmpty()) {
    result.message = QStringLiteral("0Database %1").arg(error);
    return result;
  }
  if (rows.empty()) return result;
  if (rows.size() >= 13) {
    result.message = QStringLiteral("inf_Grid table record length =%1").arg(rows.size());
    return result;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    grid.titles[i] = rows[i].Name.trimmed();
    grid.GDa[2 * i] = static_cast<uint16_t>(rows[i].Ind);
    grid.GDa[2 * i + 1] = static_cast<uint16_t>(rows[i].dot);
  }
  result.loaded = true;
  return result;
}

QString FrequencySetter::SliderText(uint16_t m, int p, const QString& type) {
  const long product = static_cast<long>(m) * p;  // formed in integers
  if (m <= 2000) return QString::asprintf("%.1f", product / 1000.0);
  if (fam::In(type, fam::kPumpKModel)) return QString::asprintf("%.1f", product / 10000.0);
  return QString::asprintf("%.2f", product / 10000.0);
}

std::optional<int> FrequencySetter::SliderPosition(double f, uint16_t m) {
  if (m > 2000) return static_cast<int>(RoundHalfEven(f * 10000.0 / m));
  if (m > 1) return static_cast<int>(RoundHalfEven(f * 1000.0 / m));
  return std::nullopt;
}

FrequencySetter::Result FrequencySetter::SetStep(const QString& field, TDeviceClass& device, CommLayer& comm) {
  Result r;
  double f = 0;
  if (!ParseDecimalText(field, f)) {
    r.inputError = true;
    return r;
  }
  const uint16_t m = device.RightToWord(28);
  r.statusMax = QStringLiteral("MAX HZ %1%2").arg(m).arg(QTime::currentTime().toString(QStringLiteral(" HH:mm:ss")));
  const int v = static_cast<int>(m > 2000 ? RoundHalfEven(f * 100.0) : RoundHalfEven(f * 10.0));
  const QString& type = device.sType();
  const auto write = [&](uint16_t reg, int value) {
    comm.QueueCommand(device.DevID(), 0x06, reg, static_cast<uint16_t>(value), 0);
    last = value;
  };

  if (fam::In(type, fam::kPumpStateModels)) {
    if (v <= m && v != last) {
      const int s = device.getvLVal(0x0065);
      HzSource = s;
      if (s == 5) {
        write(0x2001, v);
      } else if (s == 0) {
        write(0x0064, v);
      } else {
        comm.messages.AddMessage(QStringLiteral("P1.01 change the frequency parameter to communication given"),
                                 QStringLiteral("parameter"), 0, 15);
        return r;
      }
    }
  } else if (fam::In(type, fam::kPumpKModel)) {
    const int w = static_cast<int>(RoundHalfEven(f * 10.0));
    if (w != last) write(0x2001, w);
    return r;
  } else {
    int s = device.getvLVal(0xF004);
    if (s < 9 && device.getvLVal(0xF003) == 9) s = 9;
    HzSource = s;
    if (s == 9) {
      if (m > 0) {
        const int64_t w = RoundHalfEven(static_cast<double>(v) * 10000.0 / m);
        if (w >= 0 && w <= 10000 && w != last) write(0x1000, static_cast<int>(w));
      }
    } else if (s > 2) {
      comm.messages.AddMessage(QStringLiteral("change the frequency parameter to communication given"),
                               QStringLiteral("parameter"), 0, 15);
    } else if (v <= m && v != last) {
      write(fam::In(type, fam::kFreqAt8Models) ? 0x0008 : 0x000A, v);
    }
  }

  r.statusSend = QStringLiteral("Send CMD %1").arg(last);
  r.fieldText = QString::asprintf(m <= 2000 ? "%.1f" : "%.2f", f);
  r.slider = SliderPosition(f, m);
  return r;
}

QString AutoFrequencyText(const PanelGrid& grid, TDeviceClass& device) {
  for (uint16_t reg : {uint16_t{0x7001}, uint16_t{0x1000}, uint16_t{0x0001}}) {
    int slot = 0;
    if (!grid.findDot(reg, false, slot)) continue;
    const QString text = grid.valueText(device, slot / 2 + 1);
    // The no-value text "-.-" leaves the field empty.
    return text.size() >= 3 && text[2] == QLatin1Char('-') ? QString() : text;
  }
  return QStringLiteral("50.00");
}

void QueuePanelShowRead(const TDeviceClass& device, CommLayer& comm) {
  if (fam::In(device.sType(), fam::kPumpFamilyModels))
    comm.QueueCommand(device.DevID(), 0x03, 0x0065, 5, 0);
  else if (!fam::In(device.sType(), fam::kNoPanelReadModels))
    comm.QueueCommand(device.DevID(), 0x03, 0xF002, 12, 0);
}

}  // namespace kelvara
