/*
 * Holds the arithmetic and choices behind a device panel, kept apart from its widgets.
 * LoadGridRows fills a PanelGrid from the inf_Grid rows of a drive type, optionally through a
 * GridRowCache, and valueText and AutoFrequencyText read cells back out of it. QueuePanelShowRead
 * queues the family's show read, and after that answer TakeMaxFrequency stores the drive's
 * maximum. SetStep then scales a typed frequency by that maximum, checks its range, and picks the
 * register each family expects. SliderText and SliderPosition convert between slider percent and
 * field text.
 */
#include "desktop/DisplayLogic.h"

#include <QDir>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "link/CommLayer.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"

namespace kelvara {

// Items are searched 1 to 12 in order, so the first match wins. The slot 2k-2 lets a caller
// recover the item as slot/2+1: a register at item 3 gives slot 4.
bool PanelGrid::findDot(uint16_t iCMDA, bool retDot, int& iVal) const {
  for (int k = 1; k <= 12; ++k) {
    if (reg(k) != iCMDA) continue;
    iVal = retDot ? dot(k) : 2 * k - 2;
    return true;
  }
  return false;
}

QString PanelGrid::valueText(TDeviceClass& device, int k) const {
  if (!used[static_cast<size_t>(k - 1)]) return QString();
  return FormatValue(device.getvLVal(reg(k)), dot(k));
}

// A hit returns the stored copy without asking the database. A failed read returns no rows, sets
// `error` and stores nothing.
std::vector<GridRow> GridRowCache::rows(ParamDatabase& db, const QString& type, QString* error) {
  if (const auto it = FRows.find(type); it != FRows.end()) return it->second;
  QString why;
  std::vector<GridRow> read = db.GridRows(type, &why);
  if (!why.isEmpty()) {
    if (error) *error = why;
    return {};
  }
  FRows[type] = read;
  return read;
}

void GridRowCache::forget(const QString& type) {
  FRows.erase(type);
}

// TypeS is rewritten in place to the type whose rows were actually read. A name shorter than 2
// characters becomes the fallback type at once.
GridLoad LoadGridRows(ParamDatabase& db, QString& TypeS, bool english, PanelGrid& grid, GridRowCache* cache) {
  GridLoad result;
  const auto unusable = [&](const QString& why) {
    result.databaseFailed = true;
    result.message = ZhEn(english, "参数数据库 %1 无法使用：%2", "Parameter database %1 cannot be used: %2")
                         .arg(QDir::toNativeSeparators(db.fileName()), why);
    return result;
  };
  if (!db.ISConnect()) return unusable(db.lastError());
  const QString fallback = PanelFallbackType(english);
  if (TypeS.size() < 2) TypeS = fallback;
  QString error;
  const auto read = [&](const QString& type) {
    return cache ? cache->rows(db, type, &error) : db.GridRows(type, &error);
  };
  auto rows = read(TypeS);
  // The fallback is tried only once, and only when the first read found no rows without an error.
  if (rows.empty() && error.isEmpty() && TypeS != fallback) {
    TypeS = fallback;
    rows = read(TypeS);
  }
  if (!error.isEmpty()) return unusable(error);
  if (rows.empty()) return result;
  // Thirteen or more rows cannot fit the twelve items, so only a message is returned and the grid
  // is left untouched.
  if (rows.size() >= 13) {
    result.message = QStringLiteral("inf_Grid table record length =%1").arg(rows.size());
    return result;
  }
  // Row i fills item i+1, so rows[0] lands in GDa[0] and GDa[1].
  for (size_t i = 0; i < rows.size(); ++i) {
    grid.titles[i] = rows[i].Name.trimmed();
    grid.GDa[2 * i] = static_cast<uint16_t>(rows[i].Ind);
    grid.GDa[2 * i + 1] = static_cast<uint16_t>(rows[i].dot);
    grid.used[i] = true;
  }
  result.loaded = true;
  return result;
}

// m counts tenths of a hertz up to 2000 and hundredths above, while p is a percent. With m=500 and
// p=40: 20000/1000 gives "20.0". With m=5000 and p=40: 200000/10000 gives "20.00".
QString FrequencySetter::SliderText(uint16_t m, int p, const QString& type) {
  const long product = static_cast<long>(m) * p;  // formed in integers
  if (m <= 2000) return QString::asprintf("%.1f", product / 1000.0);
  if (DriveTraits::Of(type).pumpK) return QString::asprintf("%.1f", product / 10000.0);
  return QString::asprintf("%.2f", product / 10000.0);
}

// This is the inverse of SliderText: f=20 with m=500 gives 20*1000/500 = 40.
std::optional<int> FrequencySetter::SliderPosition(double f, uint16_t m) {
  if (m > 2000) return static_cast<int>(RoundHalfEven(f * 10000.0 / m));
  if (m > 1) return static_cast<int>(RoundHalfEven(f * 1000.0 / m));
  return std::nullopt;
}

FrequencySetter::Result FrequencySetter::SetStep(const QString& field, TDeviceClass& device, CommLayer& comm,
                                                 bool english) {
  Result r;
  double f = 0;
  if (!ParseDecimalText(field, f)) {
    r.inputError = true;
    return r;
  }
  const DriveTraits& traits = device.traits();
  if (const GenericDrive* g = traits.generic.get()) {
    // A generic drive takes the set point in its own register, with the
    // decimals its table gives; a value that does not fit is refused, never
    // wrapped.
    const double scale = std::pow(10.0, g->frequencyDecimals);
    // The negated test also catches NaN. The 1e7 bound keeps the product inside int64_t.
    const bool huge = !(f >= 0.0) || f > 1e7;
    // With 2 decimals, 50 Hz becomes 5000.
    const int64_t v = huge ? 0 : RoundHalfEven(f * scale);
    if (huge || v > 65535) {
      r.refused = ZhEn(english, "频率超出范围：0 ～ %1 Hz", "Frequency out of range: 0 to %1 Hz")
                      .arg(QString::number(65535.0 / scale, 'f', g->frequencyDecimals));
      return r;
    }
    // An unchanged value queues nothing, but the status still reports it.
    if (v != last) {
      if (!device.QueueWrite(g->frequencyRegister, static_cast<uint16_t>(v))) {
        r.refused = CommandRefusedText(english);
        return r;
      }
      last = static_cast<int>(v);
    }
    r.statusSend = QStringLiteral("Send CMD %1").arg(last);
    r.fieldText = QString::number(f, 'f', g->frequencyDecimals);
    return r;
  }
  const uint16_t m = device.maxFrequency();
  r.statusMax = QStringLiteral("MAX HZ %1%2").arg(m).arg(QTime::currentTime().toString(QStringLiteral(" HH:mm:ss")));
  // Checked before any conversion to an integer: a typed value must never
  // wrap into another frequency. The maximum word counts tenths of a hertz
  // up to 2000, hundredths above; K8111DJX writes tenths whatever it holds.
  const bool tenthsOnly = traits.pumpK;
  const double scale = m > 2000 ? 100.0 : 10.0;
  const double registerLimit = 65535.0 / (tenthsOnly ? 10.0 : scale);
  // m=5000 gives a scale of 100 and a maximum of 50.00 Hz. With no maximum read, the register's
  // own limit serves for the range text.
  const double maxHz = m > 1 ? m / scale : registerLimit;
  const auto rangeText = [&](double top) {
    return ZhEn(english, "频率超出范围：0 ～ %1 Hz", "Frequency out of range: 0 to %1 Hz")
        .arg(QString::asprintf(scale > 10.0 && !tenthsOnly ? "%.2f" : "%.1f", top));
  };
  const bool huge = !(f >= 0.0) || f > 1e7;  // negative, or no integer could hold it
  const int64_t v = huge ? 0 : RoundHalfEven(f * scale);
  // For K8111DJX the tenths value written later is checked as well, since it differs from v when m
  // is above 2000.
  if (huge || v > 65535 || (tenthsOnly && RoundHalfEven(f * 10.0) > 65535)) {
    r.refused = rangeText(std::min(maxHz, registerLimit));
    return r;
  }
  // v and m are in the same units, so they compare directly.
  if (m > 1 && v > m) {
    r.refused = rangeText(maxHz);
    return r;
  }
  // Without its maximum (the panel reads it when shown) only K8111DJX, which
  // never checks it, may be written.
  if (m <= 1 && !tenthsOnly) {
    r.refused = ZhEn(english, "尚未读到变频器的最大频率，未发送",
                     "The drive's maximum frequency is not read yet: nothing sent");
    return r;
  }
  // A write the queue refused is said, and not taken as sent: the same value
  // set again is tried again.
  bool refusedWrite = false;
  // last changes only when the queue accepts, so the same value typed again after a refusal is
  // retried.
  const auto write = [&](uint16_t reg, int64_t value) {
    if (!device.QueueWrite(reg, static_cast<uint16_t>(value))) {
      refusedWrite = true;
      r.refused = CommandRefusedText(english);
      return;
    }
    last = static_cast<int>(value);
  };

  // The source word at 0x0065 picks the target register: 5 writes 0x2001, 0 writes 0x0064. Any
  // other source gives a hint and returns with no send status.
  if (traits.pumpStates) {
    if (v <= m && v != last) {
      const int s = device.getvLVal(0x0065);
      HzSource = s;
      if (s == 5) {
        write(0x2001, v);
      } else if (s == 0) {
        write(0x0064, v);
      } else {
        comm.messages.AddMessage(QStringLiteral("P1.01 change the frequency parameter to communication given"),
                                 MessageSource::Hint, 0, kShowHint);
        return r;
      }
    }
  } else if (traits.pumpK) {
    // K8111DJX always writes tenths to 0x2001 and returns without a send status or slider.
    const int64_t w = RoundHalfEven(f * 10.0);
    if (w != last) write(0x2001, w);
    return r;
  } else {
    // 0xF003 equal to 9 forces source 9 whenever 0xF004 is below 9.
    int s = device.getvLVal(0xF004);
    if (s < 9 && device.getvLVal(0xF003) == 9) s = 9;
    HzSource = s;
    if (s == 9) {
      if (m > 0) {
        // Source 9 takes hundredths of a percent of the maximum: v=2500 with m=5000 gives 5000,
        // meaning 50.00 %.
        const int64_t w = RoundHalfEven(static_cast<double>(v) * 10000.0 / m);
        if (w >= 0 && w <= 10000 && w != last) write(0x1000, w);
      }
    } else if (s > 2) {
      comm.messages.AddMessage(QStringLiteral("change the frequency parameter to communication given"),
                               MessageSource::Hint, 0, kShowHint);
    } else if (v <= m && v != last) {
      write(traits.frequencyRegister, v);
    }
  }

  // After a refused write the step reports only the refusal, with no field or slider update.
  if (refusedWrite) return r;
  r.statusSend = QStringLiteral("Send CMD %1").arg(last);
  r.fieldText = QString::asprintf(m <= 2000 ? "%.1f" : "%.2f", f);
  r.slider = SliderPosition(f, m);
  return r;
}

QString AutoFrequencyText(const PanelGrid& grid, TDeviceClass& device) {
  // A generic drive's set point is its own register's, read when its panel
  // was shown; until it came the field stays empty rather than guess.
  if (const GenericDrive* g = device.traits().generic.get()) {
    const uint16_t v = device.getvLVal(g->frequencyRegister);
    return v == kNoValue ? QString() : DecimalText(v, g->frequencyDecimals);
  }
  for (uint16_t reg : {uint16_t{0x7001}, uint16_t{0x1000}, uint16_t{0x0001}}) {
    int slot = 0;
    if (!grid.findDot(reg, false, slot)) continue;
    // The slot is converted back to its item number.
    const QString text = grid.valueText(device, slot / 2 + 1);
    // The no-value text "-.-" leaves the field empty.
    return text.size() >= 3 && text[2] == QLatin1Char('-') ? QString() : text;
  }
  return QStringLiteral("50.00");
}

bool PanelHasSlider(const TDeviceClass& device) {
  return !device.traits().generic;
}

QPoint PanelPlace(int index, QSize panel, QSize desktop) {
  // Sizes are clamped to 1 so the divisions below never divide by zero.
  const int w = std::max(1, panel.width()), h = std::max(1, panel.height());
  const int cols = std::max(1, desktop.width() / w);
  const int rows = std::max(1, desktop.height() / h);
  // With a 1000x600 desktop and 300x200 panels there are 9 slots. Index 10 is slot 1 in round 1,
  // which lands at (330, 30).
  const int slot = index % (cols * rows), round = index / (cols * rows);
  const int shift = 30 * round;
  return {(slot % cols) * w + shift, (slot / cols) * h + shift};
}

bool CommunicationLost(const TDeviceClass& device) {
  return device.communicationLost();
}

QString CommandRefusedText(bool english) {
  return ZhEn(english, "命令队列拒绝了命令（队列已满或已有相同的命令在等待），没有发送。",
              "The command queue refused the command (full, or the same request is waiting): not sent.");
}

void QueuePanelShowRead(const TDeviceClass& device) {
  // Reads are chosen in this priority: the generic set point, then the pump source block of 5
  // words, then the 12-word block at 0xF002 unless the family opts out.
  if (const GenericDrive* g = device.traits().generic.get())
    device.QueueRead(g->frequencyRegister, 1);
  else if (device.traits().pumpFamily)
    device.QueueRead(0x0065, 5);
  else if (!device.traits().noPanelRead)
    device.QueueRead(kPanelReadStart, 12);
}

void TakeMaxFrequency(TDeviceClass& device) {
  // A generic drive's table names no maximum; its 0xF00C is whatever it is.
  if (device.traits().generic) return;
  // The no-value marker would otherwise be kept, and saved, as a maximum
  // of 177.79 Hz.
  const uint16_t m = device.getvLVal(kMaxFrequencyRegister);
  // Only a real value replaces the record's maximum, so a missing answer keeps the previous one.
  if (m != kNoValue) device.setMaxFrequency(m);
}

}  // namespace kelvara
