// The settings file (Lst/SysSet.dll): read at start and by the windows,
// written back group by group at close. The input is the file. Checked:
// saving without a change gives the file back byte for byte; after every
// group is written with changed values, the saved file reads back as those
// values and leaves the others as they were; the device types and polling
// lists read from it queue only what their lines say; the installation's
// lines come in number order, and a line added and removed again leaves
// the file as it came.
#include <QFile>

#include "FuzzSupport.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/SysSettings.h"
#include "link/CommLayer.h"
#include "link/HexText.h"

using namespace kelvara;

namespace {

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  FUZZ_CHECK(f.open(QIODevice::ReadOnly), "cannot read back %s", qPrintable(path));
  return f.readAll();
}

SysSettings readAll(const IniFile& ini) {
  SysSettings s;
  ReadStartupSettings(ini, s);
  for (const char* window : {"Keyboard", "Osci", "Debug", "fault", "Serial"})
    FUZZ_CHECK(RestoreWindowSettings(ini, QLatin1String(window), s), "window %s unknown", window);
  return s;
}

int other(int v) {
  return v == INT_MAX ? v - 1 : v + 1;
}

// Every setting a group writes, changed.
SysSettings changed(SysSettings s) {
  for (int* v :
       {&s.TreeWidth,    &s.PanelLeft,   &s.PanelTop,  &s.FormHeight, &s.FormWidth, &s.MaxLen,    &s.DlgHeight,
        &s.DlgWidth,     &s.DlgInd,      &s.DlgFind,   &s.DebugHei,   &s.DebugWid,  &s.faultHei,  &s.faultWid,
        &s.SerialHeight, &s.SerialWidth, &s.Osci_Val1, &s.Osci_Val2,  &s.Osci_Val3, &s.Osci_Val4, &s.OsciHeight,
        &s.OsciWidth,    &s.OsciPanL,    &s.OsciPanT,  &s.OsciTimer,  &s.X1Pos,     &s.X2Pos,     &s.MaxY,
        &s.MinY,         &s.MaxX,        &s.BandRate,  &s.TimeMs,     &s.OutTimeMs})
    *v = other(*v);
  for (bool* b : {&s.ShowTree, &s.Stretch, &s.English, &s.FormMax, &s.inParam, &s.keyBoard, &s.oscill, &s.fault,
                  &s.SerialShow, &s.SerialPower, &s.SerialFactory, &s.SerialStudy, &s.OsciCB_CH1, &s.OsciCB_CH2,
                  &s.OsciCB_CH3, &s.OsciCB_CH4, &s.FaseSend})
    *b = !*b;
  for (QString* t : {&s.FunPrefix, &s.DispGrid, &s.faultGrid, &s.DebugTime, &s.DebugGrid, &s.DlgGrid, &s.SerialGrid,
                     &s.SerialBut, &s.COM, &s.Parity, &s.StopBits, &s.Background, &s.OsciGrid})
    *t += QStringLiteral("k");
  // Still 40 hex digits, one of them another.
  s.Analog[0] = s.Analog[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  return s;
}

// Y1Pos is left out: without a key of its own it follows the window's
// height, which a group changes.
#define SAME(field) FUZZ_CHECK(a.field == b.field, "%s read back differs", #field)

void checkSame(const SysSettings& a, const SysSettings& b) {
  SAME(English);
  SAME(Company);
  SAME(CompanyE);
  SAME(ShowTree);
  SAME(TreeWidth);
  SAME(PanelLeft);
  SAME(PanelTop);
  SAME(FormHeight);
  SAME(FormWidth);
  SAME(FunPrefix);
  SAME(Background);
  SAME(Stretch);
  SAME(colorBG);
  SAME(FormMax);
  SAME(inParam);
  SAME(keyBoard);
  SAME(oscill);
  SAME(fault);
  SAME(MaxLen);
  SAME(FontTTF);
  SAME(Analog);
  SAME(SerialShow);
  SAME(SerialPower);
  SAME(SerialFactory);
  SAME(SerialStudy);
  SAME(lastName);
  SAME(DispGrid);
  SAME(DlgHeight);
  SAME(DlgWidth);
  SAME(DlgInd);
  SAME(DlgFind);
  SAME(DlgGrid);
  SAME(DebugHei);
  SAME(DebugWid);
  SAME(DebugTime);
  SAME(DebugGrid);
  SAME(faultHei);
  SAME(faultWid);
  SAME(faultGrid);
  SAME(SerialHeight);
  SAME(SerialWidth);
  SAME(SerialGrid);
  SAME(SerialPrint);
  SAME(SerialBut);
  SAME(Osci_Val1);
  SAME(Osci_Val2);
  SAME(Osci_Val3);
  SAME(Osci_Val4);
  SAME(OsciHeight);
  SAME(OsciWidth);
  SAME(OsciGrid);
  SAME(OsciCB_CH1);
  SAME(OsciCB_CH2);
  SAME(OsciCB_CH3);
  SAME(OsciCB_CH4);
  SAME(OsciPanL);
  SAME(OsciPanT);
  SAME(OsciTimer);
  SAME(X1Pos);
  SAME(X2Pos);
  SAME(MaxY);
  SAME(MinY);
  SAME(MaxX);
  SAME(COM);
  SAME(BandRate);
  SAME(Parity);
  SAME(StopBits);
  SAME(TimeMs);
  SAME(OutTimeMs);
  SAME(FaseSend);
}

#undef SAME

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString file = fuzz::ScratchFile(data, size, QStringLiteral("SysSet.dll"));
  const QString copy = fuzz::ScratchPath(QStringLiteral("SysSet-copy.dll"));
  QFile::remove(copy);

  IniFile ini(file);
  QString error;
  FUZZ_CHECK(ini.load(&error), "cannot load: %s", qPrintable(error));
  const SysSettings read = readAll(ini);
  for (int r = 0; r < 4; ++r) {
    read.analogGain(r);
    read.analogOffset(r);
  }
  FUZZ_CHECK(!ini.modified(), "reading changed the document");

  // Untouched, the file goes back as it came.
  ini.setFileName(copy);
  FUZZ_CHECK(ini.save(&error), "cannot save: %s", qPrintable(error));
  FUZZ_CHECK(fileBytes(copy) == input, "an unchanged document saved differently");

  {
    IniFile withLine(file);
    FUZZ_CHECK(withLine.load(&error), "cannot load: %s", qPrintable(error));
    const std::vector<LineSettings> lines = ReadLines(withLine, true);
    FUZZ_CHECK(!lines.empty() && lines.front().number == kFirstLine, "line 1 is missing");
    for (std::size_t i = 1; i < lines.size(); ++i)
      FUZZ_CHECK(lines[i - 1].number < lines[i].number && lines[i].number <= kMostLines, "lines out of order");
    if (const int free = FreeLineNumber(lines)) {
      LineSettings added;
      added.number = free;
      added.Name = QStringLiteral("泵房 2");
      added.COM = QStringLiteral("tcp://10.0.0.1");
      FUZZ_CHECK(WriteLine(withLine, added, &error), "cannot add line %d: %s", free, qPrintable(error));
      const std::vector<LineSettings> more = ReadLines(withLine, true);
      FUZZ_CHECK(more.size() == lines.size() + 1, "the added line %d is not read back", free);
      FUZZ_CHECK(RemoveLine(withLine, free, &error), "cannot remove line %d: %s", free, qPrintable(error));
      withLine.setFileName(copy);
      FUZZ_CHECK(withLine.save(&error), "cannot save: %s", qPrintable(error));
      FUZZ_CHECK(fileBytes(copy) == input, "a line added and removed again changed the file");
    }
  }

  // The device types and the polling list of each (as the start does for
  // every drive): only the commands their lines spell are queued.
  CommLayer comm;
  const DeviceTypeList types = ReadDeviceTypes(ini, comm);
  FUZZ_CHECK(types.displayNames.size() == types.typeNames.size(), "type list out of step");
  for (qsizetype i = 0; i < types.typeNames.size() && i < 8; ++i) {
    const std::size_t before = comm.cyclicItems().size() + comm.queuedCommands().size();
    const QStringList lines = ini.readSectionValues(types.typeNames[i]).isEmpty()
                                  ? ini.readSectionValues(FamilySectionOf(types.typeNames[i]))
                                  : ini.readSectionValues(types.typeNames[i]);
    QueueTypeCommandList(ini, comm, types.typeNames[i], static_cast<uint8_t>(i + 1));
    FUZZ_CHECK(
        comm.cyclicItems().size() + comm.queuedCommands().size() <= before + static_cast<std::size_t>(lines.size()),
        "more commands queued than the list has lines");
  }

  // Every group written with changed values reads back as written.
  const QString encoding = ini.sourceEncoding();
  const SysSettings written = changed(read);
  WriteSettingsGroups(ini, written, 0xFFFF);
  FUZZ_CHECK(ini.save(&error), "cannot save the changes: %s", qPrintable(error));
  IniFile again(copy);
  FUZZ_CHECK(again.load(&error), "cannot load the saved file: %s", qPrintable(error));
  // The encoding is told from the bytes; a file whose only foreign bytes
  // were in the lines rewritten is read as UTF-8 afterwards.
  if (again.sourceEncoding() == encoding) checkSame(readAll(again), written);
  return 0;
}
