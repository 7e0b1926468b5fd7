// Files written whole or not at all, and read within a size limit. Every
// file the program writes goes through WholeFileWriter: the bytes go to a
// temporary file in the same folder, every write is checked, the file is
// synced to the disk and only then renamed over the old one. A failure
// anywhere (a full disk, no permission, a folder that is gone) removes the
// temporary file, leaves the old file exactly as it was and gives one line
// naming the file and the reason, in the program's language.
//
// Messages are English unless `english` is false: kelvara-cli speaks
// English, the windows pass the program's English setting.
#pragma once

#include <QByteArray>
#include <QString>

namespace kelvara {

class WholeFileWriter {
 public:
  explicit WholeFileWriter(QString path, bool english = true);
  // Without a commit the temporary file goes and the old file stays.
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Creates the temporary file beside `path`. False with `error` set when
  // the folder cannot take it.
  bool open(QString* error = nullptr);
  // Appends bytes, all of them or fails. After a failure every later write
  // and the commit fail with the first reason, so a caller may check only
  // the commit.
  bool write(const char* data, qint64 size, QString* error = nullptr);
  bool write(const QByteArray& bytes, QString* error = nullptr);
  // Syncs the temporary file to the disk and renames it over `path`. False
  // with `error` set, and the old file untouched, when anything failed.
  bool commit(QString* error = nullptr);
  // Gives up: the temporary file is removed, the old file stays.
  void cancel();

  const QString& path() const { return FPath; }
  bool english() const { return FEnglish; }
  qint64 written() const { return FWritten; }

 private:
  bool failed(int errorNumber, QString* error);

  QString FPath;    // the file as named by the caller
  QString FTarget;  // what is replaced: the file a symbolic link names, else FPath
  QString FTemp;
  bool FEnglish;
  int FFd = -1;
  qint64 FWritten = 0;
  QString FError;  // the first failure; nothing more is written after it
};

// `bytes` written to `path` whole or not at all.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr, bool english = true);

// The whole file into `bytes`, refusing before anything is read a file of
// more than `maxBytes` (a hostile or foreign file must not take the memory).
// False with `error` set ("cannot read <file>: <reason>") when the file is
// missing, cannot be read or is too large; `bytes` is then empty.
bool ReadFileWhole(const QString& path, qint64 maxBytes, QByteArray& bytes, QString* error = nullptr,
                   bool english = true);

// Parts of a file at given places (wave files are read block by block).
class FileReader {
 public:
  explicit FileReader(QString path, bool english = true);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool open(QString* error = nullptr);
  qint64 size() const { return FSize; }
  // Exactly `count` bytes from `offset`; a file that ends before is a
  // failure ("the file ended early").
  bool readAt(qint64 offset, char* to, qint64 count, QString* error = nullptr);

 private:
  QString FPath;
  bool FEnglish;
  int FFd = -1;
  qint64 FSize = 0;
};

// "cannot write <file>: <reason>" / "cannot read <file>: <reason>" in the
// program's language, for readers and writers that find the reason
// themselves.
QString CannotWriteText(const QString& path, const QString& reason, bool english);
QString CannotReadText(const QString& path, const QString& reason, bool english);
// A size for messages: "812 bytes", "37.5 KB", "150.0 MB".
QString ByteSizeText(qint64 bytes, bool english);

// A file that exists but was not read whole. Writing it back would lose
// whatever came after the fault, so it is kept as it is until the next
// start, and a save says so instead.
class UnreadFile {
 public:
  // After a failed read of `path`: remembered only when the file is there
  // (a missing file is an empty one and may be created).
  void remember(const QString& path, const QString& why);
  void clear();
  bool isSet() const { return !FPath.isEmpty(); }
  // True when `path` may be written; false with `error` set when it is the
  // file that was not read whole.
  bool mayWrite(const QString& path, QString* error = nullptr, bool english = true) const;

 private:
  QString FPath;  // absolute
  QString FWhy;
};

}  // namespace kelvara
