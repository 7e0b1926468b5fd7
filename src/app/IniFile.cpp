/*
 * Keeps a settings file as a list of parsed lines, each holding its decoded text, its original
 * bytes and its own line end, so a save writes untouched lines back byte for byte. load detects a
 * BOM and the encoding. setBytes splits and parses the bytes, tagging each line with the section
 * it sits in. Reads search that list without regard to case; writes change or insert single lines,
 * re-encode only those and set FModified. save puts the bytes back together and, when a key named
 * Password has a value, first limits the file to its owner.
 */
#include "app/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

#include "link/Texts.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

bool sameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

IniFile::Line IniFile::parse(const QString& raw) {
  Line l;
  l.raw = raw;
  const QString t = raw.trimmed();
  // Headers are recognised on the trimmed text, so indented ones count, and the name is trimmed
  // too.
  if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
    l.kind = Line::Section;
    l.section = t.mid(1, t.size() - 2).trimmed();
    return l;
  }
  if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'))) return l;
  const qsizetype eq = raw.indexOf(QLatin1Char('='));
  // No '=', or '=' as the first raw character, leaves the line with its default kind and no key.
  if (eq <= 0) return l;
  l.kind = Line::Key;
  l.key = raw.left(eq).trimmed();
  l.value = raw.mid(eq + 1).trimmed();
  // Raw "  =x" has eq 2 but an empty key after trimming, so it is not a key.
  if (l.key.isEmpty()) l.kind = Line::Other;
  return l;
}

void IniFile::setBytes(const QByteArray& bytes) {
  FLines.clear();
  // Stateless: each line is decoded on its own, which the split below allows.
  QStringDecoder decode(FEncoding.toLatin1().constData(), QStringDecoder::Flag::Stateless);
  int crlf = 0, lf = 0;
  QString current;
  // Line ends cannot occur inside a character in UTF-8 or GB18030, so the
  // bytes split into lines before decoding.
  for (qsizetype start = 0; start < bytes.size();) {
    qsizetype stop = bytes.indexOf('\n', start);
    if (stop < 0) stop = bytes.size();
    QByteArray content = bytes.mid(start, stop - start);
    QByteArray end = stop < bytes.size() ? QByteArrayLiteral("\n") : QByteArray();
    start = stop + 1;
    // A CR before the LF belongs to the line end, not the content; a CR with no LF at the file's
    // end stays as the end "\r".
    if (content.endsWith('\r')) {
      content.chop(1);
      end.prepend('\r');
    }
    if (end == "\r\n")
      ++crlf;
    else if (end == "\n")
      ++lf;
    Line l = parse(decode(content));
    l.bytes = std::move(content);
    l.end = std::move(end);
    // Other lines inherit the last header seen; lines before any header get an empty section.
    if (l.kind == Line::Section)
      current = l.section;
    else
      l.section = current;
    FLines.push_back(std::move(l));
  }
  // Windows line ends unless the file mostly has others.
  FLineEnd = lf > crlf ? QByteArrayLiteral("\n") : QByteArrayLiteral("\r\n");
  FModified = false;
}

void IniFile::setText(const QString& text) {
  // The text is taken as UTF-8 without a BOM, and save writes it that way.
  FEncoding = QStringLiteral("UTF-8");
  FHadBom = false;
  setBytes(text.toUtf8());
}

QByteArray IniFile::encode(const QString& raw) const {
  QStringEncoder encoder(FEncoding.toLatin1().constData());
  return encoder(raw);
}

const QByteArray& IniFile::lineEnd(size_t i) const {
  const Line& l = FLines[i];
  // A last line that ended without a line feed (nothing, or a lone CR that
  // no reader takes for a break) would swallow the lines now after it.
  return !l.end.endsWith('\n') && i + 1 < FLines.size() ? FLineEnd : l.end;
}

IniFile::Line IniFile::newLine(const QString& raw) const {
  Line l = parse(raw);
  l.bytes = encode(raw);
  l.end = FLineEnd;
  return l;
}

QString IniFile::text() const {
  QString out;
  for (size_t i = 0; i < FLines.size(); ++i) {
    out += FLines[i].raw;
    // Line ends are ASCII bytes, so reading them as Latin-1 is exact.
    out += QLatin1String(lineEnd(i));
  }
  return out;
}

bool IniFile::load(QString* error, bool english) {
  FLines.clear();
  FHadBom = false;
  FEncoding = QStringLiteral("UTF-8");
  FLineEnd = QByteArrayLiteral("\r\n");
  FModified = false;
  // A missing file is no error: the object stays empty with UTF-8 and CRLF defaults, and a later
  // save creates the file.
  if (!QFile::exists(FFileName)) return true;
  QByteArray bytes;
  if (!ReadFileWhole(FFileName, kMaxFileBytes, bytes, error, english)) return false;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    FHadBom = true;
    bytes.remove(0, 3);
  }
  // A BOM means UTF-8; GB18030 is chosen only for bytes that are not valid UTF-8, and only if that
  // decoder exists.
  if (!bytes.isValidUtf8() && !FHadBom && QStringDecoder("GB18030").isValid()) {
    // Settings moved from an older Chinese Windows machine.
    FEncoding = QStringLiteral("GB18030");
  }
  setBytes(bytes);
  return true;
}

bool IniFile::holdsPassword() const {
  return std::any_of(FLines.begin(), FLines.end(), [](const Line& l) {
    // The key counts in any section; an empty Password value does not count.
    return l.kind == Line::Key && sameName(l.key, QStringLiteral("Password")) && !l.value.isEmpty();
  });
}

namespace {

// Makes `path` (the file a symbolic link names) readable and writable by its
// owner only before it is written, so that the replacement, which keeps the
// old file's permissions, never lies open to others, not even while it is
// written. A missing file is created empty that way; `created` says so, for
// the caller to remove it again should the write fail.
bool MakeOwnerOnly(const QString& path, bool& created, QString* error, bool english) {
  created = false;
  const QFileInfo info(path);
  // Permissions are changed on the link's target, the file that actually gets replaced.
  QFile file(info.isSymLink() ? info.symLinkTarget() : path);
  constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther;
  bool ok = false;
  if (file.exists()) {
    const QFileDevice::Permissions now = file.permissions();
    // setPermissions is called only when group or other bits are present; a file already limited
    // to its owner needs no call.
    ok = !(now & kOthers) || file.setPermissions(now & ~kOthers);
  } else if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    file.close();
    created = true;
    ok = true;
  }
  if (ok) return true;
  if (error)
    *error = CannotWriteText(path,
                             ZhEn(english, "它含有密码，却无法设为仅所有者可读（%1）",
                                  "it holds a password and cannot be made readable by its owner only (%1)")
                                 .arg(file.errorString()),
                             english);
  return false;
}

}  // namespace

bool IniFile::save(QString* error, bool english) const {
  QByteArray out;
  if (FHadBom) out += "\xEF\xBB\xBF";
  for (size_t i = 0; i < FLines.size(); ++i) {
    // Stored bytes, not re-encoded text, so untouched lines keep their exact encoding and spacing.
    out += FLines[i].bytes;
    out += lineEnd(i);
  }
  bool created = false;
  // If the file holding a password cannot be limited to its owner, nothing is written.
  if (holdsPassword() && !MakeOwnerOnly(FFileName, created, error, english)) return false;
  if (WriteFileWhole(FFileName, out, error, english)) return true;
  if (created) QFile::remove(FFileName);  // nothing written: no file, as before
  return false;
}

int IniFile::find(const QString& section, const QString& key) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    const Line& l = FLines[i];
    // The first match wins when a key repeats.
    if (l.kind == Line::Key && sameName(l.section, section) && sameName(l.key, key)) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::sectionEnd(const QString& section) const {
  int end = -1;
  for (size_t i = 0; i < FLines.size(); ++i) {
    const Line& l = FLines[i];
    // This gives the index after the last header or key of that section, even across repeated
    // headers: [A] at 0, a key at 1, [B] at 2 and [A] at 3 give 4. Comments after the last key lie
    // past it, so inserted keys go right after that key.
    if (l.kind == Line::Section && sameName(l.section, section))
      end = static_cast<int>(i) + 1;
    else if (l.kind == Line::Key && sameName(l.section, section))
      end = static_cast<int>(i) + 1;
  }
  return end;
}

bool IniFile::hasSection(const QString& section) const {
  return sectionEnd(section) >= 0;
}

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
  // Values are already trimmed: "0x1F" and "$1F" both give 31, while "1F" fails and returns def.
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
  // Other words, such as "yes", fall back to def.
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

QStringList IniFile::sections() const {
  QStringList out;
  for (const Line& l : FLines)
    if (l.kind == Line::Section && !out.contains(l.section, Qt::CaseInsensitive)) out << l.section;
  return out;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  const int i = find(section, key);
  if (i >= 0) {
    Line& l = FLines[static_cast<size_t>(i)];
    // An unchanged value leaves FModified and the bytes alone.
    if (l.value == value) return;
    l.value = value;
    // The file's key spelling is kept, but spaces around '=' are lost.
    l.raw = l.key + QLatin1Char('=') + value;
    l.bytes = encode(l.raw);  // its line end stays
    FModified = true;
    return;
  }
  Line l = newLine(key + QLatin1Char('=') + value);
  l.kind = Line::Key;  // even for a key that would not parse back as one
  l.section = section;
  l.key = key;
  l.value = value;
  int at = sectionEnd(section);
  // A missing section gets its header appended at the end of the file, with the key right after
  // it.
  if (at < 0) {
    Line header = newLine(QLatin1Char('[') + section + QLatin1Char(']'));
    header.kind = Line::Section;
    header.section = section;
    FLines.push_back(std::move(header));
    at = static_cast<int>(FLines.size());
  }
  FLines.insert(FLines.begin() + at, std::move(l));
  FModified = true;
}

bool IniFile::renameKey(const QString& section, const QString& key, const QString& newKey, const QString& value) {
  const int i = find(section, key);
  if (i < 0) return false;
  Line& l = FLines[static_cast<size_t>(i)];
  // The same name and value: found, nothing changed.
  if (l.key == newKey && l.value == value) return true;
  l.key = newKey;
  l.value = value;
  l.raw = newKey + QLatin1Char('=') + value;
  l.bytes = encode(l.raw);  // its line end stays
  FModified = true;
  return true;
}

void IniFile::writeInt(const QString& section, const QString& key, int value) {
  writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
  // Written as 1 or 0, which readBool reads back.
  writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::removeKey(const QString& section, const QString& key) {
  const int i = find(section, key);
  if (i < 0) return false;
  // Only the first matching line goes; a repeated key remains.
  FLines.erase(FLines.begin() + i);
  FModified = true;
  return true;
}

bool IniFile::removeSection(const QString& section) {
  bool removed = false;
  // Every header of that name is removed, so repeated sections all go; i is not advanced after an
  // erase because the next line has moved into place i.
  for (size_t i = 0; i < FLines.size();) {
    if (FLines[i].kind != Line::Section || !sameName(FLines[i].section, section)) {
      ++i;
      continue;
    }
    // Up to its last key: a comment or blank line before the next header
    // may belong to that header.
    size_t end = i + 1;
    for (size_t j = i + 1; j < FLines.size() && FLines[j].kind != Line::Section; ++j)
      if (FLines[j].kind == Line::Key) end = j + 1;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(i), FLines.begin() + static_cast<std::ptrdiff_t>(end));
    removed = true;
  }
  if (removed) FModified = true;
  return removed;
}

}  // namespace kelvara
