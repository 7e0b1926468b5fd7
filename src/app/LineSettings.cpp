#include "app/LineSettings.h"

#include <algorithm>
#include <set>
#include <variant>

#include "app/IniFile.h"
#include "link/HexText.h"
#include "link/NetAddress.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

using PortField = std::variant<int LinePortSettings::*, bool LinePortSettings::*, QString LinePortSettings::*>;
// Pairs a key name with the LinePortSettings member it fills; the variant lets one table hold int,
// bool and QString members.
struct PortKey {
  const char* name;
  PortField field;
};

// In the order [Device] has always been written.
const PortKey kPortKeys[] = {
    {"COM", &LinePortSettings::COM},           {"BandRate", &LinePortSettings::BandRate},
    {"TimeMs", &LinePortSettings::TimeMs},     {"OutTimeMs", &LinePortSettings::OutTimeMs},
    {"FaseSend", &LinePortSettings::FaseSend}, {"Parity", &LinePortSettings::Parity},
    {"StopBits", &LinePortSettings::StopBits},
};

const QString kNameKey = QStringLiteral("Name");
const QString kLinePrefix = QStringLiteral("Line");

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// ---- texts of the lines, both languages

QString ignoredRangeText(const QString& section, bool english) {
  return ZhEn(english, "设置文件中的 [%1] 被忽略：线路编号为 2 到 16",
              "[%1] in the settings file is ignored: lines are numbered 2 to 16")
      .arg(section);
}

QString ignoredFirstText(const QString& section, bool english) {
  return ZhEn(english, "设置文件中的 [%1] 被忽略：线路 1 是 [Device] 一节",
              "[%1] in the settings file is ignored: line 1 is the [Device] section")
      .arg(section);
}

QString ignoredNotALineText(const QString& section, bool english) {
  return ZhEn(english, "设置文件中的 [%1] 被忽略：它不是 [Line2] … [Line16] 中的一节",
              "[%1] in the settings file is ignored: it is none of [Line2] … [Line16]")
      .arg(section);
}

QString badNumberText(int number, bool english) {
  return ZhEn(english, "没有线路 %1：线路编号为 1 到 16", "there is no line %1: lines are numbered 1 to 16")
      .arg(number);
}

QString lineBreakText(const char* key, bool english) {
  return ZhEn(english, "线路的 %1 不能含有换行", "a line's %1 cannot hold a line break").arg(QLatin1String(key));
}

QString firstLineStaysText(bool english) {
  return ZhEn(english, "线路 1（[Device] 一节）不能删除", "line 1 (the [Device] section) cannot be removed");
}

QString noSuchLineText(int number, bool english) {
  return ZhEn(english, "设置文件中没有线路 %1", "the settings file has no line %1").arg(number);
}

QString unknownLineText(const QString& drive, int station, int line, bool english) {
  return ZhEn(english, "设备“%1”（地址 %2）在线路 %3 上，本装置没有这条线路；设备保留原样",
              "drive \"%1\" (station %2) is on line %3, which this installation does not have; it is kept as it is")
      .arg(drive)
      .arg(station)
      .arg(line);
}

// What a section is to the lines: a line's number 2..16, 0 for a section
// that has nothing to do with lines, -1 for one that looks like a line but
// names none (`why` says so).
int lineOfSection(const QString& section, bool english, QString* why) {
  if (!section.startsWith(kLinePrefix, Qt::CaseInsensitive)) return 0;
  const QString digits = section.mid(kLinePrefix.size());
  // Written as the writers write it: "Line02" is not [Line2].
  const bool plain = !digits.isEmpty() && !(digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) &&
                     std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  if (!plain) {
    *why = ignoredNotALineText(section, english);
    return -1;
  }
  // More digits than any line has cannot be read as an int either.
  const int n = digits.size() > 2 ? kMostLines + 1 : digits.toInt();
  if (n == kFirstLine) {
    *why = ignoredFirstText(section, english);
    return -1;
  }
  if (n < kFirstLine || n > kMostLines) {
    *why = ignoredRangeText(section, english);
    return -1;
  }
  return n;
}

}  // namespace

QString LineSectionName(int number) {
  if (number == kFirstLine) return QStringLiteral("Device");
  // Any number outside 1..kMostLines has no section; callers treat the empty name as a bad number.
  if (number > kFirstLine && number <= kMostLines) return kLinePrefix + QString::number(number);
  return QString();
}

void ReadLinePort(const IniFile& ini, const QString& section, LinePortSettings& port) {
  // A key missing from the section takes the value of a default-constructed LinePortSettings.
  const LinePortSettings defaults;
  for (const PortKey& k : kPortKeys) {
    const QString name = QLatin1String(k.name);
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(port.*member)>;
          // if constexpr picks the IniFile reader by the member's type at compile time, so a table
          // entry needs no tag of its own.
          if constexpr (std::is_same_v<T, int>)
            port.*member = ini.readInt(section, name, defaults.*member);
          else if constexpr (std::is_same_v<T, bool>)
            port.*member = ini.readBool(section, name, defaults.*member);
          else
            port.*member = ini.readString(section, name, defaults.*member);
        },
        k.field);
  }
}

void WriteLinePort(IniFile& ini, const QString& section, const LinePortSettings& port) {
  // A key already in the section is replaced where it stands; only keys new to the section are
  // appended, in table order.
  for (const PortKey& k : kPortKeys) {
    const QString name = QLatin1String(k.name);
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(port.*member)>;
          if constexpr (std::is_same_v<T, int>)
            ini.writeInt(section, name, port.*member);
          else if constexpr (std::is_same_v<T, bool>)
            ini.writeBool(section, name, port.*member);
          else
            ini.writeString(section, name, port.*member);
        },
        k.field);
  }
}

std::vector<LineSettings> ReadLines(const IniFile& ini, bool english, QStringList* messages) {
  std::vector<LineSettings> lines;
  const auto read = [&](int number, const QString& section) {
    LineSettings line;
    line.number = number;
    ReadLinePort(ini, section, line);
    line.Name = ini.readString(section, kNameKey);
    lines.push_back(line);
  };
  read(kFirstLine, LineSectionName(kFirstLine));
  for (const QString& section : ini.sections()) {
    QString why;
    const int number = lineOfSection(section, english, &why);
    // Sections that are not lines at all pass silently; only line-like names that name no line are
    // reported, and only when messages is given.
    if (number > 0) read(number, section);
    if (number < 0 && messages) *messages << why;
  }
  // sections() gives file order; sorting puts the lines in number order.
  std::sort(lines.begin(), lines.end(),
            [](const LineSettings& a, const LineSettings& b) { return a.number < b.number; });
  return lines;
}

bool WriteLine(IniFile& ini, const LineSettings& line, QString* error, bool english) {
  const QString section = LineSectionName(line.number);
  if (section.isEmpty()) return fail(error, badNumberText(line.number, english));
  // A line break would end the key's line and start another key or section.
  const std::pair<const char*, const QString*> texts[] = {
      {"Name", &line.Name}, {"COM", &line.COM}, {"Parity", &line.Parity}, {"StopBits", &line.StopBits}};
  for (const auto& [key, text] : texts)
    if (text->contains(QLatin1Char('\n')) || text->contains(QLatin1Char('\r')))
      return fail(error, lineBreakText(key, english));
  // The reader trims what it reads: written trimmed, the name reads back as written.
  const QString name = line.Name.trimmed();
  // Looked up before anything is written, because writing the name would make it present.
  const bool hadName = ini.readSection(section).contains(kNameKey, Qt::CaseInsensitive);
  // [Device] of a one-line installation gets no name it never had.
  if (line.number != kFirstLine || !name.isEmpty() || hadName) ini.writeString(section, kNameKey, name);
  WriteLinePort(ini, section, line);
  return true;
}

bool RemoveLine(IniFile& ini, int number, QString* error, bool english) {
  if (number == kFirstLine) return fail(error, firstLineStaysText(english));
  const QString section = LineSectionName(number);
  if (section.isEmpty()) return fail(error, badNumberText(number, english));
  if (!ini.removeSection(section)) return fail(error, noSuchLineText(number, english));
  return true;
}

int FreeLineNumber(const std::vector<LineSettings>& lines) {
  for (int n = kFirstLine + 1; n <= kMostLines; ++n)
    if (std::none_of(lines.begin(), lines.end(), [n](const LineSettings& l) { return l.number == n; })) return n;
  return 0;
}

QString LineLabel(const LineSettings& line, bool english) {
  // A network port's name says all there is: no baud rate.
  const QString where = IsNetPortName(line.COM) ? line.COM : QStringLiteral("%1, %2").arg(line.COM).arg(line.BandRate);
  const QString head = ZhEn(english, "线路 %1", "Line %1").arg(line.number);
  const QString name = line.Name.trimmed();
  if (name.isEmpty()) return QStringLiteral("%1 (%2)").arg(head, where);
  return head + ZhEn(english, "：", ": ") + name + QStringLiteral(" (%1)").arg(where);
}

EntryLineCheck CheckEntryLines(const std::vector<DeviceListEntry>& entries, const std::vector<LineSettings>& lines,
                               bool english) {
  std::set<int> known;
  for (const LineSettings& l : lines) known.insert(l.number);
  EntryLineCheck check;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DeviceListEntry& e = entries[i];
    // Entries on a line the installation has are left out of the check.
    if (known.count(e.line) != 0) continue;
    uint8_t station = 0;
    // The entry's data is read as hex into one byte, the station shown in the message; it stays 0
    // if nothing is read into it.
    HexToBytes(e.data, &station, 1);
    // Entries are reported by their index and left unchanged.
    check.unknown.push_back(i);
    check.messages << unknownLineText(e.name, station, e.line, english);
  }
  return check;
}

}  // namespace kelvara
