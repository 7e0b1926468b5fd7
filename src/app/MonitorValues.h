// The monitored values of a drive type: the registers its panel shows (the
// monitor-grid rows), each with its name in both languages, its unit and
// its format. History and telemetry keep and send these; a drive's panel
// shows the same rows.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace kelvara {

class ParamDatabase;

struct MonitorValue {
  uint16_t reg = 0;
  uint16_t format = 0;  // the value format code (ValueFormat.h)
  int decimals = 0;     // digits after the point the format shows
  QString nameZh;
  QString nameEn;  // the Chinese name when the type has no English rows
  QString unit;    // "" when the row names none

  QString name(bool english) const { return english ? nameEn : nameZh; }
  // The number the register's word stands for (signed formats as signed).
  double number(uint16_t word) const;
};

// A grid title "输出频率(Hz)" split into its name and its unit; a title
// without a trailing "(…)" has no unit.
void SplitMonitorTitle(const QString& title, QString& name, QString& unit);

// The monitored values of `type` (either language's key: "V7111" or
// "V7111X"), in the panel's order. The Chinese rows are those of the key
// without its "X", the English ones those with it; a row the other key
// lacks keeps the one name it has. A database failure sets `error`.
std::vector<MonitorValue> MonitorValuesOf(ParamDatabase& db, const QString& type, QString* error = nullptr);

}  // namespace kelvara
