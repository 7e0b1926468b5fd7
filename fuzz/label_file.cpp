// The desktop label file (Lst/DisplayLab.dll) as the main window loads it.
// The input is the file. Checked: a failed read names the file and keeps
// the labels before the fault; the labels written back read the same; a
// label's fields shown in the labels dialog and taken back give the same
// label; every dynamic label shows a text for a drive's values; a file not
// read whole is not written over by the next save.
#include <QFile>

#include "FuzzSupport.h"
#include "desktop/Labels.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/MessageList.h"
#include "link/ValueFormat.h"

using namespace kelvara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QString file = fuzz::ScratchFile(data, size, QStringLiteral("DisplayLab.dll"));

  LabelLists lists;
  int failedAt = -1;
  QString error;
  const bool whole = ReadLabelFile(file, lists, &failedAt, &error);
  FUZZ_CHECK(whole || error.contains(file), "a failed read does not name the file: %s", qPrintable(error));
  FUZZ_CHECK(whole || failedAt == static_cast<int>(lists.statics.size() + lists.dynamics.size()) ||
                 (failedAt == 0 && lists.statics.empty() && lists.dynamics.empty()),
             "failed at label %d with %zu labels read", failedAt, lists.statics.size() + lists.dynamics.size());
  MessageList messages;
  LabelFile labelFile(file);
  const LabelLists loaded = labelFile.load(messages);
  FUZZ_CHECK(loaded.statics == lists.statics && loaded.dynamics == lists.dynamics,
             "the main window loads other labels than the reader reads");
  FUZZ_CHECK(whole == (messages.Count() == 0), "a broken file is %s", whole ? "reported" : "not reported");
  // A file that was not read whole is kept as it is at the next save.
  if (!whole) {
    FUZZ_CHECK(!labelFile.save(loaded, messages, &error), "a file not read whole is written over");
    QFile f(file);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly) &&
                   f.readAll() == QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
               "a file not read whole changed");
  }

  // What the desktop shows for each dynamic label, with the drive's
  // registers known and read.
  CommLayer comm;
  TDeviceClass device(comm, QStringLiteral("drive"), QStringLiteral("01"));
  for (const LabelRecord& l : lists.dynamics) {
    FUZZ_CHECK(!l.isStatic(), "a static label in the dynamic list");
    NoValueLabelText(l);
    DynamicLabelValue(device, l, 7, 3);
    device.updateVL(l.reg(), static_cast<uint16_t>(l.tag * 2654435761u >> 16), 5);
    device.updateVL(static_cast<uint16_t>(l.reg() + 1), static_cast<uint16_t>(l.tag), 6);
    const auto shown = DynamicLabelValue(device, l, 7, 3);
    FUZZ_CHECK(shown && !shown->text.isEmpty(), "a dynamic label of a known register shows nothing");
  }
  for (const LabelRecord& l : lists.statics) FUZZ_CHECK(l.isStatic(), "a dynamic label in the static list");

  // Through the labels dialog and back.
  for (const auto* list : {&lists.statics, &lists.dynamics})
    for (const LabelRecord& l : *list) {
      const auto again = LabelFromFields(FieldsOfLabel(l), false, l.isStatic());
      FUZZ_CHECK(!again || *again == l, "label %s changes when its fields are taken back",
                 qPrintable(l.isStatic() ? l.text : l.name));
    }

  if (lists.statics.empty() && lists.dynamics.empty()) return 0;
  const QString copy = fuzz::ScratchPath(QStringLiteral("DisplayLab-copy.dll"));
  FUZZ_CHECK(LabelFile(copy).save(lists, messages, &error), "cannot write: %s", qPrintable(error));
  LabelLists again;
  FUZZ_CHECK(ReadLabelFile(copy, again, nullptr, &error), "the written file does not read: %s", qPrintable(error));
  FUZZ_CHECK(again.statics == lists.statics && again.dynamics == lists.dynamics, "the labels read back as others");
  return 0;
}
