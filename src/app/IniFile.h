// An INI document with the rules of Windows profile files: sections and keys
// compared without regard to letter case, the first of duplicate keys wins,
// and every line we do not change is written back exactly as it was read.
//
// Files are read as UTF-8 (with or without a byte-order mark); a file that
// is not valid UTF-8 comes from an older Windows installation and is read as
// GB18030. Saving always writes UTF-8, whole or not at all.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace kelvara {

class IniFile {
 public:
  IniFile() = default;
  explicit IniFile(const QString& fileName) : FFileName(fileName) {}

  // Reads the file; a missing file is an empty document (true). False with
  // `error` set when the file exists but cannot be read.
  bool load(QString* error = nullptr);
  // Writes the document through a temporary file renamed over the old one.
  bool save(QString* error = nullptr) const;
  // Parses text already in memory (tests, embedded defaults).
  void setText(const QString& text);
  QString text() const;

  const QString& fileName() const { return FFileName; }
  void setFileName(const QString& f) { FFileName = f; }
  // The encoding the file was read in: "UTF-8" or "GB18030".
  const QString& sourceEncoding() const { return FEncoding; }

  bool hasSection(const QString& section) const;
  QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
  int readInt(const QString& section, const QString& key, int def) const;
  bool readBool(const QString& section, const QString& key, bool def) const;
  // Every "key=value" line of a section, in file order (duplicates included).
  QStringList readSectionValues(const QString& section) const;
  // Key names of a section, in file order.
  QStringList readSection(const QString& section) const;

  // Replaces the value of the first line with this key, or appends the key
  // to its section (creating the section at the end of the file).
  void writeString(const QString& section, const QString& key, const QString& value);
  void writeInt(const QString& section, const QString& key, int value);
  void writeBool(const QString& section, const QString& key, bool value);  // 1 or 0

  bool modified() const { return FModified; }

 private:
  struct Line {
    QString raw;      // the line as read (without line end) or as written
    QString section;  // section header name, for header lines
    QString key;      // for key lines
    QString value;    // for key lines
    enum Kind { Other, Section, Key } kind = Other;
  };
  static Line parse(const QString& raw);
  // Index of the first key line of `key` in `section`, or -1.
  int find(const QString& section, const QString& key) const;
  // Index just past the last line of `section`, or -1 when it is absent.
  int sectionEnd(const QString& section) const;

  QString FFileName;
  QString FEncoding = QStringLiteral("UTF-8");
  bool FHadBom = false;
  bool FModified = false;
  std::vector<Line> FLines;
};

}  // namespace kelvara
