// Desktop labels apart from their widgets: what a label is (a fixed text,
// or one register of one drive with its format and unit), the label file
// Lst/DisplayLab.dll, the text a dynamic label shows for a drive's values,
// and the checks of the labels dialog's fields.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/MessageList.h"
#include "link/WholeFile.h"

namespace kelvara {

class TDeviceClass;

// The tag of a static label; any other tag is station << 24 | format << 16
// | register.
inline constexpr uint32_t kStaticLabelTag = 0xFFFF;

struct LabelRecord {
  uint32_t tag = kStaticLabelTag;
  // A dynamic label's drive is (line, station): stations repeat from line to
  // line. A static label has no line and keeps 1.
  int line = 1;
  QString text;  // a static label's text
  QString name;  // a dynamic label's name: the unit, a blank, a remark
  int left = 200;
  int top = 120;
  // Blue << 16 | green << 8 | red; negative values are the system's colours.
  int32_t color = 0;
  int size = 12;  // points
  bool bold = false;

  bool isStatic() const { return tag == kStaticLabelTag; }
  uint8_t station() const { return static_cast<uint8_t>(tag >> 24); }
  uint8_t format() const { return static_cast<uint8_t>(tag >> 16); }
  uint16_t reg() const { return static_cast<uint16_t>(tag); }
  friend bool operator==(const LabelRecord&, const LabelRecord&) = default;
};

inline uint32_t DynamicLabelTag(uint8_t station, uint8_t format, uint16_t reg) {
  return static_cast<uint32_t>(station) << 24 | static_cast<uint32_t>(format) << 16 | reg;
}

// " Hz" for "Hz output": a blank and what stands before the name's first
// blank, when that blank is one of the first four characters; else empty.
QString UnitSuffix(const QString& name);

// What a dynamic label shows for the device's values: the register's value
// by the label's format (a 32-bit format joins the next register as the high
// word) and the unit. None when the device has no such register: the label
// is left as it is. `stale` is set when the value was never read, when the
// drive has not answered for `staleAfter` seconds, or when the register was
// not read for that long (second counter `now`).
struct LabelValue {
  QString text;
  bool stale = false;
};
std::optional<LabelValue> DynamicLabelValue(TDeviceClass& device, const LabelRecord& label, uint16_t now,
                                            uint16_t staleAfter);
// Before any answer: the no-value text and the unit ("-.- Hz").
QString NoValueLabelText(const LabelRecord& label);

// The two lists of labels, in creation order.
struct LabelLists {
  std::vector<LabelRecord> statics;
  std::vector<LabelRecord> dynamics;
};

// Reads Lst/DisplayLab.dll: {"Devs": [...]} with every label's keys, values
// as number texts or numbers, UTF-8 with or without a byte-order mark,
// non-ASCII text raw or escaped. A label goes to the static list when its
// "Addr" is 65535, else to the dynamic list. A dynamic label may name its
// drive's line ("Line": 1..16, absent = 1), whether or not the installation
// has that line. On a failure (missing file, bad JSON, no "Devs", a label
// lacking a key or holding a value its field cannot take, a file beyond
// kMaxDevsFileBytes) reading stops: `lists` keeps the labels before,
// `failedAt` is the index of the label being read (0 for the file itself)
// and `error` names the file and the reason. Messages are English unless
// `english` is false.
bool ReadLabelFile(const QString& fileName, LabelLists& lists, int* failedAt = nullptr, QString* error = nullptr,
                   bool english = true);
// Writes the static then the dynamic labels, whole or not at all. A label of
// a further line gets "Line" after its other keys; labels of line 1 are
// written as they always were, so a one-line installation's file keeps its
// bytes.
bool WriteLabelFile(const QString& fileName, const LabelLists& lists, QString* error = nullptr, bool english = true);

// Who reports a label file problem in the message list: the JSON reader's
// name, "=" and the index of the label being read ("GetJSON=1"); the JSON
// writer's name ("SaveJSON") when writing failed.
QString LabelReadSource(int index);
inline constexpr QLatin1String kLabelWriteSource = MessageSource::DeviceListWrite;

// The label file as the program keeps it from start to close.
class LabelFile {
 public:
  explicit LabelFile(QString fileName, bool english = true);

  // Reads the file as the main window does at start: a failure becomes a
  // permanent message and the labels read before it are kept. A file that is
  // there but was not read whole is then kept as it is: writing it back
  // would lose the labels after the fault.
  LabelLists load(MessageList& messages);
  // Writes the file as the program does at close. A failure, or a file that
  // was not read whole, becomes a permanent message and is returned in
  // `error`; the file stays as it was.
  bool save(const LabelLists& lists, MessageList& messages, QString* error = nullptr);

  const QString& fileName() const { return FFileName; }
  bool readWhole() const { return !FUnread.isSet(); }

 private:
  QString FFileName;
  bool FEnglish;
  UnreadFile FUnread;
};

// The labels dialog's fields as typed.
struct LabelFields {
  QString name;     // static: the text; dynamic: unit, blank, remark
  QString left;     // pixels
  QString top;      // pixels
  QString size;     // points
  QString reg;      // register in decimal; empty: a static label when adding
  QString format;   // format code
  QString station;  // station
  int line = 1;     // the line box's choice (hidden, and 1, with one line)
  bool bold = false;
  int32_t color = 0;
};
// The style entries of the dialog; only the bold one makes a bold label.
enum LabelStyle { kStyleNormal = 0, kStyleItalics = 1, kStyleBold = 2, kStyleBoldItalics = 3 };

// The label the fields describe, or none when they are not acceptable
// ("Illegal input!"): an empty name, a position or size that is not a whole
// number in range, or, for a dynamic label, a register, format or station
// that is not a whole number fitting its place in the tag, or a line outside
// 1..16. With `staticKind`
// (the static list ticked) the label is a fixed text; otherwise adding with
// an empty register makes a fixed text too, and anything else is dynamic.
std::optional<LabelRecord> LabelFromFields(const LabelFields& fields, bool adding, bool staticKind);
// The fields showing a label (the dialog's FlashLab).
LabelFields FieldsOfLabel(const LabelRecord& label);

}  // namespace kelvara
