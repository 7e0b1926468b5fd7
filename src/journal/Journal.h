// The commissioning journal: one entry for every write that reached a drive
// (confirmed by its answer, refused with an exception, or answered by
// nothing we could trust), kept in an SQLite file of its own in Data/. The
// file is in WAL mode, synced when the WAL is copied into it: each entry is
// in the file when add() returns, so a crash or a kill of the program at
// any moment leaves every added entry and no torn file; a power cut or a
// crash of the system may lose the last entries the system had not written
// out, never the file. It is bounded: entries older than the kept time
// go, and when it holds its most entries the oldest make room, which the
// file remembers and add() reports.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

enum class JournalSource : uint8_t {
  Window,   // a window of the program
  Command,  // a kelvara-cli command
};

enum class JournalOutcome : uint8_t {
  Confirmed,    // the drive echoed the write
  Refused,      // the drive answered with an exception
  Unconfirmed,  // the write went out; no answer, or one that failed its CRC
  // Recorded as the frame left, before any answer: a run that ended there
  // (killed, power lost) leaves it so, and nobody knows what the drive did.
  Sent,
};

struct JournalEntry {
  int64_t id = 0;  // given by the file
  QDateTime time;  // when the outcome was known
  // The line it went out on, the port name as typed ("/dev/ttyUSB0",
  // "tcp://10.0.0.5:502"); empty in entries made before lines were kept.
  QString port;
  uint8_t station = 0;
  QString driveName;  // empty unless line and station are a drive of the installation
  QString driveType;
  uint16_t reg = 0;
  uint8_t function = 0x06;  // 0x06, or 0x10 for a 32-bit value in two registers
  QString code;             // parameter code (P0.08), empty for a register no parameter names
  QString name;             // parameter name
  QString unit;
  std::optional<uint32_t> before;  // the raw value before, when known
  QString beforeText;              // as the parameter shows it; empty when unknown
  uint32_t after = 0;              // the raw value written
  QString afterText;
  JournalSource source = JournalSource::Window;
  QString origin;  // which window or command: a key (OriginText shows it), or a text in older entries
  JournalOutcome outcome = JournalOutcome::Confirmed;
  QString detail;  // the exception, or why it is not confirmed
};

struct JournalFilter {
  std::optional<uint8_t> station;
  QDateTime from;  // invalid: no lower bound
  QDateTime to;    // invalid: no upper bound; inclusive
  std::optional<JournalSource> source;
  bool newestFirst = true;
  int limit = 0;                // 0: all
  std::optional<QString> port;  // only this line
  bool unknownPortToo = false;  // with `port`: also entries that kept no line
};

struct JournalLimits {
  int keepDays = 365;        // entries older than this go at the next open
  int maxEntries = 100000;   // the oldest make room beyond this
  int busyTimeoutMs = 2000;  // another process (kelvara-cli) writing the file
};

// A line and a station, as the journal tells drives apart.
struct JournalDrive {
  QString port;
  uint8_t station = 0;
  QString driveName;  // of its latest entry
};

// What the file remembers of entries that made room when it was full.
struct JournalTrim {
  int64_t removed = 0;    // entries removed to make room, in all
  QDateTime lastRemoved;  // the time of the newest removed entry
};

class Journal {
 public:
  enum class Mode { ReadWrite, ReadOnly };

  Journal();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Opens (and, for writing, creates) the file. A file that is not a
  // journal is never written over; an older journal is brought up to date
  // when written. Reading works whenever the file can be read: on a
  // read-only disk or folder, a full disk, or while another program holds
  // it, a copy of it is read. False with `error` set to the real reason:
  // "journal /…/journal.db: Permission denied", "… not a journal file".
  // Messages are English unless `english` is false.
  bool open(const QString& path, Mode mode = Mode::ReadWrite, const JournalLimits& limits = {},
            QString* error = nullptr, bool english = true);
  void close();
  bool isOpen() const;
  const QString& path() const { return FPath; }

  // Appends the entry, in the file when it returns (its id set). False with
  // `error` set when the file could not take it. `madeRoom` is set to the
  // number of oldest entries removed to make room (0 almost always).
  bool add(JournalEntry& entry, QString* error = nullptr, int* madeRoom = nullptr);
  // Replaces the entry with id `entry.id` by `entry` (a write that was
  // recorded as sent, now with its outcome). False when there is none.
  bool update(const JournalEntry& entry, QString* error = nullptr);
  // Removes the entry with this id (a write recorded as leaving that never left).
  bool remove(int64_t id, QString* error = nullptr);
  // The last add(), update() or remove() failed because another program held the
  // file longer than the busy timeout: trying later may succeed.
  bool lastFailureWasBusy() const { return FBusy; }
  // Read from a copy (the file could not be read in place); `readNote` says
  // why, and what the copy may lack.
  bool readFromCopy() const { return FCopy != nullptr; }
  const QString& readNote() const { return FReadNote; }

  std::vector<JournalEntry> query(const JournalFilter& filter, QString* error = nullptr) const;
  int64_t count(const JournalFilter& filter = {}, QString* error = nullptr) const;
  // The stations named in the journal, ascending, with the drive name of
  // each one's latest entry.
  std::vector<std::pair<uint8_t, QString>> stations(QString* error = nullptr) const;
  // The lines and stations named in the journal, with the drive name of
  // each one's latest entry.
  std::vector<JournalDrive> drives(QString* error = nullptr) const;
  JournalTrim trim() const;

  // Where "now" comes from (the time of retention); tests replace it.
  static std::function<QDateTime()> clock;

 private:
  bool exec(const QString& sql, QString* error) const;
  // The first column of the first row of `sql`.
  bool value(const QString& sql, QVariant& value, QString* error) const;
  QString failure(const QString& what) const;
  // The steps of open() with the file's connection; closed by the caller
  // on failure, when no handle of it is left.
  bool openConnection(const QString& file, bool writing, bool immutable, QString* error, bool* notDatabase);
  bool checkTables(bool writing, QString* error);
  bool prepareForWriting(QString* error);
  bool readCopy(QString* error);
  QString columns() const;

  QString FPath;
  QString FConnection;
  JournalLimits FLimits;
  bool FEnglish = true;
  int64_t FCount = 0;    // entries in the file, kept so that a full file is seen without counting
  bool FHasPort = true;  // an older journal read in place has no line column
  bool FBusy = false;
  bool FNotJournal = false;              // the file opened, and holds no journal
  std::unique_ptr<QTemporaryDir> FCopy;  // the copy read when the file could not be read in place
  QString FReadNote;
};

// The file of the program folder `programFolder` (with a trailing "/").
QString JournalPath(const QString& programFolder);

// "确认" / "confirmed" …, and the texts kept in the file ("confirmed").
QString OutcomeText(JournalOutcome outcome, bool english);
// Whether two port names name one line ("COM3" and "com3" do).
bool SamePort(const QString& a, const QString& b);
QString SourceText(JournalSource source, bool english);

}  // namespace kelvara
