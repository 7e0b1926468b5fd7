// An INI document with the rules of Windows profile files: sections and keys
// compared without regard to letter case, the first of duplicate keys wins,
// and every line we do not change is written back exactly as it was read.
//
// Files are read as UTF-8 (with or without a byte-order mark); a file that
// is not valid UTF-8 comes from an older Windows installation and is read as
// GB18030. Saving keeps the file's own encoding: the lines we did not change
// go back byte for byte with their own line ends (and the mark, if there was
// one), so a single stray byte cannot garble the rest of the file; only the
// lines we write are encoded anew. Saving is whole or not at all.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace kelvara {

class IniFile {
 public:
  IniFile() = default;
  explicit IniFile(const QString& fileName) : FFileName(fileName) {}

  // The most a settings or parameter text file may hold: a file beyond it
  // is refused before it is read.
  static constexpr qint64 kMaxFileBytes = 16 << 20;

  // Reads the file; a missing file is an empty document (true). False with
  // `error` set when the file exists but cannot be read, or is larger than
  // kMaxFileBytes; the document is then empty. Messages are English unless
  // `english` is false.
  bool load(QString* error = nullptr, bool english = true);
  // Writes the document whole or not at all (WholeFileWriter). A document
  // that holds a password (a non-empty "Password" key in any section) is
  // written readable by its owner only (0600); false with `error` set when
  // the file cannot be made so, and then nothing is written.
  bool save(QString* error = nullptr, bool english = true) const;
  bool holdsPassword() const;
  // Parses text already in memory (tests, embedded defaults); the document
  // is then UTF-8 without a byte-order mark.
  void setText(const QString& text);
  // The document as text, each line with its line end.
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
  // Section names as their headers spell them, in file order, each once
  // (headers that differ only in letter case count as one).
  QStringList sections() const;

  // Replaces the value of the first line with this key, or appends the key
  // to its section (creating the section at the end of the file).
  void writeString(const QString& section, const QString& key, const QString& value);
  void writeInt(const QString& section, const QString& key, int value);
  void writeBool(const QString& section, const QString& key, bool value);  // 1 or 0
  // Gives the first line of `key` in `section` another key and value where
  // it stands (lists whose order counts keep it); false when there is none.
  bool renameKey(const QString& section, const QString& key, const QString& newKey, const QString& value);
  // Removes the first line of `key` in `section` (the one readString
  // reads); a duplicate after it stays. False when there is none.
  bool removeKey(const QString& section, const QString& key);
  // Removes every header of the section and its lines up to its last key;
  // blank lines and comments after that key stay. False when the file has
  // no such section.
  bool removeSection(const QString& section);

  bool modified() const { return FModified; }

 private:
  struct Line {
    QString raw;       // the line as read (without line end) or as written
    QByteArray bytes;  // what is saved for it: the bytes read, or `raw` encoded when written
    QByteArray end;    // its line end as read; empty for a last line without one
    QString section;   // section header name, for header lines
    QString key;       // for key lines
    QString value;     // for key lines
    enum Kind { Other, Section, Key } kind = Other;
  };
  static Line parse(const QString& raw);
  // Splits the bytes (without a byte-order mark) into lines, each decoded
  // on its own in FEncoding.
  void setBytes(const QByteArray& bytes);
  QByteArray encode(const QString& raw) const;
  // The line end saved after line i: its own, or the file's usual one for a
  // last line without a line feed that has lines after it now.
  const QByteArray& lineEnd(size_t i) const;
  // A line we write, encoded and ended as the file's own lines are.
  Line newLine(const QString& raw) const;
  // Index of the first key line of `key` in `section`, or -1.
  int find(const QString& section, const QString& key) const;
  // Index just past the last line of `section`, or -1 when it is absent.
  int sectionEnd(const QString& section) const;

  QString FFileName;
  QString FEncoding = QStringLiteral("UTF-8");
  QByteArray FLineEnd = QByteArrayLiteral("\r\n");  // the file's most common one, for new lines
  bool FHadBom = false;
  bool FModified = false;
  std::vector<Line> FLines;
};

}  // namespace kelvara
