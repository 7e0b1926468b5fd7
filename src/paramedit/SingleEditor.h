// The single parameter editor apart from its widgets: finding a parameter by
// its code and stepping through the codes like the drive's keypad, the read
// that refreshes its value, the answer's value text, and the write of a
// typed value. Reads, texts and writes follow the parameter value rules
// (ParamValue.h), so a parameter is read and written in the same number of
// registers.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "link/Exchange.h"

namespace kelvara {

class CommLayer;
class TDeviceClass;

// What the window shows of the parameter a look-up found.
struct ShownParameter {
  bool found = false;
  QString code;  // the code box text after the look-up
  QString name;
  QString defaultText;  // "默认值：" / "default : " and the default
  QString description;
  QString unit;
  QString max;
  QString min;
  QString marker;         // GetSymbol of the write property
  bool writable = false;  // the value box takes a value now (found only)
};

// A read the editor asks for.
struct EditorRead {
  bool valid = false;  // the code names a register
  uint16_t reg = 0;
  int count = 0;
};

// What an answer or a timeout means for the window.
struct EditorAnswer {
  enum Kind { None, Value, Status } kind = None;
  QString text;  // the value box text, or the status text
};

// What the write button did.
struct EditorWrite {
  bool queued = false;  // the request is in the command queue
  QString message;      // for the user when nothing was queued
  uint8_t function = 0;
  uint16_t reg = 0;
  uint32_t raw = 0;
};

// A parameter a name search found.
struct NamedParameter {
  QString code;
  QString name;
};

// The line that says which drive the editor works on: its name and station.
QString EditorDriveText(const QString& name, int station, bool english);

class SingleEditor {
 public:
  // Forgets the parameter shown, the value read and the last write: the
  // editor is shown for another drive.
  void Reset();

  // The parameters of the device whose name holds `text` (letter case
  // aside), in the value list's order; only entries with a code.
  static std::vector<NamedParameter> FindByName(const TDeviceClass& device, const QString& text);

  // The parameter named by `text`, or the one before ("<") or after (">")
  // the device's cursor that has a code, wrapping at the ends.
  ShownParameter Lookup(TDeviceClass& device, const QString& text, bool english);

  // The register and count the shown code is read from: the parameter found
  // by the look-up, else the group base of characters 1-2 plus the offset in
  // the code ("P1.05": characters 4-5; four-character codes such as "P105":
  // characters 3-4). Nothing for an unknown group or an offset that is no
  // whole number.
  EditorRead ReadTarget(TDeviceClass& device, const QString& codeText);
  // Queues that read (a one-shot 0x03). False when nothing was queued.
  bool ReadTick(TDeviceClass& device, const QString& codeText);

  // An answer the link dispatched: the value of the shown register, or the
  // confirmation (or refusal) of the editor's write.
  EditorAnswer Receive(const TDeviceClass& device, const LinkAnswer& answer);
  // A period ended without an answer to `lost`: a status text when it was
  // the editor's write.
  EditorAnswer Timeout(const TDeviceClass& device, const SentRequest& lost);

  // Writes the typed value to the shown parameter: refused when it equals
  // the value read or the value last sent (a second Enter on the same text
  // sends nothing), cannot be read, is outside the limits, is read-only, is
  // stop-only while the drive runs, or when the code box no longer holds the
  // code looked up; otherwise queued with 0x06, or 0x10 for a 32-bit value.
  // A write the drive refuses or does not answer may be sent again.
  EditorWrite Write(TDeviceClass& device, const QString& codeText, const QString& valueText, bool english);

  // The value box shows `text` as the drive's value (before an answer: the
  // value list's, or the browser's row).
  void ShowValue(const QString& text) {
    sVal = text;
    FReadText = text;
  }

  uint16_t iDot = 0;    // format code of the shown parameter; 0 when none is
  uint16_t w_CMDA = 0;  // register of the shown parameter
  QString sFun;         // the code box text as of the last look-up
  QString sVal;         // the value box text as of the last value read
  bool ButReturn = false;

 private:
  bool FFound = false;
  uint16_t FFoundReg = 0;
  // The editor's last write, so that only its own answer or loss is reported.
  uint8_t FWriteFunction = 0;
  uint16_t FWriteReg = 0;
  // The value text as last read, which `sVal` returns to when a write fails.
  QString FReadText;
};

}  // namespace kelvara
