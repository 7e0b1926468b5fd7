#include "app/MonitorValues.h"

#include "app/ParamDatabase.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {
const QString& either(const QString& first, const QString& second) {
  return first.isEmpty() ? second : first;
}
}  // namespace

double MonitorValue::number(uint16_t word) const {
  const bool isSigned = format >= 90 && format <= 94;
  const double raw = isSigned ? static_cast<double>(static_cast<int16_t>(word)) : static_cast<double>(word);
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return raw / scale;
}

void SplitMonitorTitle(const QString& title, QString& name, QString& unit) {
  const QString t = title.trimmed();
  const qsizetype open = t.lastIndexOf(QLatin1Char('('));
  if (t.endsWith(QLatin1Char(')')) && open > 0) {
    name = t.left(open).trimmed();
    unit = t.mid(open + 1, t.size() - open - 2).trimmed();
  } else {
    name = t;
    unit.clear();
  }
}

std::vector<MonitorValue> MonitorValuesOf(ParamDatabase& db, const QString& type, QString* error) {
  const bool englishKey = type.size() > 1 && type.endsWith(QLatin1Char('X'));
  const QString zhKey = englishKey ? type.chopped(1) : type;
  const QString enKey = zhKey + QLatin1Char('X');
  QString failure;
  std::vector<GridRow> zh = db.GridRows(zhKey, &failure);
  std::vector<GridRow> en;
  if (failure.isEmpty()) en = db.GridRows(enKey, &failure);
  if (!failure.isEmpty()) {
    if (error) *error = failure;
    return {};
  }
  // A key of its own wins: a type kept only under "…X" has no Chinese rows.
  const std::vector<GridRow>& own = englishKey ? (en.empty() ? zh : en) : (zh.empty() ? en : zh);
  std::vector<MonitorValue> values;
  values.reserve(own.size());
  for (size_t i = 0; i < own.size(); ++i) {
    MonitorValue v;
    v.reg = static_cast<uint16_t>(own[i].Ind);
    v.format = static_cast<uint16_t>(own[i].dot);
    v.decimals = FormatDecimals(v.format);
    QString zhUnit;
    QString enUnit;
    // The other language's row is the one at the same place for the same
    // register; an edited table that no longer pairs keeps the one name.
    const GridRow* zhRow = i < zh.size() && zh[i].Ind == own[i].Ind ? &zh[i] : &own[i];
    const GridRow* enRow = i < en.size() && en[i].Ind == own[i].Ind ? &en[i] : &own[i];
    SplitMonitorTitle(zhRow->Name, v.nameZh, zhUnit);
    SplitMonitorTitle(enRow->Name, v.nameEn, enUnit);
    v.unit = englishKey ? either(enUnit, zhUnit) : either(zhUnit, enUnit);
    values.push_back(v);
  }
  return values;
}

}  // namespace kelvara
