#include "app/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace kelvara {

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

IniFile::Line IniFile::parse(const QString& raw) {
  Line l;
  l.raw = raw;
  const QString t = raw.trimmed();
  if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
    l.kind = Line::Section;
    l.section = t.mid(1, t.size() - 2).trimmed();
    return l;
  }
  if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'))) return l;
  const qsizetype eq = raw.indexOf(QLatin1Char('='));
  if (eq <= 0) return l;
  l.kind = Line::Key;
  l.key = raw.left(eq).trimmed();
  l.value = raw.mid(eq + 1).trimmed();
  if (l.key.isEmpty()) l.kind = Line::Other;
  return l;
}

void IniFile::setText(const QString& text) {
  FLines.clear();
  QString current;
  const QStringList rows = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < rows.size(); ++i) {
    QString r = rows[i];
    if (r.endsWith(QLatin1Char('\r'))) r.chop(1);
    if (i == rows.size() - 1 && r.isEmpty()) break;  // the final line end
    Line l = parse(r);
    if (l.kind == Line::Section) current = l.section;
    else l.section = current;
    FLines.push_back(std::move(l));
  }
  FModified = false;
}

QString IniFile::text() const {
  QString out;
  for (const Line& l : FLines) {
    out += l.raw;
    out += QLatin1String("\r\n");
  }
  return out;
}

bool IniFile::load(QString* error) {
  FLines.clear();
  FHadBom = false;
  FEncoding = QStringLiteral("UTF-8");
  FModified = false;
  QFile f(FFileName);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(FFileName, f.errorString());
    return false;
  }
  QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    FHadBom = true;
    bytes.remove(0, 3);
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError() && !FHadBom) {
    // Settings moved from an older Chinese Windows machine.
    QStringDecoder gb("GB18030");
    if (gb.isValid()) {
      text = gb(bytes);
      FEncoding = QStringLiteral("GB18030");
    }
  }
  setText(text);
  return true;
}

bool IniFile::save(QString* error) const {
  QSaveFile f(FFileName);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(FFileName, f.errorString());
    return false;
  }
  if (FHadBom) f.write("\xEF\xBB\xBF");
  f.write(text().toUtf8());
  if (!f.commit()) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(FFileName, f.errorString());
    return false;
  }
  return true;
}

int IniFile::find(const QString& section, const QString& key) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    const Line& l = FLines[i];
    if (l.kind == Line::Key && sameName(l.section, section) && sameName(l.key, key)) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::sectionEnd(const QString& section) const {
  int end = -1;
  for (size_t i = 0; i < FLines.size(); ++i) {
    const Line& l = FLines[i];
    if (l.kind == Line::Section && sameName(l.section, section)) end = static_cast<int>(i) + 1;
    else if (l.kind == Line::Key && sameName(l.section, section)) end = static_cast<int>(i) + 1;
  }
  return end;
}

bool IniFile::hasSection(const QString& section) const { return sectionEnd(section) >= 0; }


QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
  const int i = find(section, key);
  return i < 0 ? def : FLines[static_cast<size_t>(i)].value;
}

int IniFile::readInt(const QString& section, const QString& key, int def) const {
  const int i = find(section, key);
  if (i < 0) return def;
  QString v = FLines[static_cast<size_t>(i)].value;
  bool ok = false;
  int n = 0;
  if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    n = v.mid(2).toInt(&ok, 16);
  else if (v.startsWith(QLatin1Char('$')))
    n = v.mid(1).toInt(&ok, 16);
  else
    n = v.toInt(&ok, 10);
  return ok ? n : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
  const int i = find(section, key);
  if (i < 0) return def;
  const QString v = FLines[static_cast<size_t>(i)].value;
  if (sameName(v, QStringLiteral("true"))) return true;
  if (sameName(v, QStringLiteral("false"))) return false;
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? n != 0 : def;
}

QStringList IniFile::readSectionValues(const QString& section) const {
  QStringList out;
  for (const Line& l : FLines)
    if (l.kind == Line::Key && sameName(l.section, section)) out << l.key + QLatin1Char('=') + l.value;
  return out;
}

QStringList IniFile::readSection(const QString& section) const {
  QStringList out;
  for (const Line& l : FLines)
    if (l.kind == Line::Key && sameName(l.section, section)) out << l.key;
  return out;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  const int i = find(section, key);
  if (i >= 0) {
    Line& l = FLines[static_cast<size_t>(i)];
    if (l.value == value) return;
    l.value = value;
    l.raw = l.key + QLatin1Char('=') + value;
    FModified = true;
    return;
  }
  Line l;
  l.kind = Line::Key;
  l.section = section;
  l.key = key;
  l.value = value;
  l.raw = key + QLatin1Char('=') + value;
  int at = sectionEnd(section);
  if (at < 0) {
    Line header;
    header.kind = Line::Section;
    header.section = section;
    header.raw = QLatin1Char('[') + section + QLatin1Char(']');
    FLines.push_back(header);
    at = static_cast<int>(FLines.size());
  }
  FLines.insert(FLines.begin() + at, std::move(l));
  FModified = true;
}

void IniFile::writeInt(const QString& section, const QString& key, int value) {
  writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
  writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace kelvara
